/*
 * Moves the cannon through one cycle: waiting below the screen, rising with the frog, holding the
 * ready pose until the shot, firing and sinking again. build() must succeed first, since the other
 * steps do nothing without the container. Movements run as actions on the container, while the
 * ready step and the automatic shot are timed by actions on the skeleton, so either can be stopped
 * alone. A cycle number ties each firing pose to the rise before it, and the skeleton may be
 * absent: the steps then run without poses.
 */
#include "game/play/CannonLauncher.h"

#include <memory>

#include "engine/actions/Actions.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Node.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/screens/VisibleRect.h"

const float CannonLauncher::s_fRISE_TIME = 1.0f;
const float CannonLauncher::s_fAUTO_SHOT_DELAY = 2.15f;
const float CannonLauncher::s_fHIDDEN_DEPTH = 200.f;

namespace {
const int kAutoShotTag = 0x5407;
}

engine::Vec2 CannonLauncher::hiddenPoint(float x) {
    return VisibleRect::pointFromDockPosition(x, -s_fHIDDEN_DEPTH, HDOCK_CENTER, VDOCK_BOTTOM, false);
}

engine::Vec2 CannonLauncher::bottomEdgePoint(float x) {
    return VisibleRect::pointFromDockPosition(x, 0.f, HDOCK_CENTER, VDOCK_BOTTOM, false);
}

// True means the container exists, not that the skeleton was loaded; m_pCannonAnim can still be
// null, which is why its uses are guarded.
bool CannonLauncher::build() {
    m_pCannonLayer = engine::Node::create();
    if (!m_pCannonLayer) return false;
    m_pCannonAnim = engine::SkeletonAnimation::createWithJsonFile("anim/global/cannon.json",
                                                                  "anim/global/cannon.atlas", 1.f);
    if (m_pCannonAnim) {
        m_pCannonAnim->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
        m_pCannonAnim->setPosition(0.f, 0.f);
        m_pCannonLayer->addChild(m_pCannonAnim);
    }
    // The x of 320 holds only until the first rise(), which puts the cannon under the frog.
    m_pCannonLayer->setPosition(hiddenPoint(320.f));
    return true;
}

void CannonLauncher::rise(engine::Node* frog, Step onReady, Step onAutoShot) {
    if (!m_pCannonLayer || !frog) return;
    // A cannon still on its way down turns back from where it is, and a
    // firing pose still playing no longer brings the controls back.
    ++m_nCycle;
    // Ends a way down still in progress; otherwise two moves would pull the container in opposite
    // directions.
    m_pCannonLayer->stopAllActions();
    if (m_pCannonAnim) {
        m_pCannonAnim->stopAllActions();
        m_pCannonAnim->clearTracks();
    }
    const float x = frog->getPositionX();
    // The x comes from the frog and the y from the cannon. Both then start at one point and run
    // the same move, so they stay together all the way up.
    const engine::Vec2 start(x, m_pCannonLayer->getPositionY());
    frog->setPosition(start);
    m_pCannonLayer->setPosition(start);
    const engine::Vec2 target = bottomEdgePoint(x);
    frog->runAction(engine::MoveTo::create(s_fRISE_TIME, target));
    m_pCannonLayer->runAction(engine::MoveTo::create(s_fRISE_TIME, target));
    engine::SkeletonAnimation* anim = m_pCannonAnim;
    if (!anim) {
        // Without its skeleton the cannon holds no timer: ready on arrival, and the shot at once.
        m_pCannonLayer->runAction(engine::Sequence::create(engine::DelayTime::create(s_fRISE_TIME),
                                                           engine::CallFunc::create([onReady, onAutoShot]() {
                                                               if (onReady) onReady();
                                                               if (onAutoShot) onAutoShot();
                                                           })));
        return;
    }
    // One timeline on the skeleton from the start of the rise: the ready step
    // falls on the frame the moves end, and the shot exactly 2.15 s later.
    // Stopping the skeleton's actions cancels the shot.
    engine::Action* timeline = engine::Sequence::create(
        engine::DelayTime::create(s_fRISE_TIME), engine::CallFunc::create([anim, onReady]() {
            if (onReady) onReady();
            anim->setAnimation(0, "yubei", false);
        }),
        engine::DelayTime::create(s_fAUTO_SHOT_DELAY), engine::CallFunc::create([onAutoShot]() {
            if (onAutoShot) onAutoShot();
        }));
    // The tag lets isAutoShotPending() find the timeline again without keeping a pointer to an
    // action that may have ended.
    timeline->setTag(kAutoShotTag);
    anim->runAction(timeline);
}

// The ready step shares the timeline with the shot, so a call during the first second drops
// onReady as well.
void CannonLauncher::cancelAutoShot() {
    if (m_pCannonAnim) m_pCannonAnim->stopAllActions();
}

// True from the start of the rise, not just from the ready pose: the timeline spans 1 + 2.15 =
// 3.15 s.
bool CannonLauncher::isAutoShotPending() const {
    return m_pCannonAnim && m_pCannonAnim->getActionByTag(kAutoShotTag) != nullptr;
}

void CannonLauncher::fire(Step onFired) {
    engine::Node* container = m_pCannonLayer;
    if (!container) return;
    // The way down starts from wherever the tilt has taken the cannon.
    const int cycle = m_nCycle;
    // Captures this, so the launcher must outlive a firing pose that is still playing.
    auto sink = [this, container, onFired, cycle]() {
        // If rise() ran meanwhile, the number has moved on, say from 1 to 2, and neither onFired
        // nor the way down may happen.
        if (cycle != m_nCycle) return;
        if (onFired) onFired();
        // Only the y of the waiting place is used; the cannon sinks straight down at its current
        // x.
        const engine::Vec2 down(container->getPositionX(), hiddenPoint(0.f).y);
        container->runAction(engine::MoveTo::create(s_fRISE_TIME, down));
    };
    engine::skeleton::TrackEntry* entry = nullptr;
    if (m_pCannonAnim) {
        m_pCannonAnim->clearTracks();
        entry = m_pCannonAnim->setAnimation(0, "kaopao", false);
    }
    // With no pose to wait for, onFired runs before fire() returns, so callers must be ready for
    // that.
    if (!entry) {
        sink();
        return;
    }
    // Shared by all copies of the listener, so a completion reported more than once still sinks
    // the cannon a single time.
    auto done = std::make_shared<bool>(false);
    m_pCannonAnim->setTrackCompleteListener(entry, [sink, done](engine::skeleton::TrackEntry*) {
        if (*done) return;
        *done = true;
        sink();
    });
}

void CannonLauncher::addShotParticles(engine::Node* frog) {
    if (!frog) return;
    const struct {
        const char* file;
        float y;
    } trails[] = {{"particle/qwchongci02.plist", -35.f}, {"particle/qwchongci01.plist", -61.f}};
    for (const auto& trail : trails) {
        engine::ParticleSystem* particle = engine::ParticleSystem::create(trail.file);
        // A trail that cannot be created is skipped and the other one still appears.
        if (!particle) continue;
        particle->setPosition(0.f, trail.y);
        frog->addChild(particle);
        particle->runAction(engine::Sequence::create(engine::DelayTime::create(0.5f), engine::RemoveSelf::create()));
    }
}
