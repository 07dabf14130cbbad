// The world scrolls instead of the camera: ladders, items and crystals move
// down by the climb, the background layers by their parallax share, and each
// layer refills itself from its two pictures in turn.
#include <cstdio>

#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/scene/Scene.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/VisibleRect.h"
#include "support/src/talkingdata/QXTalkingDataHandle.h"

namespace {
// Set 3 gives "background/scene3.plist".
std::string sheetName(int setNo) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "background/scene%d.plist", setNo);
    return buf;
}

// Layers count from 1 here, while the lists count from 0. Set 3, layer 2, second picture gives
// "scene3_layer2_02.png".
std::string frameName(int setNo, int layer, bool second) {
    char buf[64];
    std::snprintf(buf, sizeof buf, second ? "scene%d_layer%d_02.png" : "scene%d_layer%d_01.png", setNo, layer);
    return buf;
}

// Layer 1 moves by half the climb, every further layer by the square of the previous share.
double parallaxFactor(size_t layerIndex) {
    // Squaring makes the shares fall quickly: 0.5, 0.25, 0.0625, then about 0.0039. For a climb of
    // 256 pixels the fourth layer moves 1 pixel, and the fifth and sixth practically stand still.
    double f = 0.5;
    for (size_t i = 0; i < layerIndex; ++i) f *= f;
    return f;
}
}  // namespace

// Takes the set from m_nBackgroundSceneNo, which must be chosen beforehand. The name is recorded
// even when its frame turns out to be missing.
engine::Sprite* GameScene::makeBackgroundSprite(int layer, bool second) {
    const std::string name = frameName(m_nBackgroundSceneNo, layer, second);
    m_vBackgroundFramesMade.push_back(name);
    engine::Sprite* s = engine::Sprite::createWithSpriteFrameName(name);
    // A missing frame still gets a node, so the three lists keep one entry per layer.
    return s ? s : engine::Sprite::create();
}

void GameScene::loadBackGround() {
    // An id other than 1 or 2 leaves the three lists empty, so the layout and the parallax loop
    // have nothing to do. The mission is still announced.
    const int id = GameKernel::getInstance()->getGameSceneId();
    m_vBackgroundSprites.clear();
    m_vNextBackgroundSprites.clear();
    m_vAfterNextBackgroundSprites.clear();

    int layers = 0;
    if (id == 1) {
        m_nBackgroundSceneNo = 1;
        layers = 4;
    } else if (id == 2) {
        // The picture set is not the scene id: id 2 uses set 3.
        m_nBackgroundSceneNo = 3;
        layers = 6;
    }
    if (layers > 0) {
        // The sheet goes into the cache before the loop, because the sprites are looked up there
        // by frame name.
        engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheetName(m_nBackgroundSceneNo));
        for (int layer = 1; layer <= layers; ++layer) {
            m_vBackgroundSprites.push_back(makeBackgroundSprite(layer, false));
            m_vNextBackgroundSprites.push_back(makeBackgroundSprite(layer, true));
            m_vAfterNextBackgroundSprites.push_back(makeBackgroundSprite(layer, false));
            m_vBackgroundToggles.push_back(0);
        }
    }

    char mission[64];
    std::snprintf(mission, sizeof mission, "game scene 0%d", id);
    QXTalkingDataHandle::onMissionBegin(mission);
}

void GameScene::layoutBackGround() {
    for (size_t i = 0; i < m_vBackgroundSprites.size(); ++i) {
        // Later layers get lower orders, from 0 down to -5 with six layers, so the slower ones are
        // drawn behind.
        const int order = -static_cast<int>(i);
        engine::Sprite* cur = m_vBackgroundSprites[i];
        engine::Sprite* next = m_vNextBackgroundSprites[i];
        engine::Sprite* after = m_vAfterNextBackgroundSprites[i];
        const engine::Size cs = cur->getContentSize();
        const engine::Size ns = next->getContentSize();
        cur->setPosition(VisibleRect::pointFromDockPosition(cs.width / 2.f, 480.f, HDOCK_CENTER, VDOCK_CENTER, false));
        m_pBackgroundLayer->addChild(cur, order);
        // Neighbours overlap by one pixel so no seam shows.
        next->setPosition(ns.width / 2.f, cur->getPositionY() + cs.height / 2.f + ns.height / 2.f - 1.f);
        m_pBackgroundLayer->addChild(next, order);
        // With pictures 960 high and the first centred at y 480, the second lands at 480 + 480 +
        // 480 - 1 = 1439 and the third at 2398.
        after->setPosition(cs.width / 2.f, next->getPositionY() + ns.height / 2.f + cs.height / 2.f - 1.f);
        m_pBackgroundLayer->addChild(after, order);
        // The stack now reads first, second, first picture, so 1 says that the next refill takes
        // the second one.
        m_vBackgroundToggles[i] = 1;
    }
}

void GameScene::moveDownView(float dy) {
    for (size_t i = 0; i < m_vBackgroundSprites.size(); ++i) {
        const double d = static_cast<double>(dy) * parallaxFactor(i);
        const float df = static_cast<float>(d);
        engine::Sprite* cur = m_vBackgroundSprites[i];
        // Tests where the picture would be after this step: its top edge must end up more than 100
        // pixels below y 0. At a height of 960 that means a centre below -580. A layer is refilled
        // at most once per call.
        if (static_cast<double>(cur->getPositionY()) - d < -(cur->getContentSize().height / 2.f) - 100.f) {
            // Has to happen before the list entry is overwritten, or the old sprite would stay in
            // the layer with no list pointing to it.
            cur->removeFromParent();
            m_vBackgroundSprites[i] = m_vNextBackgroundSprites[i];
            m_vNextBackgroundSprites[i] = m_vAfterNextBackgroundSprites[i];
            // Adds the sheet again so the frame lookup below does not depend on the cache having
            // kept it since loading.
            engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(sheetName(m_nBackgroundSceneNo));
            const bool second = m_vBackgroundToggles[i] == 1;
            m_vBackgroundToggles[i] = second ? 0 : 1;
            engine::Sprite* fresh = makeBackgroundSprite(static_cast<int>(i) + 1, second);
            // Read after the shift, so this is the topmost remaining picture, and the fresh one is
            // stacked on it.
            engine::Sprite* next = m_vNextBackgroundSprites[i];
            const engine::Size fs = fresh->getContentSize();
            fresh->setPosition(fs.width / 2.f,
                               next->getPositionY() + next->getContentSize().height / 2.f + fs.height / 2.f - 1.f);
            m_pBackgroundLayer->addChild(fresh, -static_cast<int>(i));
            m_vAfterNextBackgroundSprites[i] = fresh;
        }
        // A fresh sprite was placed against positions from before this step, so it must move down
        // with the other two to keep the one-pixel overlap.
        for (engine::Sprite* s : {m_vBackgroundSprites[i], m_vNextBackgroundSprites[i], m_vAfterNextBackgroundSprites[i]})
            s->setPositionY(s->getPositionY() - df);
    }

    LadderManager* lm = LadderManager::getInstance();
    // A copy, so the loop does not depend on the manager's own list while updateLadderPosition is
    // called. The index must still match that list.
    const std::vector<Ladder> ladders = lm->getLadders();
    for (int i = static_cast<int>(ladders.size()) - 1; i >= 0; --i) {
        const Ladder& l = ladders[static_cast<size_t>(i)];
        // The node's position takes precedence over the stored one, which serves only while a
        // ladder has no node.
        engine::Vec2 at = l.node ? l.node->getPosition() : engine::Vec2(l.x, l.y);
        at.y -= dy;
        if (l.node) l.node->setPosition(at);
        // Writes the result back, so the manager's coordinates agree with what is on screen.
        lm->updateLadderPosition(at.x, at.y, i);
    }

    ItemManager* im = ItemManager::getInstance();
    // Items follow the same pattern as ladders: copy, move the node, write back by index.
    const std::vector<Item> items = im->getItems();
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        const Item& it = items[static_cast<size_t>(i)];
        engine::Vec2 at = it.node ? it.node->getPosition() : engine::Vec2(it.x, it.y);
        at.y -= dy;
        if (it.node) it.node->setPosition(at);
        im->updateItemPosition(at.x, at.y, i);
    }
    // Crystals are a separate list with their own indexes, hence a separate update call.
    const std::vector<Item> golds = im->getGolds();
    for (int i = static_cast<int>(golds.size()) - 1; i >= 0; --i) {
        const Item& g = golds[static_cast<size_t>(i)];
        engine::Vec2 at = g.node ? g.node->getPosition() : engine::Vec2(g.x, g.y);
        at.y -= dy;
        if (g.node) g.node->setPosition(at);
        im->updateGoldPosition(at.x, at.y, i);
    }

    // The ladder manager gets the full climb, not a parallax share, because its ladders moved by
    // exactly that amount.
    lm->reduceCurrentHight(dy);
    lm->refreshGap(dy);
}
