#pragma once
// Frames by name, loaded from XML property-list sprite sheets (formats 0 to 3:
// frame/offset/rotated/sourceColorRect/sourceSize, or textureRect/
// spriteOffset/textureRotated/spriteSourceSize/spriteSize with aliases). The
// sheet's picture is the metadata's realTextureFileName or textureFileName,
// resolved relative to the sheet's folder; without metadata, the sheet's name
// with ".png".
//
// Adding a sheet the cache already holds does nothing. A sheet counts as held
// only while all of its frames are present, so purging unused frames and then
// adding the sheet again restores it. Purge frames before textures: textures
// held only by purged frames then go in the same texture purge.

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/Math.h"

namespace engine {

class PlistValue;
class SpriteFrame;
class Texture2D;

// One frame as a sheet describes it (before the texture is attached).
struct SheetFrameInfo {
    std::string name;
    Rect rect;          // texture pixels, origin top-left, unrotated size
    bool rotated = false;
    Vec2 offset;        // y up
    Size originalSize;
    std::vector<std::string> aliases;
};

struct SheetInfo {
    int format = 0;
    std::string textureFileName;  // as written in the metadata; may be empty
    std::vector<SheetFrameInfo> frames;
};

// Parses a sheet document. False with `error` when it is not a plist, has no
// "frames" dict, or a frame lacks its rectangle / has a malformed or negative
// geometry. Pure: touches neither caches nor files.
bool parseSpriteSheet(const std::string& xml, SheetInfo& out, std::string& error);
bool parseSpriteSheet(const PlistValue& root, SheetInfo& out, std::string& error);

// The loading screens' purge: every sprite frame nothing uses, then every
// texture nothing uses (so textures held only by those frames go too).
void purgeUnusedSpriteFramesAndTextures();

class SpriteFrameCache {
public:
    // Lives for the whole process.
    static SpriteFrameCache* getInstance();

    // False (and a log line) when the sheet or its picture is missing or malformed.
    bool addSpriteFramesWithFile(const std::string& plist);
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFilename);
    bool addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    // From text already read (no held-sheet record).
    bool addSpriteFramesWithFileContent(const std::string& xml, Texture2D* texture);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    // Retains the frame; replaces one of the same name.
    void addSpriteFrame(SpriteFrame* frame, const std::string& name);
    // Null and a log line when unknown (aliases are looked up too).
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    // Null without a log line.
    SpriteFrame* findSpriteFrame(const std::string& name) const;

    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    // Drops every frame nothing but the cache holds.
    void removeUnusedSpriteFrames();
    void removeSpriteFrames();
    std::size_t getSpriteFrameCount() const { return m_mFrames.size(); }

private:
    SpriteFrameCache() = default;
    bool addFrames(const SheetInfo& sheet, Texture2D* texture, std::vector<std::string>* names);
    void forgetSheetsWithFrames(const std::unordered_set<std::string>& removed);

    std::unordered_map<std::string, SpriteFrame*> m_mFrames;  // retained
    std::unordered_map<std::string, std::string> m_mAliases;  // alias -> frame name
    // Held sheets by full path -> the frame names they added.
    std::map<std::string, std::vector<std::string>> m_mSheets;
};

}  // namespace engine
