/*
 * Turns the newest ladder record without a node into a display node: it picks the record from
 * LadderManager, builds a skeleton or sprite for its kind, converts the position from design to
 * screen units, and writes flag, position and node back through the manager. The caller receives
 * the node and must add it to a layer.
 */
#include "game/content/LadderFactory.h"

#include <cstdio>

#include "engine/actions/Actions.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/LadderManager.h"
#include "game/screens/VisibleRect.h"

namespace {
const char* const kLadderSheet = "ladders/ladders.plist";

engine::Node* skeleton(const char* name, float scale) {
    const std::string base = std::string("ladders/") + name;
    return engine::SkeletonAnimation::createWithJsonFile(base + ".json", base + ".atlas", scale);
}

engine::Node* buildNode(LadderType type) {
    switch (type) {
        case LADDER_NORMAL:
        case LADDER_MOVE: return skeleton("normal", 1.f);
        case LADDER_BOOST: return skeleton("boost", 0.5f);
        case LADDER_BROKEN: return skeleton("broken", 0.5f);
        case LADDER_FAKE: return skeleton("fake", 0.5f);
        case LADDER_SINK: return skeleton("sink", 0.5f);
        case LADDER_TWINKLING: {
            engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName("twinkling.png");
            if (!sprite) return nullptr;
            // One cycle takes two seconds: one to fade out to 0, one to fade back to 255.
            sprite->runAction(engine::RepeatForever::create(
                engine::Sequence::create(engine::FadeTo::create(1.f, 0), engine::FadeTo::create(1.f, 255))));
            return sprite;
        }
    }
    return nullptr;
}
}  // namespace

LadderFactory* LadderFactory::getInstance() {
    static LadderFactory s_instance;
    return &s_instance;
}

engine::Node* LadderFactory::createLadderByManager() {
    LadderManager* manager = LadderManager::getInstance();
    // A copy, so the manager calls further down do not change the record being read here.
    const std::vector<Ladder> ladders = manager->getLadders();
    int index = -1;
    // LadderManager appends new records, so the search from the back meets the newest first.
    for (int i = static_cast<int>(ladders.size()) - 1; i >= 0; --i) {
        if (!ladders[static_cast<size_t>(i)].hasBeenGenerate) {
            index = i;
            break;
        }
    }
    if (index < 0) return nullptr;
    const Ladder& ladder = ladders[static_cast<size_t>(index)];

    // Re-added every time: a purge of unused frames may have dropped the sheet.
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kLadderSheet);
    engine::Node* node = buildNode(ladder.type);
    // Leaves before the record is flagged, so a later call can try the same ladder again.
    if (!node) {
        std::fprintf(stderr, "LadderFactory: no node for ladder kind %d\n", static_cast<int>(ladder.type));
        return nullptr;
    }
    const engine::Vec2 p = VisibleRect::pointFromDockPosition(ladder.x, ladder.y, HDOCK_CENTER, VDOCK_CENTER);
    manager->setHasBeenGenerate(index);
    // Replaces the design units with screen units. Converting a record twice would misplace it;
    // the flag set just before keeps it out of later searches.
    manager->updateLadderPosition(p.x, p.y, index);
    node->setPosition(p);
    manager->setSpriteForLadder(node, index);
    return node;
}
