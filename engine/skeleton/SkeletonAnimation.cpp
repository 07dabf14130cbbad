/*
 * Loads skeleton assets, shares them between nodes, and plays and draws one posed skeleton per
 * node. Creation looks for a live asset under the resolved paths and scale, loads it on a miss,
 * then builds the node's own Skeleton and AnimationState on top. Each frame, update() advances the
 * tracks, rebuilds world transforms and bounds, and then delivers events; draw() turns the
 * resulting pose into one textured quad per visible slot. The cache holds weak references, so the
 * nodes' own shared pointers decide how long an asset lives.
 */
#include "engine/skeleton/SkeletonAnimation.h"

#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/sched/Scheduler.h"

namespace engine {

namespace skeleton {

std::shared_ptr<SkeletonAsset> loadSkeletonAsset(const std::string& jsonFile, const std::string& atlasFile,
                                                 float scale, std::string& error) {
    FileUtils& fu = FileUtils::getInstance();
    const std::string atlasPath = fu.fullPathForFilename(atlasFile);
    if (atlasPath.empty()) {
        error = "atlas '" + atlasFile + "' not found";
        return nullptr;
    }
    const std::string jsonPath = fu.fullPathForFilename(jsonFile);
    if (jsonPath.empty()) {
        error = "skeleton '" + jsonFile + "' not found";
        return nullptr;
    }
    auto asset = std::make_shared<SkeletonAsset>();
    std::string why;
    // The atlas is parsed first and directly into the asset, because the skeleton parser matches
    // attachments against it and stores the region pointers it gets. Atlas and data therefore have
    // to stay together in one asset.
    if (!Atlas::parse(fu.getStringFromFile(atlasPath), asset->atlas, why)) {
        error = atlasFile + ": " + why;
        return nullptr;
    }
    if (!parseSkeletonJson(fu.getStringFromFile(jsonPath), asset->atlas, scale, asset->data, why)) {
        error = jsonFile + ": " + why;
        return nullptr;
    }
    // Regions the atlas lacks are reported but do not fail the load; draw() skips attachments
    // whose region is null.
    for (const std::string& missing : asset->data.missingRegions)
        std::fprintf(stderr, "skeleton: %s names region '%s', which %s lacks; it will not be drawn\n",
                     jsonFile.c_str(), missing.c_str(), atlasFile.c_str());
    for (AtlasPage& page : asset->atlas.getPages()) {
        const std::string picture = fu.fullPathFromRelativeFile(page.name, atlasPath);
        Texture2D* tex = TextureCache::getInstance()->addImage(picture);
        if (!tex)
            std::fprintf(stderr, "skeleton: %s: page picture '%s' did not load; its regions are not drawn\n",
                         atlasFile.c_str(), picture.c_str());
        // The page keeps a plain pointer for drawing while the asset's textures vector holds the
        // reference. A null is stored too, so that index n in textures still matches page n.
        page.texture = tex;
        asset->textures.emplace_back(tex);
    }
    return asset;
}

}  // namespace skeleton

namespace {

// Weak: data (and its page textures) lives while some node uses it, so a
// texture purge after a scene change can release the pictures of skeletons
// that are gone.
using AssetCache = std::unordered_map<std::string, std::weak_ptr<skeleton::SkeletonAsset>>;
AssetCache& assetCache() {
    // Allocated once and never deleted, so the map stays usable even while other static objects
    // are being destroyed at exit.
    static auto* cache = new AssetCache();
    return *cache;
}

uint8_t toByte(float v) {
    // Written as a negated comparison so that NaN, which fails v > 0, also gives 0 and does not
    // reach lround. In between, values round to nearest: 0.5 becomes 127.5 and then 128.
    if (!(v > 0.f)) return 0;
    if (v >= 1.f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.f));
}

// With premultiplied pages the source colour already contains its alpha, so Normal and Additive
// use ONE as source factor; using SRC_ALPHA there would apply alpha twice and darken soft edges.
BlendFunc blendFor(skeleton::BlendMode mode, bool pma) {
    switch (mode) {
        case skeleton::BlendMode::Additive:
            return {pma ? blend::ONE : blend::SRC_ALPHA, blend::ONE};
        case skeleton::BlendMode::Multiply:
            return {blend::DST_COLOR, blend::ONE_MINUS_SRC_ALPHA};
        case skeleton::BlendMode::Screen:
            return {blend::ONE, blend::ONE_MINUS_SRC_COLOR};
        case skeleton::BlendMode::Normal:
            break;
    }
    return {pma ? blend::ONE : blend::SRC_ALPHA, blend::ONE_MINUS_SRC_ALPHA};
}

}  // namespace

SkeletonAnimation* SkeletonAnimation::createWithJsonFile(const std::string& jsonFile,
                                                         const std::string& atlasFile, float scale) {
    auto* node = new (std::nothrow) SkeletonAnimation();
    // The null test comes first, so a failed nothrow allocation does not reach initWithJsonFile().
    return autoreleaseIfInitialised(node, node && node->initWithJsonFile(jsonFile, atlasFile, scale));
}

SkeletonAnimation::SkeletonAnimation() = default;
SkeletonAnimation::~SkeletonAnimation() = default;

bool SkeletonAnimation::initWithJsonFile(const std::string& jsonFile, const std::string& atlasFile,
                                         float scale) {
    if (!Node::init()) return false;
    FileUtils& fu = FileUtils::getInstance();
    char scaleText[32];
    // Nine significant digits tell any two different floats apart, so close but unequal scales do
    // not share an asset whose positions were scaled for the other.
    std::snprintf(scaleText, sizeof scaleText, "%.9g", scale);
    // Resolved paths are used, so two spellings that lead to the same files share one asset. The
    // newline keeps the three parts from running together.
    const std::string key =
        fu.fullPathForFilename(jsonFile) + "\n" + fu.fullPathForFilename(atlasFile) + "\n" + scaleText;
    auto& cache = assetCache();
    auto it = cache.find(key);
    // lock() gives null when the last user of the entry has gone; the asset is then loaded afresh
    // and the assignment below overwrites the stale entry.
    if (it != cache.end()) m_pAsset = it->second.lock();
    if (!m_pAsset) {
        std::string error;
        m_pAsset = skeleton::loadSkeletonAsset(jsonFile, atlasFile, scale, error);
        if (!m_pAsset) {
            std::fprintf(stderr, "skeleton: cannot create from '%s' and '%s': %s\n", jsonFile.c_str(),
                         atlasFile.c_str(), error.c_str());
            return false;
        }
        cache[key] = m_pAsset;
    }
    // This shared_ptr points at the data but shares ownership of the entire asset, so a Skeleton
    // also keeps alive the atlas and textures its attachments depend on.
    m_pSkeleton.reset(
        new skeleton::Skeleton(std::shared_ptr<const skeleton::SkeletonData>(m_pAsset, &m_pAsset->data)));
    m_pState.reset(new skeleton::AnimationState(*m_pSkeleton));
    m_pState->setListener([this](skeleton::TrackEntry* e, skeleton::TrackEventType type) {
        const Listener& l = type == skeleton::TrackEventType::Start      ? m_startListener
                            : type == skeleton::TrackEventType::Complete ? m_completeListener
                                                                         : m_endListener;
        if (l) {
            // The copy is what runs, so a callback may replace the node's listener through a
            // setter without destroying the function that is executing.
            Listener copy = l;
            copy(e);
        }
    });
    // The Skeleton constructor has already computed world transforms for the setup pose, so valid
    // bounds exist before the first update().
    m_poseBounds = m_pSkeleton->computeBounds();
    scheduleUpdateWithPriority(Scheduler::PRIORITY_ENGINE_ANIMATION);
    return true;
}

void SkeletonAnimation::purgeUnusedData() {
    auto& cache = assetCache();
    for (auto it = cache.begin(); it != cache.end();) {
        // erase() returns the next valid iterator, so the loop advances by hand only when it keeps
        // an entry.
        if (it->second.expired())
            it = cache.erase(it);
        else
            ++it;
    }
}

std::size_t SkeletonAnimation::getCachedDataCount() {
    std::size_t n = 0;
    for (const auto& entry : assetCache())
        if (!entry.second.expired()) ++n;
    return n;
}

// End listeners run inside these calls and may remove this node: keep it
// alive until the call returns.
skeleton::TrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop) {
    RefPtr<SkeletonAnimation> keep(this);
    return m_pState ? m_pState->setAnimation(trackIndex, name, loop) : nullptr;
}
skeleton::TrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop,
                                                      float delay) {
    return m_pState ? m_pState->addAnimation(trackIndex, name, loop, delay) : nullptr;
}
skeleton::TrackEntry* SkeletonAnimation::getCurrent(int trackIndex) const {
    return m_pState ? m_pState->getCurrent(trackIndex) : nullptr;
}
void SkeletonAnimation::clearTracks() {
    RefPtr<SkeletonAnimation> keep(this);
    if (m_pState) m_pState->clearTracks();
}
void SkeletonAnimation::clearTrack(int trackIndex) {
    RefPtr<SkeletonAnimation> keep(this);
    if (m_pState) m_pState->clearTrack(trackIndex);
}
bool SkeletonAnimation::hasAnimation(const std::string& name) const {
    return m_pAsset && m_pAsset->data.findAnimation(name) != nullptr;
}

void SkeletonAnimation::setTrackStartListener(skeleton::TrackEntry* entry, Listener listener) {
    if (entry) entry->setStartListener(std::move(listener));
}
void SkeletonAnimation::setTrackEndListener(skeleton::TrackEntry* entry, Listener listener) {
    if (entry) entry->setEndListener(std::move(listener));
}
void SkeletonAnimation::setTrackCompleteListener(skeleton::TrackEntry* entry, Listener listener) {
    if (entry) entry->setCompleteListener(std::move(listener));
}

bool SkeletonAnimation::setSkin(const std::string& skinName) {
    // An unknown name leaves the current skin and slots as they were. After a successful change,
    // m_poseBounds keeps its old value until the next update().
    if (!m_pSkeleton || !m_pSkeleton->setSkin(skinName)) {
        std::fprintf(stderr, "skeleton: no skin named '%s'\n", skinName.c_str());
        return false;
    }
    return true;
}

Rect SkeletonAnimation::getBoundingBox() const {
    return getNodeToParentTransform().applyToRect(m_poseBounds);
}

void SkeletonAnimation::onEnter() {
    Node::onEnter();
    // Again here: a node that was removed with cleanup and added back lost its update.
    if (m_pState) scheduleUpdateWithPriority(Scheduler::PRIORITY_ENGINE_ANIMATION);
}

void SkeletonAnimation::update(float dt) {
    if (!m_pState) return;
    RefPtr<SkeletonAnimation> keep(this);  // a listener may remove this node
    // The order matters: the tracks write local poses, the world transforms are built from those,
    // and the bounds from the world transforms. Events go last, so a listener that reads the pose
    // or the box sees this frame's values.
    m_pState->update(dt);
    m_pSkeleton->updateWorldTransform();
    m_poseBounds = m_pSkeleton->computeBounds();
    m_pState->deliverEvents();
}

void SkeletonAnimation::draw(DrawList& list, const VisitState& state) {
    if (!m_pSkeleton) return;
    const skeleton::SkeletonData& data = m_pSkeleton->getData();
    const auto& pages = m_pAsset->atlas.getPages();
    const float nodeA = state.opacity / 255.f;
    const float nodeR = state.color.r / 255.f, nodeG = state.color.g / 255.f, nodeB = state.color.b / 255.f;
    const auto& slots = m_pSkeleton->getSlots();
    Vec2 corners[4];
    Vertex quad[4];
    // Slot order is draw order, so quads added later lie on top of earlier ones.
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const skeleton::Slot& slot = slots[i];
        if (slot.attachment < 0) continue;
        const skeleton::RegionAttachment& att = data.attachments[slot.attachment];
        if (!att.region) continue;
        const skeleton::AtlasPage& page = pages[att.region->page];
        if (!page.texture) continue;
        // Alpha is the product of slot, attachment and node: 0.5 * 1 * 0.5 gives 0.25. Nothing is
        // emitted at zero or below.
        const float a = slot.color.a * att.color.a * nodeA;
        if (a <= 0.f) continue;
        float r = slot.color.r * att.color.r * nodeR, g = slot.color.g * att.color.g * nodeG,
              b = slot.color.b * att.color.b * nodeB;
        // Tinting a premultiplied texture needs a premultiplied tint: red 1 with alpha 0.5 goes
        // out as 0.5, which matches the ONE source factor from blendFor().
        if (page.premultipliedAlpha) {
            r *= a;
            g *= a;
            b *= a;
        }
        const Color4B color(toByte(r), toByte(g), toByte(b), toByte(a));
        // The result can be ignored because slots without an attachment were skipped above, so the
        // corners are filled.
        m_pSkeleton->getAttachmentVertices(i, corners);
        for (int k = 0; k < 4; ++k) {
            // Corners arrive in skeleton space and the visit's transform carries them on. Corner k
            // pairs with u[k] and v[k], so both arrays must keep the same corner order.
            quad[k].pos = state.transform.apply(corners[k]);
            quad[k].color = color;
            quad[k].u = att.region->u[k];
            quad[k].v = att.region->v[k];
        }
        list.addQuad(page.texture, blendFor(slot.data->blendMode, page.premultipliedAlpha), quad);
    }
}

}  // namespace engine
