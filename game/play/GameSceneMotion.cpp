// The frog's motion: tilt steering with wrap-around, ballistic rises and
// falls, constant-speed rocket phases, the camera rule, landings on the seven
// ladder kinds and the moving ladders.
#include "engine/scene/Node.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/MusicManager.h"

namespace {
// Both the frog's wrap-around and the turning points of moving ladders are measured against this
// width.
constexpr float kDesignWidth = 640.f;
// Tilt samples arrive every 0.05 s; the velocity spreads one sample's way over that time.
constexpr float kTiltInterval = 0.05f;

// Both ends count: centre 100 with half width 50 accepts 50 and 150.
bool withinSpan(float v, float centre, float halfWidth) { return v >= centre - halfWidth && v <= centre + halfWidth; }
}  // namespace

// Only records where the tilt wants the frog to be; updateCharacterXPosition does the moving. A
// sample of 0.3 at x = 320 gives the target 350.
void GameScene::onAccelerate(engine::Acceleration* sample, engine::Event*) {
    if (!sample || !m_pFrog) return;
    const engine::Vec2 pos = m_pFrog->getPosition();
    m_vTiltTarget = engine::Vec2(static_cast<float>(static_cast<double>(pos.x) + sample->x * 100.0), pos.y);
    m_bHasNewTilt = true;
}

// Turns the latest tilt target into a sideways step and stores the result in m_vJumpOrigin.x.
// Outside the cannon the node itself moves when the vertical update next places it.
void GameScene::updateCharacterXPosition(float dt) {
    const engine::Vec2 pos = m_pFrog->getPosition();
    if (m_bHasNewTilt) {
        // This is a distance per frame, not per second. A target 30 away with dt = 1/60 gives 10
        // per call, so three calls cover it. The step stays in force until a new sample replaces
        // it or the target is hit exactly.
        m_vTiltVelocity = (m_vTiltTarget - pos) * (dt / kTiltInterval);
        m_bHasNewTilt = false;
    }
    engine::Vec2 p = pos + m_vTiltVelocity;
    if (p == m_vTiltTarget) m_vTiltVelocity = engine::Vec2::ZERO;

    // Out on one side, back in on the other.
    const float w = getFrogSize().width;
    // With w = 80 the frog leaves at x >= 620 and returns at 40, or leaves at x <= 20 and returns
    // at 600. Both return points lie inside the limits, so it does not wrap back in the next
    // frame.
    if (p.x >= kDesignWidth - w / 4.f)
        p.x = w / 2.f;
    else if (p.x <= w / 4.f)
        p.x = kDesignWidth - w / 2.f;
    // The vertical updates take x from the origin, so the steering would be lost without this
    // line.
    m_vJumpOrigin.x = p.x;

    // In the cannon, frog and cannon move as one, and y comes from the cannon so they cannot drift
    // apart.
    if (m_bIsInCannon && m_pCannonLayer) {
        const engine::Vec2 at(p.x, m_pCannonLayer->getPosition().y);
        m_pFrog->setPosition(at);
        m_pCannonLayer->setPosition(at);
        m_vJumpOrigin = at;
    }
}

// Starts a new arc from the present place. The four values belong together: an old time or offset
// with a new origin would place the frog wrongly in the next frame.
void GameScene::frogStepAndJump(float speed) {
    m_vJumpOrigin = m_pFrog->getPosition();
    m_fStartSpeed = speed;
    m_fJumpTime = 0.f;
    m_fLastOffset = 0.f;
}

// Places the frog from a formula for the whole arc, origin plus offset at time t, instead of
// summing speeds. The factor 100 turns the formula's lengths into scene units: u = 10, a = 20, t =
// 0.25 gives 100 * (2.5 - 0.625) = 187.5.
void GameScene::updateCharacterYPosition(float dt) {
    GameKernel* kernel = GameKernel::getInstance();
    const engine::Vec2 pos = m_pFrog->getPosition();

    // The frog stays below this line for many frames; m_bIsFrogDown makes the fall cost one life
    // rather than one per frame. The cannon comes up only if blood is left after that loss.
    if (pos.y < s_fFALL_OUT_Y) {
        if (!m_bIsFrogDown) {
            kernel->lifeChange(-1);
            ItemManager::getInstance()->stopEffect();
            m_bIsFrogDown = true;
            if (kernel->getPlayerBlood() > 0) riseUpCannonToBoostFrog();
        }
        return;
    }

    const double t = m_fJumpTime;
    const double u = m_fStartSpeed;
    const double a = kernel->getUpAcceleration();
    const double g = kernel->getDownAcceleration();

    // Positive speed means rising. At exactly zero the fall branch takes over.
    if (u - a * t > 0.0) {
        const double c = 100.0 * (u * t - 0.5 * (a * t) * t);
        // c is the offset since the arc began, d the part added in this frame. Placing the frog
        // needs the first; scrolling, scoring and the hit tests need the second.
        const double d = c - static_cast<double>(m_fLastOffset);
        m_fLastOffset = static_cast<float>(c);
        const float climb = static_cast<float>(d);
        // Above the scroll line the frog keeps its height and the world moves down by the same
        // climb. Below it the frog itself moves.
        if (pos.y > getScrollLineY()) {
            moveDownView(climb);
            kernel->dealWithHeightAndScore(climb);
            m_pFrog->setPosition(m_vJumpOrigin.x, pos.y);
        } else {
            m_pFrog->setPosition(m_vJumpOrigin + engine::Vec2(0.f, static_cast<float>(c)));
        }
        m_fJumpTime += dt;
        if (m_bCountHeightWhileRising) kernel->dealWithHeightAndScore(climb);

        checkIfGainItem(climb);
        checkIfGoThroughBoostLadder(climb);

        // Time has already advanced, so this asks whether the next frame would still rise. If not,
        // the fall starts from the apex with time and speed at zero. The last landing point is set
        // there too, so that only ladders below the apex can be landed on.
        if (static_cast<double>(m_fStartSpeed) - a * static_cast<double>(m_fJumpTime) <= 0.0) {
            const engine::Vec2 apex = m_pFrog->getPosition();
            m_fJumpTime = 0.f;
            m_fStartSpeed = 0.f;
            m_vJumpOrigin = apex;
            m_fLastLandingY = apex.y;
            m_fLastLandingX = apex.x;
            m_fLastOffset = 0.f;
            if (kernel->getIfHasJustBeenShot()) kernel->setIfHasJustBeenShot(false);
        }
    } else {
        m_bCountHeightWhileRising = false;
        // Fall distance since the apex: g = 20 and t = 0.5 give -250. It is measured from the
        // origin, so frame length does not change the path.
        const double c = 100.0 * (0.5 * (-g * t) * t);
        m_fLastOffset = static_cast<float>(c);
        m_pFrog->setPosition(m_vJumpOrigin + engine::Vec2(0.f, static_cast<float>(c)));
        m_fJumpTime += dt;
        checkIfGainItem(0.f);
        // Ladders are not tested once the frog is below the screen's lower edge.
        if (m_pFrog->getPosition().y >= 0.f) checkIfStandAtLadder();
    }
}

// Moves at constant speed, without deceleration: m_fStartSpeed 15 and dt 0.02 give 30 units. It
// has no end of its own; resetSceneNormalStatus restores the values that the ballistic motion
// needs.
void GameScene::updateCharacterYPositionWhenOnRocket(float dt) {
    GameKernel* kernel = GameKernel::getInstance();
    ItemManager* items = ItemManager::getInstance();
    const float d = dt * m_fStartSpeed * 100.f;
    const engine::Vec2 pos = m_pFrog->getPosition();
    if (pos.y > getScrollLineY()) {
        moveDownView(d);
        kernel->dealWithHeightAndScore(d);
        m_pFrog->setPosition(m_vJumpOrigin.x, pos.y);
    } else {
        // d is one frame's step, not the offset of a whole arc, so the origin must follow the frog
        // each time.
        m_pFrog->setPosition(m_vJumpOrigin + engine::Vec2(0.f, d));
        m_vJumpOrigin = m_pFrog->getPosition();
    }
    // Only a rush reports its distance to ItemManager; a balloon flight does not.
    if (items->getIsRushing()) items->addHeight(d);
    checkIfGainItem(d);
    m_fJumpTime += dt;
}

// Tests whether the frog crossed a ladder's top since the last falling frame. Comparing two
// heights instead of asking for an overlap catches a fast fall that passes a thin ladder between
// frames.
void GameScene::checkIfStandAtLadder() {
    GameKernel* kernel = GameKernel::getInstance();
    LadderManager* lm = LadderManager::getInstance();
    MusicManager* music = MusicManager::getInstance();
    // A copy: the loop reports changes to LadderManager by index while `l` keeps the values from
    // before this landing.
    const std::vector<Ladder> ladders = lm->getLadders();
    const engine::Size box = getFrogSize();
    const float w = box.width;
    const float h = box.height;
    const engine::Vec2 pos = m_pFrog->getPosition();
    const float x = pos.x;
    const float y = pos.y;

    for (int i = static_cast<int>(ladders.size()) - 1; i >= 0; --i) {
        const Ladder& l = ladders[static_cast<size_t>(i)];
        const float half = l.width / 2.f;
        // Either lower edge of the frog counts, at its present or its previous x, so a sideways
        // move during the fall does not slip past the ladder.
        const bool across = withinSpan(x - w / 2.f, l.x, half) || withinSpan(x + w / 2.f, l.x, half) ||
                            withinSpan(m_fLastLandingX - w / 2.f, l.x, half) ||
                            withinSpan(m_fLastLandingX + w / 2.f, l.x, half);
        if (!across) continue;
        // The landing line lies above the ladder's surface by 10/35 of the frog's height. A ladder
        // at y = 300, height 20, with a frog 70 high gives 300 + 10 + 20 = 330; the frog must have
        // been above 330 and now be at or below it.
        const float top = l.y + l.height / 2.f + h * 10.f / 35.f;
        if (!(m_fLastLandingY > top && y <= top)) continue;

        // A spring answers with its own, different launch, so the ladder's normal step is skipped.
        // A thorn returns false and the ladder still throws the frog up.
        if (l.hasItem && chechIfActivateStandItemEffect(i)) {
            kernel->setHasUsedJump(false);
            continue;
        }

        // During the bounce look playStepAndJumpAnim has its own sound, so the ladder's sound is
        // left out.
        const bool bouncing = m_pBounceAnim && m_pBounceAnim->isVisible();
        auto step = [&](const char* sound, LadderType shown) {
            frogStepAndJump(kernel->getJumpSpeed());
            playStepAndJumpAnim(l.skeleton, shown);
            if (sound && !bouncing) music->play(sound, false);
        };
        switch (l.type) {
            case LADDER_NORMAL:
                step("music/ladder_effect1.mp3", LADDER_NORMAL);
                break;
            case LADDER_BOOST:
                step("music/ladder_effect2.mp3", LADDER_BOOST);
                break;
            case LADDER_MOVE:
                step("music/ladder_effect1.mp3", LADDER_NORMAL);
                break;
            case LADDER_TWINKLING:
                // The ladder carries the frog only while opaque enough. Below the threshold the
                // frog falls through.
                if (l.node && static_cast<int>(l.node->getOpacity()) >= static_cast<int>(LadderManager::s_fDISAPPEAR_OPACITY))
                    step("music/ladder_effect1.mp3", LADDER_TWINKLING);
                break;
            case LADDER_BROKEN:
                // Works once: the flag set here lets the frog fall through on a later landing.
                if (l.hasStanded == 0.f) {
                    step("music/ladder_effect2.mp3", LADDER_BROKEN);
                    lm->setHasStanded(i);
                }
                break;
            case LADDER_FAKE:
                if (l.hasStanded == 0.f) {
                    // Breaks without a jump, so the frog's fall goes on undisturbed.
                    playStepAndJumpAnim(l.skeleton, LADDER_FAKE);
                    lm->setHasStanded(i);
                    if (!bouncing) music->play("music/ladder_fake.mp3", false);
                }
                break;
            case LADDER_SINK: {
                // Each landing lowers the ladder by a fixed distance. Node and record change
                // together, because the next landing test reads the record.
                engine::Vec2 at = l.node ? l.node->getPosition() : engine::Vec2(l.x, l.y);
                at.y -= LadderManager::s_fSINK_DISTANCE;
                if (l.node) l.node->setPosition(at);
                lm->updateLadderPosition(at.x, at.y, i);
                frogStepAndJump(kernel->getJumpSpeed());
                playStepAndJumpAnim(l.skeleton, LADDER_SINK);
                music->play("music/ladder_effect1.mp3", false);
                break;
            }
            default:
                frogStepAndJump(kernel->getJumpSpeed());
                playStepAndJumpAnim(l.skeleton, LADDER_TWINKLING);
                break;
        }
        // A fake ladder gives no foothold, so it does not make the jump available again.
        if (l.type != LADDER_FAKE) kernel->setHasUsedJump(false);
    }
    // Stored after the loop, so that every ladder is tested against the same stretch of fall.
    m_fLastLandingY = y;
    m_fLastLandingX = x;
}

// Animates the frog look on screen and the ladder. Once a closing animation has played, it does
// nothing, so a vanishing look is not overwritten.
void GameScene::playStepAndJumpAnim(engine::SkeletonAnimation* ladderAnim, LadderType kind) {
    ItemManager* items = ItemManager::getInstance();
    if (items->getHasPlayedDisappearAnim()) return;

    if (GameKernel::getInstance()->getHasUsedJump()) {
        m_pFrogAnim->clearTracks();
        m_pFrogAnim->addAnimation(0, "caitaijie", false, 0.f);
        m_pFrogAnim->addAnimation(0, "jingzhizhuangtai_2", false, 0.f);
    } else if (m_pFrogAnim->isVisible()) {
        m_pFrogAnim->clearTracks();
        m_pFrogAnim->addAnimation(0, "caitaijie", false, 0.f);
        m_pFrogAnim->addAnimation(0, "jingzhizhuangtai_2", false, 0.f);
    } else if (m_pBounceAnim && m_pBounceAnim->isVisible() && items->getIsJumpHigh()) {
        m_pBounceAnim->clearTracks();
        m_pBounceAnim->addAnimation(0, "tantiaocaitaijie", false, 0.f);
        m_pBounceAnim->addAnimation(0, "tantiaojingzhizhuangtai", false, 0.f);
        MusicManager::getInstance()->play("music/game_scene_jump_item.mp3", false);
    }

    if (!ladderAnim) return;
    // Twinkling and unknown kinds leave this null: the frog animates, the ladder does not.
    const char* name = nullptr;
    switch (kind) {
        case LADDER_NORMAL:
        case LADDER_MOVE:
            name = "common";
            break;
        case LADDER_BOOST:
            name = "zhutuitaijie";
            break;
        case LADDER_BROKEN:
            name = "yicixingtaijie";
            break;
        case LADDER_FAKE:
            name = "duanleitaijie";
            break;
        case LADDER_SINK:
            name = "xiazhuitaijie";
            break;
        default:
            break;
    }
    if (name) ladderAnim->setAnimation(0, name, false);
}

// Items hold no ladder index, so they are matched by order: walking both lists from the end, the
// next ladder with hasItem owns the next item that is not a bomb. Both lists must keep the same
// order for this to hold.
void GameScene::updateMoveLadderPosition(float dt) {
    LadderManager* lm = LadderManager::getInstance();
    ItemManager* im = ItemManager::getInstance();
    const std::vector<Ladder> ladders = lm->getLadders();
    const std::vector<Item> items = im->getItems();

    // Bombs fall freely and are never attached to a ladder; the cursor skips them.
    int cursor = static_cast<int>(items.size()) - 1;
    auto skipBombs = [&]() {
        while (cursor > 0 && items[static_cast<size_t>(cursor)].type == ITEM_BOMB) --cursor;
    };
    if (items.size() > 1) skipBombs();

    const float stepX = LadderManager::s_fMOVE_LADDER_SPEED * dt;
    for (int i = static_cast<int>(ladders.size()) - 1; i >= 0; --i) {
        const Ladder& l = ladders[static_cast<size_t>(i)];
        if (l.type == LADDER_MOVE) {
            const float half = l.width / 2.f;
            float nx;
            if (!l.isMovingLeftWard) {
                // A ladder 120 wide turns once x exceeds 580 and takes its first step back in the
                // same frame. The flag goes to the manager because `l` is a copy.
                if (l.x > kDesignWidth - half) {
                    lm->setIsMovingLeftWard(true, i);
                    nx = l.x - stepX;
                } else {
                    nx = l.x + stepX;
                }
            } else {
                if (l.x < half) {
                    lm->setIsMovingLeftWard(false, i);
                    nx = l.x + stepX;
                } else {
                    nx = l.x - stepX;
                }
            }
            if (l.node) l.node->setPosition(nx, l.y);
            lm->updateLadderPosition(nx, l.y, i);
            // The item moves by the same distance as its ladder. The type is tested again because
            // the cursor can come to rest on a bomb at index 0.
            if (l.hasItem && cursor >= 0 && items[static_cast<size_t>(cursor)].type != ITEM_BOMB) {
                const Item& it = items[static_cast<size_t>(cursor)];
                const float ix = it.x + (nx - l.x);
                if (it.node) it.node->setPosition(ix, it.y);
                im->updateItemPosition(ix, it.y, cursor);
            }
        }
        if (l.hasItem) {
            // Must run for ladders that stand still too, or the following ladders would be matched
            // with the wrong items.
            if (cursor > 0) --cursor;
            skipBombs();
        }
    }
}
