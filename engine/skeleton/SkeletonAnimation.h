#pragma once
// A skeleton on screen: a node (not a sprite) that owns a posed Skeleton and
// its AnimationState, loaded from a skeleton JSON file and its .atlas.
//
// - The creation scale scales the data (bones, attachments) as it loads; the
//   node's own scale stays 1.
// - Time advances in update(), scheduled at the engine's animation priority so
//   it runs before the game's updates, while the node runs, hidden or not.
//   That update poses the skeleton, recomputes the bounds, then calls the
//   listeners of the frame.
// - getContentSize() is zero and the anchor point has no effect: the
//   skeleton's origin sits at the node's position.
// - getBoundingBox() is the box around the current pose's attachments (the
//   setup pose until the first update), through the node's scale, rotation
//   and position, in the parent's space.
// - The displayed (cascaded) opacity and colour tint every slot.
// - Actions do not touch the tracks: stopAllActions leaves them playing.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Node.h"
#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/Skeleton.h"

namespace engine {

class Texture2D;

namespace skeleton {

// Parsed atlas and skeleton plus the page textures, shared by every node made
// from the same files at the same scale.
struct SkeletonAsset {
    Atlas atlas;
    SkeletonData data;
    std::vector<RefPtr<Texture2D>> textures;  // one per atlas page; null when the picture failed
};

// Loads and parses both files (names through FileUtils; page pictures
// relative to the atlas, through the texture cache). Null with `error` set on
// failure. Not cached.
std::shared_ptr<SkeletonAsset> loadSkeletonAsset(const std::string& jsonFile, const std::string& atlasFile,
                                                 float scale, std::string& error);

}  // namespace skeleton

class SkeletonAnimation : public Node {
public:
    using Listener = std::function<void(skeleton::TrackEntry*)>;

    // Null (with a log line naming the file and the problem) when either file
    // is missing or malformed. Loaded data is shared by (files, scale) while
    // some node uses it; when the last such node dies it goes, and with it the
    // hold on its page textures.
    static SkeletonAnimation* createWithJsonFile(const std::string& jsonFile, const std::string& atlasFile,
                                                 float scale = 1.f);
    bool initWithJsonFile(const std::string& jsonFile, const std::string& atlasFile, float scale = 1.f);
    // Forgets cache entries whose data is gone (they hold nothing).
    static void purgeUnusedData();
    // Loaded skeleton data sets alive.
    static std::size_t getCachedDataCount();

    SkeletonAnimation();
    ~SkeletonAnimation() override;

    // ---- tracks (see AnimationState for the rules) --------------------------
    skeleton::TrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    skeleton::TrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0.f);
    skeleton::TrackEntry* getCurrent(int trackIndex = 0) const;
    void clearTracks();
    void clearTrack(int trackIndex = 0);
    bool hasAnimation(const std::string& name) const;

    // Per entry: fire once for that entry (complete once per pass when looped).
    void setTrackStartListener(skeleton::TrackEntry* entry, Listener listener);
    void setTrackEndListener(skeleton::TrackEntry* entry, Listener listener);
    void setTrackCompleteListener(skeleton::TrackEntry* entry, Listener listener);
    // For every entry of this node, after the entry's own listener.
    void setStartListener(Listener listener) { m_startListener = std::move(listener); }
    void setEndListener(Listener listener) { m_endListener = std::move(listener); }
    void setCompleteListener(Listener listener) { m_completeListener = std::move(listener); }

    bool setSkin(const std::string& skinName);
    skeleton::Skeleton* getSkeleton() { return m_pSkeleton.get(); }
    skeleton::AnimationState* getState() { return m_pState.get(); }

    // The current pose's box in skeleton space (before the node's transform).
    const Rect& getPoseBounds() const { return m_poseBounds; }
    Rect getBoundingBox() const override;

    void onEnter() override;
    void update(float dt) override;
    void draw(DrawList& list, const VisitState& state) override;

private:
    std::shared_ptr<skeleton::SkeletonAsset> m_pAsset;
    std::unique_ptr<skeleton::Skeleton> m_pSkeleton;
    std::unique_ptr<skeleton::AnimationState> m_pState;
    Rect m_poseBounds;
    Listener m_startListener, m_endListener, m_completeListener;
};

}  // namespace engine
