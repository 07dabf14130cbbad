// The frog's looks: one container with the plain frog, the prince, two
// balloons, the bouncing frog, the bubble, the transformation flash, the
// magnet ring and the rush exhaust, and the switches between them as item
// effects start, warn of their end and end.
#include <cstdio>

#include "engine/actions/Actions.h"
#include "engine/media/Animation.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/MusicManager.h"

namespace {

// Loads the skeleton and atlas that share one base name, so "frog" reads anim/frog/frog.json and
// anim/frog/frog.atlas. On failure it returns null and attaches nothing, which is why later code
// tests most look pointers before using them.
engine::SkeletonAnimation* makeLook(engine::Node* parent, const char* name, float scale, int order, bool visible) {
    const std::string base = std::string("anim/frog/") + name;
    engine::SkeletonAnimation* s = engine::SkeletonAnimation::createWithJsonFile(base + ".json", base + ".atlas", scale);
    if (!s) return nullptr;
    s->setPosition(0.f, 0.f);
    s->setVisible(visible);
    parent->addChild(s, order);
    return s;
}

// Accepts null, so a look that failed to load is simply skipped.
void setShown(engine::Node* n, bool v) {
    if (n) n->setVisible(v);
}

// A missing look counts as hidden, so callers may use the pointer freely once this has returned
// true.
bool shown(const engine::Node* n) { return n && n->isVisible(); }

// Runs `then` once the entry has played to its end (not when it is cut short).
void whenDone(engine::SkeletonAnimation* s, engine::skeleton::TrackEntry* e, std::function<void()> then) {
    // Without an entry `then` is never called. A caller whose next state depends on it must handle
    // that case itself, as setFrogImageAndAnim does.
    if (!s || !e) return;
    s->setTrackCompleteListener(e, [then](engine::skeleton::TrackEntry*) { then(); });
}

// The returned pointer may be null. A negative order draws the particles behind the parent's other
// children, a large one in front of them.
engine::ParticleSystem* addParticle(engine::Node* parent, const char* file, const engine::Vec2& at, int order) {
    engine::ParticleSystem* p = engine::ParticleSystem::create(file);
    if (!p) return nullptr;
    p->setPosition(at);
    parent->addChild(p, order);
    return p;
}

}  // namespace

// All looks hang under m_pFrog at offsets from its centre, so the motion code moves just this one
// node. The front layer must exist before this runs, and the cannon layer too if the frog is to
// start on it.
void GameScene::initFrog() {
    m_pFrog = engine::Node::create();
    m_pFrog->setPosition(m_pCannonLayer ? m_pCannonLayer->getPosition() : engine::Vec2::ZERO);
    m_pFrontLayer->addChild(m_pFrog, 3);

    // Draw order inside the container: the ring, the bubble and the slow balloon at 2 lie behind
    // the frog at 3, and the transformation flash at 4 covers it.
    m_pFrogAnim = makeLook(m_pFrog, "frog", 0.3f, 3, true);
    if (!m_pFrogAnim) return;

    // Magnet ring: 14 frames at 0.07 s, looping, back on its first frame after each pass.
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    cache->addSpriteFramesWithFile("sprite_anim/magnet_sprite_anim.plist");
    std::vector<engine::SpriteFrame*> frames;
    // The number is padded to two digits, so i = 7 asks for magnet_00007.png. Frames absent from
    // the cache are skipped and the ring runs with the rest; a full pass of 14 takes 0.98 s.
    for (int i = 0; i <= 13; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "magnet_000%.2d.png", i);
        if (engine::SpriteFrame* f = cache->getSpriteFrameByName(name)) frames.push_back(f);
    }
    // With no frames an empty sprite stands in, so the calls below and the later visibility
    // switches still have a node to work on.
    m_pMagnetSprite = frames.empty() ? engine::Sprite::create() : engine::Sprite::createWithSpriteFrame(frames.front());
    if (!frames.empty()) {
        engine::Animation* anim = engine::Animation::createWithSpriteFrames(frames, 0.07f, 1);
        anim->setRestoreOriginalFrame(true);
        m_pMagnetSprite->runAction(engine::RepeatForever::create(engine::Animate::create(anim)));
    }
    m_pMagnetSprite->setPosition(0.f, 0.f);
    m_pMagnetSprite->setVisible(false);
    m_pFrog->addChild(m_pMagnetSprite, 2);

    // The prince and his three exhausts share this layer, and switching the layer shows or hides
    // them together. That is why the skeleton inside is created visible while the layer starts
    // hidden.
    m_pPrinceLayer = engine::Node::create();
    m_pPrinceLayer->setPosition(0.f, 0.f);
    m_pPrinceLayer->setVisible(false);
    m_pFrog->addChild(m_pPrinceLayer, 3);
    m_pPrinceAnim = makeLook(m_pPrinceLayer, "prince", 0.3f, 0, true);
    addParticle(m_pPrinceLayer, "particle/chongci03.plist", engine::Vec2(0.f, -50.f), -1);
    addParticle(m_pPrinceLayer, "particle/chongci02.plist", engine::Vec2(0.f, -60.f), -1);
    addParticle(m_pPrinceLayer, "particle/chongci01.plist", engine::Vec2(0.f, -60.f), -1);

    m_pBlowBalloonAnim = makeLook(m_pFrog, "balloon", 1.f, 3, false);
    m_pSlowBalloonAnim = makeLook(m_pFrog, "qiqiu", 1.f, 2, false);
    // The balloon floats above the head: half the frog's height plus 88. A frog 100 high would put
    // it at y = 138 in the container.
    if (m_pSlowBalloonAnim) m_pSlowBalloonAnim->setPosition(0.f, getFrogSize().height / 2.f + 88.f);
    m_pBounceAnim = makeLook(m_pFrog, "bounce", 1.f, 3, false);
    m_pBubbleAnim = makeLook(m_pFrog, "bubble", 1.f, 2, false);

    // Every remembered position starts at the same point. checkIfGainItem and checkIfStandAtLadder
    // compare the present place with these values, so a stale one would look like a long path
    // flown in the first frame.
    const engine::Vec2 at = m_pFrog->getPosition();
    m_vTiltTarget = at;
    m_vJumpOrigin = at;
    m_vLastPosition = at;
    m_fLastLandingX = at.x;
    m_fLastLandingY = at.y;

    m_pTransformAnim = makeLook(m_pFrog, "bianshen", 1.f, 4, false);
}

// Needs a loaded m_pFrogAnim, as it is used here without a test.
void GameScene::showFrogStanding() {
    m_pFrogAnim->setVisible(true);
    // addAnimation queues behind whatever is on the track. Emptying the track first makes the
    // standing pose start at once.
    m_pFrogAnim->clearTracks();
    m_pFrogAnim->addAnimation(0, "jingzhizhuangtai_2", false, 0.f);
}

// Leaves the slow balloon and the magnet ring as they are, and does not bring the plain frog back.
// Callers show the frog themselves afterwards.
void GameScene::hideEffectLooks() {
    setShown(m_pBlowBalloonAnim, false);
    setShown(m_pBubbleAnim, false);
    setShown(m_pBounceAnim, false);
    setShown(m_pPrinceLayer, false);
}

// Knows two statuses, normal and unbeatable; other values change nothing. Returning to normal
// waits for the bubble to burst if one is on screen, otherwise the frog stands at once.
void GameScene::setFrogImageAndAnim(int frogStatus) {
    if (frogStatus == s_nFROG_STATUS_NORMAL) {
        if (!shown(m_pBubbleAnim)) {
            showFrogStanding();
            return;
        }
        engine::skeleton::TrackEntry* e = m_pBubbleAnim->setAnimation(0, "paopaoxiaoshi", false);
        // The bounce look is tested when the burst ends, not when it starts, so a jump effect that
        // began meanwhile keeps its look and the plain frog stays hidden.
        whenDone(m_pBubbleAnim, e, [this]() {
            m_pBubbleAnim->setVisible(false);
            if (!shown(m_pBounceAnim)) showFrogStanding();
        });
        // With no entry the listener above never fires, so the same ending is carried out
        // immediately.
        if (!e) {
            m_pBubbleAnim->setVisible(false);
            if (!shown(m_pBounceAnim)) showFrogStanding();
        }
    } else if (frogStatus == s_nFROG_STATUS_UNBEATABLE) {
        // Blinks ten times over the spell: 20 fades alternating 77 and 255.
        const float t = GameKernel::getInstance()->getUnbeatableTime();
        std::vector<engine::FiniteTimeAction*> fades;
        // Even steps fade to 77 and odd ones to 255. The last step is i = 19, so the blink ends
        // fully opaque. With t = 5 each fade lasts 0.25 s.
        for (int i = 0; i < 20; ++i) fades.push_back(engine::FadeTo::create(t / 20.f, i % 2 == 0 ? 77 : 255));
        if (engine::Sequence* blink = engine::Sequence::create(fades)) m_pFrog->runAction(blink);
        // While the bounce look is up the plain frog's track is left alone. Otherwise the hurt
        // animation plays first and the standing pose follows it from the queue.
        if (!shown(m_pBounceAnim)) {
            m_pFrogAnim->clearTracks();
            m_pFrogAnim->addAnimation(0, "qingwashoushang", false, 0.f);
            m_pFrogAnim->addAnimation(0, "jingzhizhuangtai_2", false, 0.f);
        }
        if (m_pBubbleAnim) {
            m_pBubbleAnim->setVisible(true);
            m_pBubbleAnim->clearTracks();
            m_pBubbleAnim->setAnimation(0, "zhengchangzhuangtai", false);
        }
    }
}

// Starts the effect of a pickup: tells ItemManager, then swaps the looks to match. In super mode
// the call does nothing at all, so neither the effect nor the look changes.
void GameScene::removeItemWithEffect(ItemType type) {
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager* im = ItemManager::getInstance();
    if (kernel->getIsOnsuperMode()) return;
    switch (type) {
        case ITEM_BLOW:
            // A running rush wins over the balloon, and the item then has no effect here.
            if (im->getIsRushing()) break;
            im->setIsBlowing(true);
            im->startBlowingEffect();
            // The rocket motion adds its steps to m_vJumpOrigin, so the origin must be the frog's
            // present place. An old origin would make the frog jump back to where its last arc
            // began.
            m_vJumpOrigin = m_pFrog->getPosition();
            m_pFrogAnim->setVisible(false);
            setShown(m_pBubbleAnim, false);
            setShown(m_pBounceAnim, false);
            setShown(m_pPrinceLayer, false);
            if (m_pBlowBalloonAnim) {
                m_pBlowBalloonAnim->setVisible(true);
                // Inflates once, then the listener switches to the looping flight animation, which
                // runs until another animation or a hidden look ends it.
                engine::skeleton::TrackEntry* e = m_pBlowBalloonAnim->setAnimation(0, "balloon_1", false);
                whenDone(m_pBlowBalloonAnim, e, [this]() { m_pBlowBalloonAnim->setAnimation(0, "balloon_2", true); });
            }
            break;
        case ITEM_RECOVERY:
            kernel->lifeChange(ItemManager::s_nRECOVERY_VALUE);
            // 4.4 s in total, longer than the 2.8 s that useItemEffect gives a stocked recovery
            // item.
            addRecoveryParticle(2.8f + 1.6f);
            break;
        case ITEM_JUMP:
            m_pFrogAnim->setVisible(false);
            setShown(m_pPrinceLayer, false);
            setShown(m_pBlowBalloonAnim, false);
            setShown(m_pBubbleAnim, false);
            if (m_pBounceAnim) {
                // Plays the step-off first and queues the resting pose behind it.
                // playStepAndJumpAnim repeats the same pair at later landings.
                m_pBounceAnim->setVisible(true);
                m_pBounceAnim->clearTracks();
                m_pBounceAnim->addAnimation(0, "tantiaocaitaijie", false, 0.f);
                m_pBounceAnim->addAnimation(0, "tantiaojingzhizhuangtai", false, 0.f);
            }
            im->startJumpEffect();
            break;
        case ITEM_MAGNET:
            im->startMagnetEffect();
            setShown(m_pMagnetSprite, true);
            break;
        case ITEM_SLOW:
            // A second slow item while the balloon is visible does not restart its animation, but
            // startSlowEffect below is still called.
            if (m_pSlowBalloonAnim && !m_pSlowBalloonAnim->isVisible()) {
                m_pSlowBalloonAnim->clearTracks();
                m_pSlowBalloonAnim->setVisible(true);
                m_pSlowBalloonAnim->setAnimation(0, "zhengchang", true);
            }
            im->startSlowEffect();
            break;
        case ITEM_UNBEATABLE:
            // Ignored while another effect is reported as running, bubble included.
            if (!im->getIsInEffect()) {
                im->startUnbeatableEffect();
                if (m_pBubbleAnim) {
                    m_pBubbleAnim->setVisible(true);
                    m_pBubbleAnim->setAnimation(0, "zhengchangzhuangtai", false);
                }
            }
            break;
        default:
            break;
    }
}

// The particles hang on the frog and follow it. They remove themselves after `seconds`, so no
// pointer is kept and several can overlap.
void GameScene::addRecoveryParticle(float seconds) {
    engine::ParticleSystem* p = addParticle(m_pFrog, "particle/items/huifutexiao01.plist", engine::Vec2(0.f, -10.f), 100);
    if (p) p->runAction(engine::Sequence::create(engine::DelayTime::create(seconds), engine::RemoveSelf::create()));
}

// Ends one item effect: repairs the motion values for that type, then returns to the plain frog.
// Does nothing while super mode is still on, so that mode must be switched off before a call with
// fromSuperMode set.
void GameScene::resetSceneNormalStatus(ItemType type, bool fromSuperMode) {
    GameKernel* kernel = GameKernel::getInstance();
    if (kernel->getIsOnsuperMode()) return;
    MusicManager* music = MusicManager::getInstance();
    // Present vertical speed of the arc, computed as updateCharacterYPosition does it. Start speed
    // 10, deceleration 4 and 2 s give 2, still rising; after 3 s it is -2, falling.
    const double speedNow =
        static_cast<double>(m_fStartSpeed) - static_cast<double>(kernel->getUpAcceleration()) * m_fJumpTime;
    switch (type) {
        case ITEM_BLOW:
            // The rocket motion keeps adding to m_fJumpTime. Left standing, those seconds would
            // count as deceleration in the next ballistic step and could end the climb at once.
            m_fJumpTime = 0.f;
            m_fLastOffset = 0.f;
            music->stopRushEffect();
            music->stopSuperModeEffect();
            break;
        case ITEM_JUMP:
            setShown(m_pBounceAnim, false);
            // Keep the arc already flown: the speed it has now becomes the new start speed.
            if (speedNow > 0.0) {
                // Speed, time, offset and origin must change together. With start speed 8,
                // deceleration 4 and 1 s flown, the new arc starts at speed 4 from the present
                // place, so the frog neither jumps nor slows. A falling frog keeps its old values.
                m_fStartSpeed = static_cast<float>(speedNow);
                m_fJumpTime = 0.f;
                m_fLastOffset = 0.f;
                m_vJumpOrigin = m_pFrog->getPosition();
            }
            break;
        case ITEM_SLOW:
            setShown(m_pSlowBalloonAnim, false);
            // The normal fall starts from here.
            if (speedNow < 0.0) {
                // The fall distance is computed from the whole fall time, not step by step. If the
                // down acceleration changes with the effect, an unreset time would shift the frog
                // suddenly by the difference over all the seconds already fallen.
                m_fJumpTime = 0.f;
                m_fLastOffset = 0.f;
                m_fStartSpeed = 0.f;
                m_vJumpOrigin = m_pFrog->getPosition();
            }
            music->stopBalloonEffect();
            break;
        case ITEM_UNBEATABLE:
            if (m_pBubbleAnim) {
                engine::skeleton::TrackEntry* e = m_pBubbleAnim->setAnimation(0, "paopaoxiaoshi", false);
                whenDone(m_pBubbleAnim, e, [this]() { m_pBubbleAnim->setVisible(false); });
            }
            break;
        case ITEM_MAGNET:
            setShown(m_pMagnetSprite, false);
            break;
        default:
            break;
    }

    hideEffectLooks();
    m_pFrogAnim->setVisible(true);
    m_pFrogAnim->setAnimation(0, "jingzhizhuangtai_2", false);

    if (fromSuperMode) {
        // The frog fades in within 0.09 s under the flash, which is drawn above it and hides
        // itself once played.
        m_pFrogAnim->setOpacity(0);
        m_pFrogAnim->runAction(engine::FadeTo::create(0.09f, 255));
        if (m_pTransformAnim) {
            m_pTransformAnim->clearTracks();
            m_pTransformAnim->setVisible(true);
            engine::skeleton::TrackEntry* e = m_pTransformAnim->setAnimation(0, "bianshen", false);
            whenDone(m_pTransformAnim, e, [this]() { m_pTransformAnim->setVisible(false); });
        }
    }
}

// Plays the closing animation of a look that is on screen. The look changes when that animation
// ends; types without a closing animation are ignored.
void GameScene::playDisappearAnim(ItemType type) {
    switch (type) {
        case ITEM_SLOW:
            if (shown(m_pSlowBalloonAnim)) {
                engine::skeleton::TrackEntry* e = m_pSlowBalloonAnim->setAnimation(0, "qiqiuxiaoshi", false);
                whenDone(m_pSlowBalloonAnim, e, [this]() { m_pSlowBalloonAnim->setVisible(false); });
            }
            break;
        case ITEM_JUMP:
            if (shown(m_pBounceAnim)) {
                m_pBounceAnim->clearTracks();
                engine::skeleton::TrackEntry* e = m_pBounceAnim->setAnimation(0, "tantiaoxiaoshi", false);
                // Until the animation has ended the plain frog stays hidden. If it is cut short
                // this listener does not run, and resetSceneNormalStatus is what brings the frog
                // back.
                whenDone(m_pBounceAnim, e, [this]() {
                    hideEffectLooks();
                    m_pFrogAnim->setVisible(true);
                });
            }
            break;
        case ITEM_BLOW:
            if (shown(m_pBlowBalloonAnim)) {
                m_pBlowBalloonAnim->clearTracks();
                engine::skeleton::TrackEntry* e = m_pBlowBalloonAnim->setAnimation(0, "balloon_3", false);
                whenDone(m_pBlowBalloonAnim, e, [this]() {
                    hideEffectLooks();
                    m_pFrogAnim->setVisible(true);
                });
            }
            break;
        default:
            break;
    }
}

// Hides the exhausts without removing them, so useItemEffect can show the same two again on the
// next rush.
void GameScene::stopRushingParticle() {
    setShown(m_pRushParticle, false);
    setShown(m_pRushParticle2, false);
}

// Uses an item from the player's stock. The stock is reduced only after the conditions have
// passed, so a refused tap costs nothing.
void GameScene::useItemEffect(int id) {
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager* im = ItemManager::getInstance();
    if (id == s_nID_RUSH) {
        if (kernel->getRushItemNumber() > 0 && !im->getIsInEffect() && !kernel->getIsOnsuperMode() &&
            !im->getIsRushing()) {
            m_vJumpOrigin = m_pFrog->getPosition();
            im->startUserItemClickedRushEffect();
            kernel->useARushItem();
            // Created on the first rush and kept afterwards. Later rushes only switch their
            // visibility.
            if (!m_pRushParticle && !m_pRushParticle2) {
                m_pRushParticle = addParticle(m_pFrog, "particle/qwchongci02.plist", engine::Vec2(0.f, -40.f), -1);
                m_pRushParticle2 = addParticle(m_pFrog, "particle/qwchongci01.plist", engine::Vec2(0.f, -40.f), -1);
            }
            setShown(m_pRushParticle, true);
            setShown(m_pRushParticle2, true);
        }
    } else if (id == s_nID_UNBEATABLE) {
        if (kernel->getUnbeatableItemNumber() > 0 && !im->getIsInEffect() && !im->getIsRushing() &&
            !kernel->getIsOnsuperMode()) {
            im->startUnbeatableEffect();
            // Set here directly because the rush and unbeatable branches both ask getIsInEffect
            // before they spend an item.
            im->setIsInEffect(true);
            kernel->useAnUnBeatableItem();
            if (m_pBubbleAnim) {
                m_pBubbleAnim->setVisible(true);
                m_pBubbleAnim->setAnimation(0, "zhengchangzhuangtai", false);
            }
        }
    } else if (id == s_nID_RECOVERY) {
        // Needs only stock: unlike the other two, recovery may be used during a rush, an effect or
        // super mode.
        if (kernel->getBloodItemNumber() > 0) {
            kernel->lifeChange(1);
            kernel->useABloodItem();
            addRecoveryParticle(2.8f);
        }
    }
}
