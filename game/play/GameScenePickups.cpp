// The scene's side of the play field: nodes of new ladders, items, crystals
// and monsters go into the layers; every frame the frog's path since the last
// frame is tested against them; springs and thorns answer landings; the magnet
// pulls crystals.
#include <cmath>
#include <cstdio>

#include "engine/actions/Actions.h"
#include "engine/media/Animation.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/ui/ImageView.h"
#include "game/content/ItemFactory.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderFactory.h"
#include "game/content/LadderManager.h"
#include "game/content/LadderRandom.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/MusicManager.h"
#include "game/screens/VisibleRect.h"

namespace {

// The edges are already widened by half the frog's size, so a hit test needs only the frog's
// centre point.
struct HitBox {
    float xL, xR, yTop, yBot;
};

// Touching an edge exactly is not inside.
bool strictlyInside(float v, float lo, float hi) { return v > lo && v < hi; }

// Where a record is now. A falling bomb moves by its own action, so its node
// is ahead of its record between two scrolls; the node is the truth.
engine::Vec2 placeOf(const Item& it) { return it.node ? it.node->getPosition() : engine::Vec2(it.x, it.y); }

// An item 40 wide and a frog 60 wide give edges 20 + 30 = 50 to each side of the item's centre.
// The centre comes from placeOf, so a falling bomb is tested where it is drawn.
HitBox boxAround(const Item& it, float w, float h) {
    const engine::Vec2 c = placeOf(it);
    return HitBox{c.x - (it.width / 2.f + w / 2.f), c.x + (it.width / 2.f + w / 2.f), c.y + (it.height / 2.f + h / 2.f),
                  c.y - (it.height / 2.f + h / 2.f)};
}

// The index of `it` in the manager's current list: the scene's own answers
// (a taken pickup clears the other pickups) can shift the list under a copy.
int currentIndex(const std::vector<Item>& now, const Item& it, int hint) {
    // The usual case: nothing has shifted and the old index still fits. Node and type must both
    // match before it is accepted.
    if (hint >= 0 && static_cast<size_t>(hint) < now.size() && now[static_cast<size_t>(hint)].node == it.node &&
        now[static_cast<size_t>(hint)].type == it.type)
        return hint;
    // Without a node there is nothing to recognise the entry by, so it counts as gone.
    if (!it.node) return -1;
    for (size_t k = 0; k < now.size(); ++k)
        if (now[k].node == it.node) return static_cast<int>(k);
    return -1;
}

}  // namespace

// ---- the managers' announcements ----

void GameScene::generateALadderInScene() {
    // The factory may return null, in which case nothing is added.
    engine::Node* node = LadderFactory::getInstance()->createLadderByManager();
    if (node) m_pLadderLayer->addChild(node, s_nORDER_LADDER);
}

void GameScene::generateAItemInScene(bool isGold) {
    ItemFactory* factory = ItemFactory::getInstance();
    // Monsters come this way too: they live in the same manager list as the crystals and are drawn
    // in the same layer.
    if (isGold) {
        engine::Node* node = factory->createGoldByManager();
        if (node) m_pFrontLayer->addChild(node, 2);
        return;
    }
    engine::Node* node = factory->createItemByManager();
    if (!node) return;
    // A skeleton node is taken for a spring, so this test must come before the switch on the type.
    if (dynamic_cast<engine::SkeletonAnimation*>(node)) {
        m_pLadderLayer->addChild(node, 0);  // the spring stands behind its ladder
        return;
    }
    switch (factory->getCurrentCreatedType()) {
        case ITEM_THORN:
            m_pLadderLayer->addChild(node, 0);
            break;
        // The bomb brings a danger sign, drawn above it, and the warning sound.
        case ITEM_BOMB: {
            m_pFrontLayer->addChild(node, 2);
            engine::Node* sign = factory->createADangerSignal();
            if (sign) m_pFrontLayer->addChild(sign, 3);
            MusicManager::getInstance()->play("music/game_scene_warning.mp3", false);
            break;
        }
        default:
            m_pFrontLayer->addChild(node, 2);
            break;
    }
}

void GameScene::removeLadderInScene(engine::Node* node) {
    if (node) node->removeFromParent();
}

void GameScene::removeItemInScene(engine::Node* node) {
    if (node) node->removeFromParent();
}

void GameScene::playItemAnim(engine::Node* node) {
    // Nodes that are not skeletons, null included, are ignored. For a spring this does more than
    // animate: it also launches the frog on a new arc at the bounce speed.
    auto* spring = dynamic_cast<engine::SkeletonAnimation*>(node);
    if (!spring) return;
    spring->setAnimation(0, "tanhuangtaijie", false);
    frogStepAndJump(s_fBOUNCE_SPEED);
    MusicManager::getInstance()->play("music/game_scene_jump_item.mp3", false);
}

void GameScene::pauseAllBomb(bool pause) {
    for (const Item& it : ItemManager::getInstance()->getItems()) {
        // Bombs fall by an action on their own node, so a pause of the scene's updates would not
        // be enough to stop them.
        if (it.type != ITEM_BOMB || !it.node) continue;
        if (pause)
            it.node->pauseActions();
        else
            it.node->resumeActions();
    }
}

// ---- hit tests ----

void GameScene::checkIfGainItem(float dy) {
    // Tests the frog's path from m_vLastPosition to its present place against all pickups,
    // crystals and monsters. dy is the climb of this frame, or 0 while falling. The managers drop
    // the records; this method chooses sounds and answers.
    ItemManager* im = ItemManager::getInstance();
    MusicManager* music = MusicManager::getInstance();
    GameKernel* kernel = GameKernel::getInstance();
    const engine::Size frog = getFrogSize();
    const float w = frog.width;
    const float h = frog.height;
    const engine::Vec2 pos = m_pFrog->getPosition();
    const float x = pos.x, y = pos.y;
    const float px = m_vLastPosition.x, py = m_vLastPosition.y;

    // The frog's centre crossed the top edge since the last frame. With the top at 500, a move
    // from 505 to 490 hits. The previous x decides, as that is where the crossing began.
    auto fromAbove = [&](const HitBox& b) { return strictlyInside(px, b.xL, b.xR) && y < b.yTop && py > b.yTop; };
    // Looks ahead by this frame's climb, because above the scroll line the frog's own y does not
    // change. With dy = 0 the two conditions exclude each other, so a falling frog never hits this
    // way.
    auto fromBelow = [&](const HitBox& b) { return strictlyInside(x, b.xL, b.xR) && y < b.yBot && y + dy > b.yBot; };
    // The side tests ask for a crossed vertical edge at the frog's previous height, so a quick
    // sideways step cannot pass over a narrow item.
    auto fromRight = [&](const HitBox& b) { return strictlyInside(py, b.yBot, b.yTop) && x < b.xR && px > b.xR; };
    auto fromLeft = [&](const HitBox& b) { return strictlyInside(py, b.yBot, b.yTop) && px < b.xL && x > b.xL; };
    auto overlap = [&](const HitBox& b) { return strictlyInside(x, b.xL, b.xR) && strictlyInside(y, b.yBot, b.yTop); };
    auto otherTouch = [&](const HitBox& b) { return fromBelow(b) || fromRight(b) || fromLeft(b) || overlap(b); };

    // Walks a copy from the end, while each entry is looked up again in the live list before it is
    // used.
    const std::vector<Item> items = im->getItems();
    for (int j = static_cast<int>(items.size()) - 1; j >= 0; --j) {
        // Taking a pickup drops the other pickups (and their nodes) from the
        // list; work only on entries that are still there.
        const int now = currentIndex(im->getItems(), items[static_cast<size_t>(j)], j);
        if (now < 0) continue;
        // Copied by value, since the type is still needed after destroyItem has changed the list.
        const Item it = im->getItems()[static_cast<size_t>(now)];
        // A bomb waiting for its warning is hidden and cannot be touched.
        if (it.type == ITEM_BOMB && (!it.node || !it.node->isVisible())) continue;
        const HitBox b = boxAround(it, w, h);
        bool taken = false;
        if (it.type == ITEM_SPRING) {
            // The spring's line lies lower than its box top by a fifth of its width: 10 for a
            // spring 50 wide. Only a fall through that line counts, not a touch from the side or
            // below.
            const float sTop = b.yTop - it.width / 5.f;
            taken = (strictlyInside(px + w, b.xL, b.xR) || strictlyInside(px - w, b.xL, b.xR)) && y < sTop && sTop < py;
        } else if (it.type == ITEM_THORN) {
            // A thorn acts only on a frog coming down on it; rising past or brushing it does
            // nothing.
            taken = fromAbove(b);
        } else {
            taken = fromAbove(b) || otherTouch(b);
        }
        if (!taken) continue;
        im->destroyItem(now);

        switch (it.type) {
            // No sound here: playItemAnim plays the spring's and chechIfActivateStandItemEffect
            // the thorn's.
            case ITEM_SPRING:
            case ITEM_THORN:
                break;
            case ITEM_MAGNET:
                music->play("music/game_scene_magnet_item.mp3", false);
                break;
            case ITEM_BOMB:
                music->play("music/game_scene_hurt.mp3", false);
                break;
            default:
                music->play("music/game_scene_gain_item.mp3", false);
                // These two sounds belong to the whole effect, and resetSceneNormalStatus stops
                // them when it ends.
                if (it.type == ITEM_BLOW) music->playRushEffect();
                if (it.type == ITEM_SLOW) music->playBalloonEffect();
                break;
        }
    }

    // Fetched after the pickups have been handled, so changes they made to this list are already
    // in the copy.
    const std::vector<Item> golds = im->getGolds();
    for (int g = static_cast<int>(golds.size()) - 1; g >= 0; --g) {
        const int now = currentIndex(im->getGolds(), golds[static_cast<size_t>(g)], g);
        if (now < 0) continue;
        const Item it = im->getGolds()[static_cast<size_t>(now)];
        const HitBox b = boxAround(it, w, h);
        const bool monster = it.type == ITEM_MONSTER;
        // Read before the manager drops the crystal: its node may die with it.
        const engine::Vec2 at = placeOf(it);
        if (fromAbove(b)) {
            // The second argument is false for a hit from above and true for any other touch; the
            // third is true for crystals and false for monsters.
            im->destroyGold(now, false, !monster);
            if (monster) {
                // Landing on a monster throws the frog up like a spring. A touch from another side
                // gives no such bounce.
                frogStepAndJump(s_fBOUNCE_SPEED);
                monsterAnswer(it);
            } else {
                crystalAnswer(at, kernel->getIsOnsuperMode());
            }
        } else if (otherTouch(b)) {
            if (!monster) {
                im->destroyGold(now, true, true);
                crystalAnswer(at, kernel->getIsOnsuperMode());
            } else if (kernel->getIsOnsuperMode() || im->getIsRushing() || im->getIsBlowing()) {
                im->destroyGold(now, true, false);
                monsterKnockAway(it);
            } else {
                im->destroyGold(now, true, false);
                monsterAnswer(it);
            }
        }
    }

    // Must come last: the tests above need the old value, and this becomes the start of the next
    // frame's path.
    m_vLastPosition = m_pFrog->getPosition();
}

// Takes a position instead of the record, as the crystal has already been dropped by now. The
// holder removes itself and the burst after 0.5 s.
void GameScene::crystalAnswer(const engine::Vec2& at, bool superMode) {
    engine::Node* holder = engine::Node::create();
    holder->setPosition(at);
    if (engine::ParticleSystem* burst = engine::ParticleSystem::create("particle/huikui01.plist")) {
        burst->setPosition(0.f, 0.f);
        holder->addChild(burst);
    }
    m_pFrontLayer->addChild(holder, -1);
    holder->runAction(engine::Sequence::create(engine::DelayTime::create(0.5f), engine::RemoveSelf::create()));

    // The HUD's crystal sparkles once.
    if (engine::ui::ImageView* crystalImage = m_playerInfoPanel.getCrystalImage()) {
        engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
        cache->addSpriteFramesWithFile("sprite_anim/player_ui_gold.plist");
        std::vector<engine::SpriteFrame*> frames;
        // Missing frames are skipped, and with none at all there is no sparkle. All six at 0.07 s
        // last 0.42 s, then the sprite removes itself.
        for (int i = 1; i <= 6; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "play_ui_gold_%d.png", i);
            if (engine::SpriteFrame* f = cache->getSpriteFrameByName(name)) frames.push_back(f);
        }
        if (!frames.empty()) {
            engine::Sprite* sparkle = engine::Sprite::createWithSpriteFrame(frames.front());
            sparkle->setPosition(VisibleRect::pointFromRateWithParent(crystalImage, 0.5f, 0.5f));
            crystalImage->addChild(sparkle);
            engine::Animation* anim = engine::Animation::createWithSpriteFrames(frames, 0.07f, 1);
            sparkle->runAction(engine::Sequence::create(engine::Animate::create(anim), engine::RemoveSelf::create()));
        }
    }

    // The kernel receives true outside super mode and false within it.
    GameKernel::getInstance()->gainAGold(!superMode);
    MusicManager::getInstance()->play("music/game_scene_gain_gold.mp3", false);
}

void GameScene::monsterAnswer(const Item& monster) {
    // The caller has already run destroyGold, so the skeleton must still be alive then. It plays
    // its animation and leaves the scene after 2 s.
    if (monster.skeleton) {
        monster.skeleton->clearTracks();
        monster.skeleton->setAnimation(0, "guaishou_3", false);
        monster.skeleton->runAction(
            engine::Sequence::create(engine::DelayTime::create(2.0f), engine::RemoveSelf::create()));
    }
    MusicManager::getInstance()->play("music/game_scene_monster_hit.mp3", false);
}

void GameScene::monsterKnockAway(const Item& monster) {
    const engine::Vec2 p = getARandomFlyPosition();
    if (monster.node) {
        // Two actions run side by side: the flight lasts 0.5 s, the endless spin makes one turn in
        // that time. RemoveSelf at the end of the flight finishes both.
        monster.node->runAction(engine::Sequence::create(
            engine::EaseSineInOut::create(engine::MoveTo::create(0.5f, p)), engine::RemoveSelf::create()));
        monster.node->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.5f, 360.f)));
    }
    if (monster.skeleton) {
        monster.skeleton->clearTracks();
        monster.skeleton->setAnimation(0, "guaishou_2", false);
    }
    MusicManager::getInstance()->play("music/game_scene_monster_hit.mp3", false);
}

// Picks one of eight places around the screen, clockwise from the top left. All three random
// numbers are drawn whichever side is chosen, so each call advances the generator equally.
engine::Vec2 GameScene::getARandomFlyPosition() {
    const uint32_t r = FieldRandom::next32() & 7u;
    const uint32_t a = FieldRandom::next32();
    const uint32_t b = FieldRandom::next32();
    // Distances lie 50 to 149 beyond the left edge. With a = 230 the remainder is 30, so left is
    // -80 and right is 720; b = 45 gives top 1145 and bottom -95.
    const float left = -50.f - static_cast<float>(a % 100u);
    const float right = 690.f + static_cast<float>(a % 100u);
    const float across = static_cast<float>(a % 640u);
    const float top = 1100.f + static_cast<float>(b % 100u);
    const float bottom = -50.f - static_cast<float>(b % 100u);
    const float middle = static_cast<float>(b % 960u);
    switch (r) {
        case 0: return VisibleRect::pointFromDockPosition(left, top, HDOCK_LEFT, VDOCK_TOP, false);
        case 1: return VisibleRect::pointFromDockPosition(across, top, HDOCK_CENTER, VDOCK_TOP, false);
        case 2: return VisibleRect::pointFromDockPosition(right, top, HDOCK_RIGHT, VDOCK_TOP, false);
        case 3: return VisibleRect::pointFromDockPosition(right, middle, HDOCK_RIGHT, VDOCK_CENTER, false);
        case 4: return VisibleRect::pointFromDockPosition(right, bottom, HDOCK_RIGHT, VDOCK_BOTTOM, false);
        case 5: return VisibleRect::pointFromDockPosition(across, bottom, HDOCK_CENTER, VDOCK_BOTTOM, false);
        case 6: return VisibleRect::pointFromDockPosition(left, bottom, HDOCK_LEFT, VDOCK_BOTTOM, false);
        // Reached with r = 7 only, since the mask limits r to 0..7.
        default: return VisibleRect::pointFromDockPosition(left, middle, HDOCK_LEFT, VDOCK_CENTER, false);
    }
}

// ---- stand items ----

int GameScene::itemIndexForLadder(const std::vector<Ladder>& ladders, const std::vector<Item>& items, int ladderIndex) {
    // Uses the same matching by order as updateMoveLadderPosition. Take items spring, bomb, thorn
    // and ladders 0 and 2 marked: ladder 2 gets the thorn at index 2, the bomb is passed over, and
    // ladder 0 gets the spring at index 0.
    int cursor = static_cast<int>(items.size()) - 1;
    auto skipBombs = [&]() {
        while (cursor >= 0 && items[static_cast<size_t>(cursor)].type == ITEM_BOMB) --cursor;
    };
    skipBombs();
    for (int i = static_cast<int>(ladders.size()) - 1; i >= 0; --i) {
        if (!ladders[static_cast<size_t>(i)].hasItem) continue;
        // More marked ladders than items: the rest have none, and the caller treats -1 as nothing
        // to activate.
        if (cursor < 0) return -1;
        if (i == ladderIndex) return cursor;
        --cursor;
        skipBombs();
    }
    return -1;
}

bool GameScene::chechIfActivateStandItemEffect(int ladderIndex) {
    ItemManager* im = ItemManager::getInstance();
    // `it` below refers into this copy and stays valid when destroyItem changes the manager's
    // list.
    const std::vector<Item> items = im->getItems();
    const int j = itemIndexForLadder(LadderManager::getInstance()->getLadders(), items, ladderIndex);
    if (j < 0) return false;
    const Item& it = items[static_cast<size_t>(j)];
    // True tells checkIfStandAtLadder that the frog has already been launched. The spring stays in
    // the list and can be used again.
    if (it.type == ITEM_SPRING) {
        playItemAnim(it.node);
        return true;
    }
    if (it.type == ITEM_THORN) {
        // An unbeatable frog makes no hurt sound, but the thorn is destroyed either way.
        if (!GameKernel::getInstance()->getIfUnbeatable())
            MusicManager::getInstance()->play("music/game_scene_hurt.mp3", false);
        im->destroyItem(j);
    }
    return false;
}

// ---- magnet ----

void GameScene::checkIfMagnetEffecting() {
    // Pulls nearby crystals a step towards the frog on every call while the magnet works. It
    // collects nothing itself; checkIfGainItem does that once they touch.
    ItemManager* im = ItemManager::getInstance();
    if (!im->getIsMagnetEffecting()) return;
    const engine::Vec2 frog = m_pFrog->getPosition();
    const std::vector<Item> golds = im->getGolds();
    for (size_t i = 0; i < golds.size(); ++i) {
        const Item& g = golds[i];
        // Monsters share this list and must not be drawn to the frog.
        if (g.type != ITEM_GOLD) continue;
        engine::Node* sprite = g.sprite ? static_cast<engine::Node*>(g.sprite) : g.node;
        const engine::Vec2 at = sprite ? sprite->getPosition() : engine::Vec2(g.x, g.y);
        const engine::Vec2 toFrog = frog - at;
        const float d = toFrog.length();
        // Besides crystals out of reach, this skips one lying exactly on the frog, where the
        // division below would be by zero.
        if (d > ItemManager::s_fMAGNET_EFFECT_RADIUS || d == 0.f) continue;
        // The step has the same length at any distance: with the crystal (30, 40) away, d is 50
        // and a power of 5 moves it by (3, 4). It is taken per call and does not depend on frame
        // time.
        const engine::Vec2 next = at + toFrog * (ItemManager::s_fMAGNET_POWER / d);
        if (sprite) sprite->setPosition(next);
        // Keeps the record in step with the node. The index fits because this loop removes
        // nothing.
        im->updateGoldPosition(next.x, next.y, static_cast<int>(i));
    }
}
