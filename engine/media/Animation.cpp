/*
 * Turns a list of sprite frames into timed playback on a sprite. Each added picture or cached
 * frame is wrapped in a retained frame object whose delay units go into a running total, and that
 * total gives the length of a pass. The action turns the delays into start fractions once, at
 * init, then maps its progress from 0 to 1 to a loop, a position in that loop and a frame index.
 * Objects are reference counted: a holder retains what it stores and releases it on replacement or
 * destruction.
 */
#include "engine/media/Animation.h"

#include <cmath>
#include <cstdio>

#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"

namespace engine {

// ---- AnimationFrame ---------------------------------------------------------

AnimationFrame* AnimationFrame::create(SpriteFrame* frame, float delayUnits) {
    return makeAutoreleased<AnimationFrame>(frame, delayUnits);
}

AnimationFrame::~AnimationFrame() {
    if (m_pFrame) m_pFrame->release();
}

// Retaining the new frame before releasing the old one keeps re-initialising with the same frame
// from destroying it. A null frame fails and leaves the object unchanged; a negative delay becomes
// 0.
bool AnimationFrame::init(SpriteFrame* frame, float delayUnits) {
    if (!frame) return false;
    frame->retain();
    if (m_pFrame) m_pFrame->release();
    m_pFrame = frame;
    m_fDelayUnits = delayUnits > 0.f ? delayUnits : 0.f;
    return true;
}

// ---- Animation --------------------------------------------------------------

Animation* Animation::create() { return makeAutoreleased<Animation>(); }

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit,
                                             unsigned int loops) {
    // The `a &&` test skips the init call when the nothrow allocation gave null.
    auto* a = new (std::nothrow) Animation();
    return autoreleaseIfInitialised(a, a && a->initWithSpriteFrames(frames, delayPerUnit, loops));
}

Animation::~Animation() {
    for (AnimationFrame* f : m_vFrames) f->release();
}

bool Animation::init() { return true; }

bool Animation::initWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit, unsigned int loops) {
    setDelayPerUnit(delayPerUnit);
    setLoops(loops);
    // One unit per frame, so the start times are evenly spaced. Null entries are dropped by
    // addSpriteFrame, and init still succeeds.
    for (SpriteFrame* f : frames) addSpriteFrame(f, 1.f);
    return true;
}

void Animation::addSpriteFrame(SpriteFrame* frame, float delayUnits) {
    AnimationFrame* f = AnimationFrame::create(frame, delayUnits);
    if (!f) return;
    // create() hands back an autoreleased object, so the list needs its own reference; the
    // destructor gives it back.
    f->retain();
    m_vFrames.push_back(f);
    // Must grow with the list, because getDuration() and the start fractions of Animate are based
    // on it. Units 1, 2 and 1 at 0.1 s per unit make a pass of 0.4 s.
    m_fTotalDelayUnits += f->getDelayUnits();
}

void Animation::addSpriteFrameWithFile(const std::string& filename) {
    Texture2D* texture = TextureCache::getInstance()->addImage(filename);
    if (!texture) {
        std::fprintf(stderr, "animation: picture %s cannot be loaded; frame skipped\n", filename.c_str());
        return;
    }
    addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(Vec2::ZERO, texture->getContentSize())));
}

void Animation::addSpriteFramesWithFiles(const std::vector<std::string>& filenames) {
    // Results are matched to names by index, with null marking a picture that failed, so one bad
    // file drops only its own frame.
    std::vector<Texture2D*> textures = TextureCache::getInstance()->addImages(filenames);
    for (std::size_t i = 0; i < filenames.size(); ++i) {
        if (!textures[i]) {
            std::fprintf(stderr, "animation: picture %s cannot be loaded; frame skipped\n", filenames[i].c_str());
            continue;
        }
        addSpriteFrame(SpriteFrame::createWithTexture(textures[i], Rect(Vec2::ZERO, textures[i]->getContentSize())));
    }
}

void Animation::addSpriteFrameWithName(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->findSpriteFrame(frameName);
    if (!frame) {
        std::fprintf(stderr, "animation: no frame named \"%s\"; frame skipped\n", frameName.c_str());
        return;
    }
    addSpriteFrame(frame);
}

// ---- AnimationCache ---------------------------------------------------------

AnimationCache* AnimationCache::getInstance() {
    static AnimationCache* instance = new AnimationCache();
    return instance;
}

void AnimationCache::addAnimation(Animation* animation, const std::string& name) {
    if (!animation) return;
    // Retain first: adding the same animation again under its own name would otherwise release
    // what may be the last reference before storing it.
    animation->retain();
    auto it = m_mAnimations.find(name);
    if (it != m_mAnimations.end()) {
        it->second->release();
        it->second = animation;
    } else {
        m_mAnimations.emplace(name, animation);
    }
}

Animation* AnimationCache::getAnimation(const std::string& name) const {
    auto it = m_mAnimations.find(name);
    // The caller gets a borrowed pointer; it must retain the animation to keep it past a removal
    // or replacement.
    return it == m_mAnimations.end() ? nullptr : it->second;
}

void AnimationCache::removeAnimation(const std::string& name) {
    auto it = m_mAnimations.find(name);
    if (it == m_mAnimations.end()) return;
    it->second->release();
    m_mAnimations.erase(it);
}

void AnimationCache::removeAll() {
    for (auto& e : m_mAnimations) e.second->release();
    m_mAnimations.clear();
}

// ---- Animate ----------------------------------------------------------------

Animate* Animate::create(Animation* animation) {
    auto* a = new (std::nothrow) Animate();
    return autoreleaseIfInitialised(a, a && a->initWithAnimation(animation));
}

Animate::~Animate() {
    if (m_pOriginalFrame) m_pOriginalFrame->release();
    if (m_pAnimation) m_pAnimation->release();
}

// Computes the whole duration over all loops and the start of each frame as a fraction of one
// pass. Units 1, 2 and 1 give starts 0, 0.25 and 0.75. These values are a snapshot while update()
// reads the frame list live, so the animation must not gain frames afterwards.
bool Animate::initWithAnimation(Animation* animation) {
    if (!animation) return false;
    animation->retain();
    if (m_pAnimation) m_pAnimation->release();
    m_pAnimation = animation;
    initWithDuration(animation->getDuration() * static_cast<float>(animation->getLoops()));
    m_vSplitTimes.clear();
    const float total = animation->getTotalDelayUnits();
    float acc = 0.f;
    for (AnimationFrame* f : animation->getFrames()) {
        // With a total of 0 every start is 0, which avoids a division by zero and makes update()
        // pick the last frame.
        m_vSplitTimes.push_back(total > 0.f ? acc / total : 0.f);
        acc += f->getDelayUnits();
    }
    return true;
}

void Animate::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    m_pSprite = dynamic_cast<Sprite*>(target);
    // No index equals -1, so the first update always sets a frame, whatever the sprite shows now.
    m_nCurrentFrame = -1;
    m_uExecutedLoops = 0;
    // A repeat that restarts us without a stop keeps the frame from before the
    // first pass.
    if (m_pAnimation->getRestoreOriginalFrame() && m_pSprite && !m_bOriginalCaptured) {
        m_pOriginalFrame = m_pSprite->getSpriteFrame();
        if (m_pOriginalFrame) m_pOriginalFrame->retain();
        m_bOriginalCaptured = true;
    }
}

void Animate::stop() {
    // The flag, not the pointer, says whether to restore: a captured null means the sprite had no
    // frame, and then its texture is cleared instead. The restore comes before the release, while
    // the frame is still held.
    if (m_bOriginalCaptured && m_pSprite) {
        if (m_pOriginalFrame)
            m_pSprite->setSpriteFrame(m_pOriginalFrame);
        else
            m_pSprite->setTexture(static_cast<Texture2D*>(nullptr));
    }
    if (m_pOriginalFrame) m_pOriginalFrame->release();
    m_pOriginalFrame = nullptr;
    m_bOriginalCaptured = false;
    m_pSprite = nullptr;
    ActionInterval::stop();
}

// Finds the loop and the position within it, then changes the sprite only when the index differs.
// With 3 loops, t = 0.5 scales to 1.5: loop 1, pass 0.5. At t = 1 the loop would be 3, so it is
// clamped to 2 and the pass is 1, which ends on the last frame rather than a fourth start.
void Animate::update(float t) {
    if (!m_pSprite) return;
    const auto& frames = m_pAnimation->getFrames();
    if (frames.empty()) return;
    const unsigned int loops = m_pAnimation->getLoops();
    float pass = t;
    if (loops > 1) {
        double scaled = static_cast<double>(t) * loops;
        auto loop = static_cast<unsigned int>(std::floor(scaled));
        if (loop >= loops) loop = loops - 1;
        if (loop > m_uExecutedLoops) {
            m_uExecutedLoops = loop;
            // Forgetting the index makes a new loop set its frame again even if the index is
            // unchanged, as with a single-frame animation.
            m_nCurrentFrame = -1;
        }
        pass = static_cast<float>(scaled - loop);
        if (t >= 1.f) pass = 1.f;
    }
    // Last frame whose start has been reached; the last frame shows at pass = 1.
    int index = 0;
    const int n = static_cast<int>(frames.size());
    // Searching backwards finds the latest start reached: with starts 0, 0.25 and 0.75, pass 0.5
    // gives index 1. Where a zero-delay frame shares its start with the next one, the later frame
    // wins.
    for (int k = n - 1; k >= 0; --k) {
        if (pass >= m_vSplitTimes[static_cast<std::size_t>(k)]) {
            index = k;
            break;
        }
    }
    if (pass >= 1.f) index = n - 1;
    if (index != m_nCurrentFrame) {
        m_nCurrentFrame = index;
        m_pSprite->setSpriteFrame(frames[static_cast<std::size_t>(index)]->getSpriteFrame());
    }
}

// The copy shares the same Animation but has its own start times and begins with fresh playback
// state.
Action* Animate::clone() const { return Animate::create(m_pAnimation); }

// Builds a new Animation, leaving the shared one untouched. Each delay travels with its frame:
// units 1 and 3 become 3 and 1, so the second start moves from 0.25 to 0.75.
Action* Animate::reverse() const {
    Animation* reversed = Animation::create();
    reversed->setDelayPerUnit(m_pAnimation->getDelayPerUnit());
    reversed->setLoops(m_pAnimation->getLoops());
    reversed->setRestoreOriginalFrame(m_pAnimation->getRestoreOriginalFrame());
    const auto& frames = m_pAnimation->getFrames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        reversed->addSpriteFrame((*it)->getSpriteFrame(), (*it)->getDelayUnits());
    return Animate::create(reversed);
}

}  // namespace engine
