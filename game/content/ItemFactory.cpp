/*
 * Turns the newest unbuilt record of ItemManager into a display node and writes the result back by
 * index. createItemByManager and createGoldByManager work alike on the two lists: find the record,
 * convert its dock position to a scene point, build the node, then store flag, position and node
 * pointer in the manager. A bomb takes a longer path: it is created hidden and pinned, and stays
 * so until createADangerSignal shows its sign and, when the warning ends, lets it fall. The
 * pending bomb pointer links those two calls, so the bomb must be made before its sign.
 */
#include "game/content/ItemFactory.h"

#include <cstdio>
#include <string>

#include "engine/actions/Actions.h"
#include "engine/media/Animation.h"
#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemManager.h"
#include "game/screens/VisibleRect.h"

namespace {
const char* const kItemSheet = "items/items.plist";
const float kFrameDelay = 0.07f;
const float kDesignHeight = 960.f;

// A sprite looping the frames pattern % 0..last of a sheet, forever.
engine::Sprite* loopingSprite(const char* sheet, const char* pattern, int last) {
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    cache->addSpriteFramesWithFile(sheet);
    engine::Animation* animation = engine::Animation::create();
    if (!animation) return nullptr;
    // last is inclusive: 13 gives 14 frames, which at 0.07 s each make a loop of 0.98 s. The
    // pattern pads the number to two digits, so i = 3 turns item_000%.2d.png into item_00003.png.
    for (int i = 0; i <= last; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, pattern, i);
        animation->addSpriteFrameWithName(name);
    }
    animation->setDelayPerUnit(kFrameDelay);
    engine::Sprite* sprite = engine::Sprite::create();
    if (!sprite) return nullptr;
    if (!animation->getFrames().empty())
        sprite->runAction(engine::RepeatForever::create(engine::Animate::create(animation)));
    return sprite;
}

engine::Node* pickupNode(const char* frame) {
    engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(frame);
    if (!sprite) return nullptr;
    // The sparkle is optional: if it cannot be made, the plain pickup picture is still returned.
    if (engine::Sprite* sparkle = loopingSprite("sprite_anim/item_sprite_anim.plist", "item_000%.2d.png", 13)) {
        sparkle->setPosition(VisibleRect::pointFromRateWithParent(sprite, 0.5f, 0.5f, engine::Size::ZERO));
        sprite->addChild(sparkle);
    }
    return sprite;
}

// The picture frames come from the item sheet, which the caller must have loaded first. Gold,
// monster and unknown kinds give null.
engine::Node* itemNode(ItemType type) {
    switch (type) {
        case ITEM_BLOW: return pickupNode("blow.png");
        case ITEM_RECOVERY: return pickupNode("recover.png");
        case ITEM_JUMP: return pickupNode("jump.png");
        case ITEM_MAGNET: return pickupNode("magnet.png");
        case ITEM_SLOW: return pickupNode("slow.png");
        case ITEM_UNBEATABLE: return pickupNode("unbeatable.png");
        case ITEM_SPRING:
            return engine::SkeletonAnimation::createWithJsonFile("anim/items/spring.json", "anim/items/spring.atlas",
                                                                 0.5f);
        case ITEM_THORN: return engine::Sprite::createWithSpriteFrameName("thorn.png");
        case ITEM_BOMB: {
            engine::Sprite* holder = engine::Sprite::create();
            if (!holder) return nullptr;
            if (engine::Sprite* fire = loopingSprite("sprite_anim/fire.plist", "fire_000%.2d.png", 8))
                holder->addChild(fire);
            return holder;
        }
        default: return nullptr;
    }
}

engine::Node* goldNode(ItemType type) {
    if (type == ITEM_MONSTER) {
        engine::SkeletonAnimation* monster = engine::SkeletonAnimation::createWithJsonFile(
            "anim/items/guaishou_1.json", "anim/items/guaishou_1.atlas", 0.45f);
        if (monster) monster->setAnimation(0, "guaishou_1", true);
        return monster;
    }
    if (type != ITEM_GOLD) return nullptr;
    engine::Sprite* holder = engine::Sprite::create();
    if (!holder) return nullptr;
    if (engine::Sprite* sparkle = loopingSprite("sprite_anim/gold_sprite_anim.plist", "gold_000%.2d.png", 13)) {
        sparkle->setPosition(VisibleRect::pointFromRateWithParent(holder, 0.5f, 0.5f, engine::Size::ZERO));
        holder->addChild(sparkle, 0);
    }
    // Drawn above the sparkle by its z order of 1 against 0.
    if (engine::Sprite* gold = engine::Sprite::createWithSpriteFrameName("gold.png")) holder->addChild(gold, 1);
    return holder;
}

// Scans from the back because the manager appends new records: with the flags true, false, false
// it returns 2. An answer of -1 means the list is empty or each record is already marked.
int newestWithoutNode(const std::vector<Item>& list) {
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i)
        if (!list[static_cast<size_t>(i)].hasBeenGenerate) return i;
    return -1;
}
}  // namespace

ItemFactory* ItemFactory::getInstance() {
    static ItemFactory* s_pInstance = new ItemFactory();
    return s_pInstance;
}

engine::Node* ItemFactory::createItemByManager() {
    ItemManager* manager = ItemManager::getInstance();
    // This is a local copy, so changes must go through the manager's setters with the same index.
    const std::vector<Item> items = manager->getItems();
    const int index = newestWithoutNode(items);
    if (index < 0) return nullptr;
    const Item& item = items[static_cast<size_t>(index)];
    // Set before the node is built, so it names the kind even when building fails.
    m_nCurrentCreatedType = item.type;
    const engine::Vec2 p = VisibleRect::pointFromDockPosition(item.x, item.y, HDOCK_CENTER, VDOCK_CENTER);

    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kItemSheet);
    engine::Node* node = itemNode(item.type);
    // The record stays unmarked here, so a later call can find it again.
    if (!node) {
        std::fprintf(stderr, "ItemFactory: no node for item kind %d\n", static_cast<int>(item.type));
        return nullptr;
    }
    if (item.type == ITEM_BOMB) {
        m_fBombX = p.x;
        m_pBombNode = node;
        m_pPendingBomb = node;
        // ItemManager::destroyItem tests this visibility, so a waiting bomb cannot hurt the frog.
        node->setVisible(false);
        // Held in place until its warning has passed.
        engine::Action* wait = engine::RepeatForever::create(engine::Place::create(p));
        wait->setTag(s_nBOMB_WAIT_ACTION_TAG);
        node->runAction(wait);
    }
    manager->setHasBeenGenerate(index, false);
    // From here on the record holds the scene point instead of the dock position it was placed
    // with.
    manager->updateItemPosition(p.x, p.y, index);
    node->setPosition(p);
    manager->setSpriteForItem(node, index, false);
    return node;
}

engine::Node* ItemFactory::createGoldByManager() {
    ItemManager* manager = ItemManager::getInstance();
    const std::vector<Item> golds = manager->getGolds();
    const int index = newestWithoutNode(golds);
    if (index < 0) return nullptr;
    const Item& gold = golds[static_cast<size_t>(index)];
    const engine::Vec2 p = VisibleRect::pointFromDockPosition(gold.x, gold.y, HDOCK_CENTER, VDOCK_CENTER);

    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kItemSheet);
    engine::Node* node = goldNode(gold.type);
    if (!node) {
        std::fprintf(stderr, "ItemFactory: no node for gold kind %d\n", static_cast<int>(gold.type));
        return nullptr;
    }
    manager->setHasBeenGenerate(index, true);
    manager->updateGoldPosition(p.x, p.y, index);
    node->setPosition(p);
    manager->setSpriteForItem(node, index, true);
    return node;
}

engine::Node* ItemFactory::createADangerSignal() {
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kItemSheet);
    engine::Sprite* sign = engine::Sprite::createWithSpriteFrameName("danger_signal.png");
    if (!sign) return nullptr;
    const float h = sign->getContentSize().height;
    // Half the height is taken off so that the sign's top edge meets the design height: a sign 80
    // high gets its centre at 920.
    sign->setPosition(VisibleRect::pointFromDockPosition(m_fBombX, kDesignHeight - h / 2.f, HDOCK_CENTER, VDOCK_CENTER));
    // One fade down and up takes 1 s, the same as the warning time.
    sign->runAction(engine::RepeatForever::create(
        engine::Sequence::create(engine::FadeTo::create(0.5f, 125), engine::FadeTo::create(0.5f, 255))));

    // Each sign releases the bomb made just before it, kept alive until then
    // even if the bomb has left the field meanwhile.
    engine::RefPtr<engine::Node> bomb = m_pPendingBomb;
    // Handing the reference over empties the slot, so a further sign without a new bomb blinks and
    // leaves without releasing anything.
    m_pPendingBomb.reset();
    engine::Node* signNode = sign;
    auto release = [bomb, signNode]() {
        if (engine::Node* b = bomb.get()) {
            engine::MoveBy* fall = engine::MoveBy::create(s_fBOMB_FALL_TIME, engine::Vec2(0.f, -s_fBOMB_FALL_DISTANCE));
            // The pinning action must end first, or it would keep setting the bomb back to its
            // waiting place during the fall. The fall covers 2500 units in 10 s, which is 250 a
            // second.
            b->stopActionByTag(s_nBOMB_WAIT_ACTION_TAG);
            b->setVisible(true);
            b->runAction(fall);
        }
        signNode->removeFromParent();
    };
    sign->runAction(engine::Sequence::create(engine::DelayTime::create(s_fBOMB_WARNING_TIME),
                                             engine::CallFunc::create(release)));
    return sign;
}
