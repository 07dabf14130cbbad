/*
 * Turns property-list sprite sheets into named frames that the cache retains. Sheet text becomes a
 * SheetInfo first, with no side effects; then the picture is fetched from the texture cache, and
 * addFrames creates the frames and registers them with their aliases. Three maps work together:
 * frames by name, aliases that point at frame names, and held sheets with the names they added.
 * The removal methods that take out single frames pass the removed names to
 * forgetSheetsWithFrames, so that a sheet which has lost a frame can be loaded again.
 */
#include "engine/media/SpriteFrameCache.h"

#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "engine/media/Plist.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"

namespace engine {

namespace {

// Like the two readers below, writes `out` only on success, so a failed parse leaves the caller's
// value alone.
bool readRect(const PlistValue& v, Rect& out) {
    float x, y, w, h;
    if (!parsePlistRect(v.asString(), x, y, w, h)) return false;
    out = Rect(x, y, w, h);
    return true;
}

bool readPoint(const PlistValue& v, Vec2& out) {
    float x, y;
    if (!parsePlistPoint(v.asString(), x, y)) return false;
    out = Vec2(x, y);
    return true;
}

bool readSize(const PlistValue& v, Size& out) {
    float w, h;
    if (!parsePlistPoint(v.asString(), w, h)) return false;
    out = Size(w, h);
    return true;
}

// Reads one of three key layouts into `f`, then applies the same geometry checks to all of them.
// On failure `f` may be partly filled, and `error` names the frame.
bool readFrame(const std::string& name, const PlistValue& dict, int format, SheetFrameInfo& f, std::string& error) {
    f.name = name;
    auto fail = [&](const char* what) {
        error = "frame \"" + name + "\": " + what;
        return false;
    };
    if (!dict.isDict()) return fail("is not a dict");
    if (format == 0) {
        // Only these four keys are required to be numbers; the offset and original size below are
        // read without a check.
        for (const char* k : {"x", "y", "width", "height"})
            if (!dict[k].isNumber()) return fail("missing or malformed x/y/width/height");
        f.rect = Rect(dict["x"].asFloat(), dict["y"].asFloat(), dict["width"].asFloat(), dict["height"].asFloat());
        f.offset = Vec2(dict["offsetX"].asFloat(), dict["offsetY"].asFloat());
        // The sign is dropped here, so an original width of -64 counts as 64, while the other
        // layouts fail on a negative size further down.
        f.originalSize = Size(std::fabs(dict["originalWidth"].asFloat()), std::fabs(dict["originalHeight"].asFloat()));
    } else if (format == 1 || format == 2) {
        if (!readRect(dict["frame"], f.rect)) return fail("missing or malformed \"frame\"");
        // Format 1 frames are never rotated, even if the key is present.
        f.rotated = format == 2 && dict["rotated"].asBool(false);
        if (dict.has("offset") && !readPoint(dict["offset"], f.offset)) return fail("malformed \"offset\"");
        if (dict.has("sourceSize") && !readSize(dict["sourceSize"], f.originalSize))
            return fail("malformed \"sourceSize\"");
        // Parsed only so that a malformed value fails the sheet. The result is dropped, as
        // placement comes from the offset and the two sizes.
        Rect colorRect;
        if (dict.has("sourceColorRect") && !readRect(dict["sourceColorRect"], colorRect))
            return fail("malformed \"sourceColorRect\"");
    } else {
        if (!readRect(dict["textureRect"], f.rect)) return fail("missing or malformed \"textureRect\"");
        f.rotated = dict["textureRotated"].asBool(false);
        if (dict.has("spriteOffset") && !readPoint(dict["spriteOffset"], f.offset))
            return fail("malformed \"spriteOffset\"");
        if (dict.has("spriteSourceSize") && !readSize(dict["spriteSourceSize"], f.originalSize))
            return fail("malformed \"spriteSourceSize\"");
        // When present, this replaces the size read from textureRect and keeps its origin.
        if (dict.has("spriteSize")) {
            Size s;
            if (!readSize(dict["spriteSize"], s)) return fail("malformed \"spriteSize\"");
            f.rect.size = s;
        }
        for (const PlistValue& a : dict["aliases"].asArray())
            if (a.isString() && !a.asString().empty()) f.aliases.push_back(a.asString());
    }
    if (f.rect.origin.x < 0.f || f.rect.origin.y < 0.f || f.rect.size.width < 0.f || f.rect.size.height < 0.f)
        return fail("negative rectangle");
    if (f.originalSize.width < 0.f || f.originalSize.height < 0.f) return fail("negative original size");
    // A missing size, or one with a zero side, means the frame was not trimmed, so the rectangle's
    // own size stands in.
    if (f.originalSize.width == 0.f || f.originalSize.height == 0.f) f.originalSize = f.rect.size;
    return true;
}

// Sheet metadata names a picture beside the sheet; refuse names that leave
// the sheet's folder tree.
bool isSafeRelativeName(const std::string& name) {
    // Backslashes are refused outright, so the loop below has to split on '/' only.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Whole parts are compared: "a/../b.png" is refused, while "a..b.png" passes because its
        // single part merely contains dots.
        if (part == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

}  // namespace

bool parseSpriteSheet(const std::string& xml, SheetInfo& out, std::string& error) {
    PlistValue root;
    if (!parsePlist(xml, root, error)) return false;
    return parseSpriteSheet(root, out, error);
}

// Clears `out` first and stops at the first bad frame, so after a failure `out` can hold the
// frames read before it and should not be used.
bool parseSpriteSheet(const PlistValue& root, SheetInfo& out, std::string& error) {
    out = SheetInfo();
    if (!root.isDict()) {
        error = "sheet: top value is not a dict";
        return false;
    }
    const PlistValue& frames = root["frames"];
    if (!frames.isDict()) {
        error = "sheet: no \"frames\" dict";
        return false;
    }
    const PlistValue& meta = root["metadata"];
    // Stays -1 when the metadata gives no format; the loop below then decides for each frame
    // separately.
    int format = -1;
    if (meta.has("format")) {
        int64_t f = meta["format"].asInt(-1);
        if (f < 0 || f > 3) {
            error = "sheet: unsupported format " + meta["format"].asString();
            return false;
        }
        format = static_cast<int>(f);
    }
    // realTextureFileName wins; textureFileName is consulted only when that is empty.
    out.textureFileName = meta["realTextureFileName"].asString();
    if (out.textureFileName.empty()) out.textureFileName = meta["textureFileName"].asString();
    for (const auto& entry : frames.asDict()) {
        int frameFormat = format;
        if (frameFormat < 0) {
            // No metadata: tell the shape from the keys.
            const PlistValue& d = entry.second;
            // The fallback for "frame" is 2 rather than 1 so that a "rotated" key is honoured.
            frameFormat = d.has("textureRect") ? 3 : d.has("frame") ? 2 : 0;
        }
        SheetFrameInfo f;
        if (!readFrame(entry.first, entry.second, frameFormat, f, error)) return false;
        out.frames.push_back(std::move(f));
    }
    // Without a stated format this is a nominal 2; single frames may still have been read as 0 or
    // 3.
    out.format = format < 0 ? 2 : format;
    return true;
}

void purgeUnusedSpriteFramesAndTextures() {
    SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
    TextureCache::getInstance()->removeUnusedTextures();
}

SpriteFrameCache* SpriteFrameCache::getInstance() {
    // Never deleted, so no destructor runs at process exit and the retained frames are not
    // released then.
    static SpriteFrameCache* instance = new SpriteFrameCache();
    return instance;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
    return addSpriteFramesWithFile(plist, std::string());
}

// Resolves the path, parses the sheet, picks and loads the picture, then registers the frames. The
// maps change only after the parse and the texture have succeeded, so a failure leaves the cache
// as it was.
bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFilename) {
    FileUtils& files = FileUtils::getInstance();
    std::string full = files.fullPathForFilename(plist);
    if (full.empty()) {
        std::fprintf(stderr, "frame cache: sheet not found: %s\n", plist.c_str());
        return false;
    }
    // Keyed by resolved path, so two spellings of one file match. For a held sheet the texture
    // name passed in has no effect.
    if (m_mSheets.count(full)) return true;
    SheetInfo sheet;
    std::string error;
    if (!parseSpriteSheet(files.getStringFromFile(full), sheet, error)) {
        std::fprintf(stderr, "frame cache: %s: %s\n", full.c_str(), error.c_str());
        return false;
    }
    // A name given by the caller takes precedence over the metadata and is used as it stands.
    std::string picture = textureFilename;
    if (picture.empty()) {
        if (!sheet.textureFileName.empty()) {
            if (!isSafeRelativeName(sheet.textureFileName)) {
                std::fprintf(stderr, "frame cache: %s: refusing picture name \"%s\" outside the sheet's folder\n",
                             full.c_str(), sheet.textureFileName.c_str());
                return false;
            }
            picture = files.fullPathFromRelativeFile(sheet.textureFileName, full);
        } else {
            // The dot must come after the last slash to count as an extension: "ui/hero.plist"
            // gives "ui/hero.png", and "ui.v2/hero" gives "ui.v2/hero.png".
            std::size_t dot = full.find_last_of('.');
            std::size_t slash = full.find_last_of('/');
            picture = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? full.substr(0, dot)
                                                                                               : full) +
                      ".png";
        }
    }
    Texture2D* texture = TextureCache::getInstance()->addImage(picture);
    if (!texture) {
        std::fprintf(stderr, "frame cache: %s: its picture %s cannot be loaded\n", full.c_str(), picture.c_str());
        return false;
    }
    std::vector<std::string> names;
    if (!addFrames(sheet, texture, &names)) return false;
    // Recorded last, once the names are known; from here on, adding the same file returns early.
    m_mSheets[full] = std::move(names);
    return true;
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture) {
    FileUtils& files = FileUtils::getInstance();
    std::string full = files.fullPathForFilename(plist);
    if (full.empty()) {
        std::fprintf(stderr, "frame cache: sheet not found: %s\n", plist.c_str());
        return false;
    }
    // Tested before the null check, so a held sheet reports success even when no texture is
    // passed.
    if (m_mSheets.count(full)) return true;
    if (!texture) return false;
    SheetInfo sheet;
    std::string error;
    if (!parseSpriteSheet(files.getStringFromFile(full), sheet, error)) {
        std::fprintf(stderr, "frame cache: %s: %s\n", full.c_str(), error.c_str());
        return false;
    }
    std::vector<std::string> names;
    if (!addFrames(sheet, texture, &names)) return false;
    m_mSheets[full] = std::move(names);
    return true;
}

bool SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& xml, Texture2D* texture) {
    if (!texture) return false;
    SheetInfo sheet;
    std::string error;
    if (!parseSpriteSheet(xml, sheet, error)) {
        std::fprintf(stderr, "frame cache: %s\n", error.c_str());
        return false;
    }
    // With no name list there is no sheet record, so each call parses the text again and replaces
    // frames of the same names.
    return addFrames(sheet, texture, nullptr);
}

// Registers each frame that fits the texture. A frame that does not fit is skipped without failing
// the sheet, and its name stays out of `names`, so the sheet's record lists only what was really
// added.
bool SpriteFrameCache::addFrames(const SheetInfo& sheet, Texture2D* texture, std::vector<std::string>* names) {
    const float tw = static_cast<float>(texture->getPixelsWide());
    const float th = static_cast<float>(texture->getPixelsHigh());
    for (const SheetFrameInfo& f : sheet.frames) {
        // A rotated frame occupies swapped sides in the texture: a 60x20 rect at (100, 0) covers
        // 20x60 pixels, so the picture must be at least 120 wide and 60 high.
        float w = f.rotated ? f.rect.size.height : f.rect.size.width;
        float h = f.rotated ? f.rect.size.width : f.rect.size.height;
        if (f.rect.origin.x + w > tw || f.rect.origin.y + h > th) {
            std::fprintf(stderr, "frame cache: frame \"%s\" lies outside its %dx%d picture; skipped\n",
                         f.name.c_str(), texture->getPixelsWide(), texture->getPixelsHigh());
            continue;
        }
        SpriteFrame* frame = SpriteFrame::createWithTexture(texture, f.rect, f.rotated, f.offset, f.originalSize);
        if (!frame) continue;
        addSpriteFrame(frame, f.name);
        // An alias stores the frame's name, not the frame, so it follows a later replacement. If
        // two frames claim one alias, the last one wins.
        for (const std::string& alias : f.aliases) m_mAliases[alias] = f.name;
        if (names) names->push_back(f.name);
    }
    return true;
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
    std::string full = FileUtils::getInstance().fullPathForFilename(plist);
    return !full.empty() && m_mSheets.count(full) != 0;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
    if (!frame) return;
    // Retained before the old entry is released, so adding the same frame again under its own name
    // cannot destroy it in between. Sheet records are left alone on replacement, since they track
    // names and not particular frame objects.
    frame->retain();
    auto it = m_mFrames.find(name);
    if (it != m_mFrames.end()) {
        it->second->release();
        it->second = frame;
    } else {
        m_mFrames.emplace(name, frame);
    }
}

// A real frame name wins over an alias. Aliases are followed one step only, and one whose frame is
// gone yields null. The returned pointer is not retained for the caller.
SpriteFrame* SpriteFrameCache::findSpriteFrame(const std::string& name) const {
    auto it = m_mFrames.find(name);
    if (it != m_mFrames.end()) return it->second;
    auto alias = m_mAliases.find(name);
    if (alias != m_mAliases.end()) {
        it = m_mFrames.find(alias->second);
        if (it != m_mFrames.end()) return it->second;
    }
    return nullptr;
}

SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
    SpriteFrame* f = findSpriteFrame(name);
    if (!f) std::fprintf(stderr, "frame cache: no frame named \"%s\"\n", name.c_str());
    return f;
}

// Losing a single name is enough to drop a sheet's record. If a sheet added "a", "b" and "c" and
// "b" is purged, adding the file again re-reads it, restores "b" and replaces the other two. Other
// sheets that list the same name are forgotten as well.
void SpriteFrameCache::forgetSheetsWithFrames(const std::unordered_set<std::string>& removed) {
    if (removed.empty()) return;
    for (auto it = m_mSheets.begin(); it != m_mSheets.end();) {
        bool hit = false;
        for (const std::string& n : it->second)
            if (removed.count(n)) {
                hit = true;
                break;
            }
        it = hit ? m_mSheets.erase(it) : std::next(it);
    }
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
    // Looks at real frame names only; passing an alias removes nothing. Aliases of the removed
    // frame stay and resolve again if a frame of that name returns.
    auto it = m_mFrames.find(name);
    if (it == m_mFrames.end()) return;
    SpriteFrame* f = it->second;
    m_mFrames.erase(it);
    f->release();
    forgetSheetsWithFrames({name});
}

// Removes by name, so a frame that has since replaced one of this sheet's frames goes too. Does
// nothing if the sheet is not held.
void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
    std::string full = FileUtils::getInstance().fullPathForFilename(plist);
    auto sheet = m_mSheets.find(full);
    if (sheet == m_mSheets.end()) return;
    std::vector<std::string> names = sheet->second;
    std::unordered_set<std::string> removed;
    for (const std::string& n : names) {
        auto it = m_mFrames.find(n);
        if (it == m_mFrames.end()) continue;
        it->second->release();
        m_mFrames.erase(it);
        removed.insert(n);
    }
    // Erased explicitly because a sheet that added no frames leaves `removed` empty, and the call
    // below would then return early. That call handles other sheets sharing these names.
    m_mSheets.erase(full);
    forgetSheetsWithFrames(removed);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
    std::unordered_set<std::string> removed;
    for (auto it = m_mFrames.begin(); it != m_mFrames.end();) {
        // A count of 1 is the cache's own reference, so nobody else is using the frame.
        if (it->second->getReferenceCount() == 1) {
            it->second->release();
            // The name is copied before the erase, which destroys the key.
            removed.insert(it->first);
            it = m_mFrames.erase(it);
        } else {
            ++it;
        }
    }
    // Sweeps all aliases, so those left dangling by earlier removals by name or by file go here
    // too.
    for (auto it = m_mAliases.begin(); it != m_mAliases.end();)
        it = m_mFrames.count(it->second) ? std::next(it) : m_mAliases.erase(it);
    forgetSheetsWithFrames(removed);
}

void SpriteFrameCache::removeSpriteFrames() {
    // Drops only the cache's references; frames still retained elsewhere live on. With the sheet
    // records cleared as well, the next add of any sheet reads its file again.
    for (auto& e : m_mFrames) e.second->release();
    m_mFrames.clear();
    m_mAliases.clear();
    m_mSheets.clear();
}

}  // namespace engine
