/*
 * Decides which items, crystals and monsters appear, keeps their records in two lists, and runs
 * the effects that pickups start. A placement call draws a kind, appends a record and then tells
 * the scene, after which ItemFactory fills in the node and scene position through the index
 * setters. update runs the upkeep: it drops records that sank too low, advances the effect and
 * switches the weight row by height. Contacts go through destroyItem and destroyGold. One slot
 * holds the timed effect, while the rush bought by the user is measured by height and ends in
 * addHeight.
 */
#include "game/content/ItemManager.h"

#include <algorithm>
#include <cstdio>

#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/scene/Node.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/LadderManager.h"
#include "game/content/LadderRandom.h"
#include "game/play/GameKernel.h"
#include "game/play/GameSceneDelegate.h"

namespace {
const char* const kItemSheet = "items/items.plist";
const char* const kMonsterJson = "anim/items/guaishou_1.json";
const char* const kMonsterAtlas = "anim/items/guaishou_1.atlas";
// Tables may make an acceptable kind impossible (only springs on a boost
// ladder, only thorns after a thorn); the draw gives up after this many tries.
const int kMaxKindDraws = 1000;
const int kGoldSlots = 3;
const float kGoldDropMargin = 300.f;
// The bomb waits at the top of the 1136-high design screen.
const float kBombStartY = 1136.f;
const float kThornSink = 5.f;
const int kFrogStatusNormal = 0;  // the play scene's normal frog status

// Relies on the enum order: values 0 to 5 are the pickups, and spring, thorn and bomb come after
// them.
bool isFloatingPickup(ItemType t) { return t >= ITEM_BLOW && t <= ITEM_UNBEATABLE; }
// The sign is tested before the cast, which would turn -1 into a huge size.
bool validIndex(int i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; }
}  // namespace

ItemManager* ItemManager::getInstance() {
    static ItemManager* s_pInstance = new ItemManager();
    return s_pInstance;
}

ItemManager::ItemManager() {
    measureItemSizes();
    RateManager* rates = RateManager::getInstance();
    m_vItemRates = rates->getItemRates();
    m_vGoldRates = rates->getGoldRates();
    if (!m_vItemRates.empty()) copyWeights(m_vItemRates.front());
}

void ItemManager::measureItemSizes() {
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kItemSheet);
    static const struct {
        ItemType type;
        const char* frame;
    } kFrames[] = {
        {ITEM_BLOW, "blow.png"},     {ITEM_RECOVERY, "recover.png"},     {ITEM_JUMP, "jump.png"},
        {ITEM_MAGNET, "magnet.png"}, {ITEM_SLOW, "slow.png"},           {ITEM_UNBEATABLE, "unbeatable.png"},
        {ITEM_SPRING, "spring.png"}, {ITEM_THORN, "thorn.png"},         {ITEM_BOMB, "bomb.png"},
        {ITEM_GOLD, "gold.png"},
    };
    for (const auto& f : kFrames) {
        // The sprite serves only to read the content size; it is not added to a scene.
        engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(f.frame);
        if (!sprite) {
            std::fprintf(stderr, "ItemManager: no frame %s in %s, size 0\n", f.frame, kItemSheet);
            m_mItemSize[f.type] = engine::Size();
            continue;
        }
        m_mItemSize[f.type] = sprite->getContentSize();
    }
    // The monster is sized by the content size of its skeleton node at scale 1.
    engine::SkeletonAnimation* monster = engine::SkeletonAnimation::createWithJsonFile(kMonsterJson, kMonsterAtlas, 1.f);
    m_mItemSize[ITEM_MONSTER] = monster ? monster->getContentSize() : engine::Size();
}

engine::Size ItemManager::getItemSize(ItemType type) const {
    auto it = m_mItemSize.find(type);
    return it == m_mItemSize.end() ? engine::Size() : it->second;
}

// Swaps both tables and restarts at the first row. With no item rows the weights become 0, and
// generateANewItem then settles on ITEM_BLOW, the kind it starts from.
void ItemManager::setItemRates(const std::vector<ItemRate>& items, const std::vector<GoldRate>& golds) {
    m_vItemRates = items;
    m_vGoldRates = golds;
    m_nItemRateIndex = 0;
    if (!m_vItemRates.empty())
        copyWeights(m_vItemRates.front());
    else
        std::fill(std::begin(m_fItemWeights), std::end(m_fItemWeights), 0.f);
}

// The array is indexed by ItemType, so the enum order is also the order in which the draw adds the
// weights up. Weights are fractions of 1: 0.25 takes 25 of the 100 possible rolls.
void ItemManager::copyWeights(const ItemRate& row) {
    m_fItemWeights[ITEM_BLOW] = row.blow;
    m_fItemWeights[ITEM_RECOVERY] = row.recovery;
    m_fItemWeights[ITEM_JUMP] = row.jump;
    m_fItemWeights[ITEM_MAGNET] = row.magnet;
    m_fItemWeights[ITEM_SLOW] = row.slow;
    m_fItemWeights[ITEM_UNBEATABLE] = row.unbeatable;
    m_fItemWeights[ITEM_SPRING] = row.spring;
    m_fItemWeights[ITEM_THORN] = row.thorn;
    m_fItemWeights[ITEM_BOMB] = row.bomb;
}

// Brings placement and effect state back to the start of a run. Only the records are dropped here;
// no node is removed from the scene, and the kernel's speeds are not touched.
void ItemManager::onInit() {
    if (!m_vItemRates.empty()) copyWeights(m_vItemRates.front());
    m_fGenerateRate = s_fINIT_GENERATE_RATE;
    m_nItemRateIndex = 0;
    m_bLastIsThorn = false;
    m_bHasGenerateAnItem = false;
    m_vItems.clear();
    m_vGolds.clear();

    m_bIsInEffect = false;
    m_nEffectType = ITEM_BLOW;
    m_bIsBlowing = false;
    m_bIsRushing = false;
    m_bIsJumpHigh = false;
    m_bIsMagnetEffecting = false;
    m_fRushHeight = 0.f;
}

void ItemManager::update(float dt) {
    checkVectorAndRemove();
    checkToPopGold();
    checkEffect(dt);
    refreshItemRate();
}

// ---- placement ----

void ItemManager::refreshItemRate() {
    // Expects rows sorted by rising height and picks the one whose range holds the current height.
    // With rows at 0, 1000 and 3000, a height of 1500 selects row 1 and 4000 selects row 2. Both
    // comparisons are strict, so at exactly 1000, or below the first row, nothing is chosen and
    // the current row stays.
    const size_t n = m_vItemRates.size();
    // A single row has nothing to switch to; its weights were copied when the table was set.
    if (n < 2) return;
    const float h = GameKernel::getInstance()->getCurrentHeight();
    int chosen = -1;
    for (size_t i = 1; i < n; ++i) {
        if (m_vItemRates[i].height > h && m_vItemRates[i - 1].height < h) {
            chosen = static_cast<int>(i - 1);
            break;
        }
        if (i == n - 1 && m_vItemRates[n - 1].height < h) {
            chosen = static_cast<int>(n - 1);
            break;
        }
    }
    if (chosen < 0 || chosen == m_nItemRateIndex) return;
    m_nItemRateIndex = chosen;
    copyWeights(m_vItemRates[static_cast<size_t>(chosen)]);
}

// Answers true only when an item was made that belongs to this ladder. A bomb is made too but
// answers false, since it starts at the top of the screen and not on the ladder.
bool ItemManager::generateAItemForPerLadder(const engine::Vec2& point, LadderType ladderType, bool onMoveLadder) {
    // The roll comes before the other tests, so each call uses up one random number whether or not
    // an item may be placed. At a rate of 0.2, rolls 0 to 19 pass.
    const uint32_t r = FieldRandom::below(100);
    if (!(static_cast<float>(r) < m_fGenerateRate * 100.f)) return false;
    if (m_bHasGenerateAnItem) return false;
    // Raised before the mode test below, so a roll that passes during super mode, a blow or a high
    // jump also uses up the chance.
    m_bHasGenerateAnItem = true;
    if (GameKernel::getInstance()->getIsOnsuperMode() || m_bIsBlowing || m_bIsJumpHigh) return false;

    Item item = generateANewItem(ladderType);
    item.x = point.x;
    // For a ladder point at y 300 and an item 40 high, a pickup gets its centre at 320, a thorn
    // sits 5 lower at 315, and a spring is put at 300 itself.
    switch (item.type) {
        case ITEM_BOMB: item.y = kBombStartY; break;
        case ITEM_SPRING: item.y = point.y; break;
        case ITEM_THORN: item.y = point.y + item.height / 2.f - kThornSink; break;
        default: item.y = point.y + item.height / 2.f; break;
    }
    item.onMoveLadder = onMoveLadder;
    const bool pairsWithLadder = item.type != ITEM_BOMB;
    // The record must be in the list before the scene is told, because ItemFactory looks for the
    // newest record without a node.
    m_vItems.push_back(item);
    if (m_pGameScene) m_pGameScene->generateAItemInScene(false);
    return pairsWithLadder;
}

// Draws by running sum until a kind fits the ladder and the thorn rule. Springs and thorns need a
// normal or moving ladder, and a thorn may not follow a thorn, which m_bLastIsThorn remembers
// between calls.
Item ItemManager::generateANewItem(LadderType ladderType) {
    const bool standsOnLadder = ladderType == LADDER_NORMAL || ladderType == LADDER_MOVE;
    ItemType kind = ITEM_BLOW;
    bool accepted = false;
    for (int attempt = 0; attempt < kMaxKindDraws && !accepted; ++attempt) {
        const float r = static_cast<float>(FieldRandom::below(100));
        float sum = 0.f;
        for (int k = 0; k < s_nITEM_KIND_NUMBER; ++k) {
            sum += m_fItemWeights[k] * 100.f;
            // With weights 0.2, 0.1 and 0.3 for the first three kinds and a roll of 25, the sums
            // run 20, then 30, so the second kind, ITEM_RECOVERY, is taken. If the weights add up
            // to less than the roll, the loop ends without a choice.
            if (sum > r) {
                kind = static_cast<ItemType>(k);
                break;
            }
        }
        // (no kind reached: the previous attempt's kind stands)
        if (!standsOnLadder && (kind == ITEM_SPRING || kind == ITEM_THORN)) continue;
        if (m_bLastIsThorn) {
            if (kind == ITEM_THORN) continue;
            // Another kind has come in between, so the next item may be a thorn again.
            m_bLastIsThorn = false;
        } else if (kind == ITEM_THORN) {
            m_bLastIsThorn = true;
        }
        accepted = true;
    }
    // ITEM_BLOW is allowed on each ladder type, so the caller gets a usable item even from weights
    // that permit nothing.
    if (!accepted) {
        kind = ITEM_BLOW;
        m_bLastIsThorn = false;
    }
    Item item;
    item.type = kind;
    const engine::Size size = getItemSize(kind);
    item.width = size.width;
    item.height = size.height;
    return item;
}

// Fills the gap between two heights with up to kGoldSlots crystals or monsters, from the bottom
// up. The rows must be sorted by rising height: the last one not above the gap length applies, and
// a gap shorter than the first row stays empty.
void ItemManager::generateGoldsForPerGap(float start, float length) {
    const GoldRate* row = nullptr;
    for (const GoldRate& g : m_vGoldRates) {
        if (g.height > length) break;
        row = &g;
    }
    if (!row) return;
    const GoldRate rate = *row;

    // The monster's height is used for both margins whatever is drawn later. With a start of 1000,
    // a length of 600 and a monster 100 high, the top limit is 1550 and the first span is 500.
    const float mh = getItemSize(ITEM_MONSTER).height;
    const float top = start + length - mh / 2.f;
    float cursor = start + mh / 2.f + s_fFIX_VERTICAL_GOLD_GAP;
    int span = static_cast<int>(static_cast<float>(static_cast<int>(length)) - mh);
    for (int slot = 0; slot < kGoldSlots; ++slot) {
        const uint32_t p = FieldRandom::below(100);
        if (!(static_cast<float>(p) <= rate.rate * 100.f)) continue;
        const uint32_t q = FieldRandom::below(100);
        // The second roll picks the kind: at a crystalRate of 0.7, rolls 0 to 69 give a crystal
        // and 70 to 99 a monster.
        Item entry = generateANewGold(static_cast<float>(q) < rate.crystalRate * 100.f);
        // Earlier steps can use up the whole span; the reset gives the draw below a positive
        // range.
        if (span <= 0) span = 100;
        const uint32_t offset = FieldRandom::below(static_cast<uint32_t>(span));
        // An offset of 120 and an entry 60 high make a step of 180 plus the fixed gap. The entry
        // itself stays at the cursor, so the offset sets the distance to the next one.
        const float step = static_cast<float>(offset) + entry.height + s_fFIX_VERTICAL_GOLD_GAP;
        span -= static_cast<int>(step);
        // Once the limit is reached the drawn entry is discarded and the remaining slots are given
        // up.
        if (cursor + static_cast<float>(offset) >= top) return;
        entry.y = cursor;
        cursor += step;
        // Keeps the whole entry within a width of 640: at a width of 80 the draw runs below 560,
        // and adding half the width puts the centre from 40 up to just under 600.
        const int room = static_cast<int>(640.f - entry.width);
        entry.x = static_cast<float>(FieldRandom::below(room > 0 ? static_cast<uint32_t>(room) : 0u)) + entry.width / 2.f;
        m_vGolds.push_back(entry);
        if (m_pGameScene) m_pGameScene->generateAItemInScene(true);
    }
}

Item ItemManager::generateANewGold(bool gold) {
    Item item;
    item.type = gold ? ITEM_GOLD : ITEM_MONSTER;
    const engine::Size size = getItemSize(item.type);
    item.width = size.width;
    item.height = size.height;
    return item;
}

// ---- contact ----

void ItemManager::hurtFrog() {
    // Takes the life without a check of its own, so callers must first rule out a shield, a blow,
    // a rush and the just-shot state.
    GameKernel* kernel = GameKernel::getInstance();
    kernel->lifeChange(-s_nTHORN_DAMAGE);
    kernel->activateUnbeatableMode(GameKernel::s_fAFTER_DAMAGE_UNBEATABLE_TIME, true);
}

// Handles a touch on one list entry. Whichever kind but a bomb was touched, all floating pickups
// leave the list together, while a touched spring or thorn stays in it.
void ItemManager::destroyItem(int index) {
    if (!validIndex(index, m_vItems.size())) return;
    // Copied, because the scene callbacks below may change the list and would leave a reference
    // dangling.
    const Item item = m_vItems[static_cast<size_t>(index)];
    // A bomb still waiting above the screen (hidden, or without a node yet) cannot be taken.
    if (item.type == ITEM_BOMB && (!item.node || !item.node->isVisible())) return;

    GameKernel* kernel = GameKernel::getInstance();
    if (item.type == ITEM_THORN || item.type == ITEM_BOMB) {
        if (!kernel->getIfUnbeatable() && !m_bIsBlowing && !m_bIsRushing && !kernel->getIfHasJustBeenShot())
            hurtFrog();
    } else if (m_pGameScene) {
        m_pGameScene->playItemAnim(item.node);
    }
    // While a rush, a blow or a timed effect runs, the scene is not told of the new kind, but a
    // touched pickup is still cleared below.
    if (!m_bIsRushing && !m_bIsBlowing && !m_bIsInEffect && m_pGameScene) m_pGameScene->removeItemWithEffect(item.type);

    LadderManager* ladders = LadderManager::getInstance();
    // Must run before the removal: the ladders are given positions in the present list, and these
    // shift once entries are erased.
    for (size_t j = 0; j < m_vItems.size(); ++j)
        if (isFloatingPickup(m_vItems[j].type)) ladders->gainAnItemFromLadder(static_cast<int>(j));

    if (item.type == ITEM_BOMB) {
        // The scene's callbacks above may have changed the list; remove the bomb itself.
        if (validIndex(index, m_vItems.size()) && m_vItems[static_cast<size_t>(index)].node == item.node)
            vectorDelete(index);
    } else {
        vectorClean();
    }
}

// A crystal never costs a life, and a monster only with mayHurt set. With removeNode false the
// record goes but the node stays in the scene for the caller to deal with.
void ItemManager::destroyGold(int index, bool mayHurt, bool removeNode) {
    if (!validIndex(index, m_vGolds.size())) return;
    const Item gold = m_vGolds[static_cast<size_t>(index)];
    GameKernel* kernel = GameKernel::getInstance();
    if (gold.type == ITEM_MONSTER && mayHurt && !kernel->getIfUnbeatable() && !m_bIsRushing && !m_bIsBlowing &&
        !kernel->getIfHasJustBeenShot())
        hurtFrog();
    if (removeNode && m_pGameScene && gold.node) m_pGameScene->removeItemInScene(gold.node);
    // The index is tested again because the scene call may have shortened the list.
    if (validIndex(index, m_vGolds.size())) m_vGolds.erase(m_vGolds.begin() + index);
}

// ---- removals ----

void ItemManager::removeFromScene(const Item& item) {
    if (m_pGameScene && item.node) m_pGameScene->removeItemInScene(item.node);
}

void ItemManager::vectorPop() {
    if (m_vItems.empty()) return;
    const Item front = m_vItems.front();
    // The record leaves the list before the scene is called, so a callback that reads the list no
    // longer finds it.
    m_vItems.erase(m_vItems.begin());
    removeFromScene(front);
}

void ItemManager::vectorClean() {
    std::vector<Item> kept;
    std::vector<Item> removed;
    // Splitting into two lists keeps the order of the survivors, and the scene calls then walk a
    // local list that a callback cannot alter.
    for (const Item& it : m_vItems) (isFloatingPickup(it.type) ? removed : kept).push_back(it);
    m_vItems = std::move(kept);
    for (const Item& it : removed) removeFromScene(it);
}

void ItemManager::vectorDelete(int index) {
    if (!validIndex(index, m_vItems.size())) return;
    const Item it = m_vItems[static_cast<size_t>(index)];
    m_vItems.erase(m_vItems.begin() + index);
    removeFromScene(it);
}

void ItemManager::checkVectorAndRemove() {
    std::vector<Item> kept;
    std::vector<Item> removed;
    // An entry exactly at the drop height is removed as well. Later entries move up, so an index
    // taken before this call may no longer fit.
    for (const Item& it : m_vItems) (it.y > s_fITEM_DROP_Y ? kept : removed).push_back(it);
    if (removed.empty()) return;
    m_vItems = std::move(kept);
    for (const Item& it : removed) removeFromScene(it);
}

void ItemManager::checkToPopGold() {
    std::vector<Item> kept;
    std::vector<Item> removed;
    // Compares the lower edge with -300: an entry 100 high goes once its centre is at -250 or
    // below.
    for (const Item& it : m_vGolds) (it.y > it.height / 2.f - kGoldDropMargin ? kept : removed).push_back(it);
    if (removed.empty()) return;
    m_vGolds = std::move(kept);
    for (const Item& it : removed) removeFromScene(it);
}

// ---- field setters ----

void ItemManager::setHasBeenGenerate(int index, bool inGoldList) {
    std::vector<Item>& list = inGoldList ? m_vGolds : m_vItems;
    if (validIndex(index, list.size())) list[static_cast<size_t>(index)].hasBeenGenerate = true;
}

void ItemManager::updateItemPosition(float x, float y, int index) {
    if (!validIndex(index, m_vItems.size())) return;
    m_vItems[static_cast<size_t>(index)].x = x;
    m_vItems[static_cast<size_t>(index)].y = y;
}

void ItemManager::updateGoldPosition(float x, float y, int index) {
    if (!validIndex(index, m_vGolds.size())) return;
    m_vGolds[static_cast<size_t>(index)].x = x;
    m_vGolds[static_cast<size_t>(index)].y = y;
}

// At most one of sprite and skeleton is set, according to the node's real class; node keeps the
// common pointer. A null node clears all three.
void ItemManager::setSpriteForItem(engine::Node* node, int index, bool inGoldList) {
    std::vector<Item>& list = inGoldList ? m_vGolds : m_vItems;
    if (!validIndex(index, list.size())) return;
    Item& it = list[static_cast<size_t>(index)];
    it.node = node;
    it.sprite = dynamic_cast<engine::Sprite*>(node);
    it.skeleton = it.sprite ? nullptr : dynamic_cast<engine::SkeletonAnimation*>(node);
}

// ---- effect slot ----

float ItemManager::durationForLevel(int level) {
    // Levels outside 2 to 5, including 0 and negative ones, get the level 1 time.
    switch (level) {
        case 2: return s_fFIX_EFFECT_LAST_TIME_LEVEL2;
        case 3: return s_fFIX_EFFECT_LAST_TIME_LEVEL3;
        case 4: return s_fFIX_EFFECT_LAST_TIME_LEVEL4;
        case 5: return s_fFIX_EFFECT_LAST_TIME_LEVEL5;
        default: return s_fFIX_EFFECT_LAST_TIME_LEVEL1;
    }
}

// There is one slot for timed effects. A different kind is refused while one runs; the same kind
// starts its time again from 0 with the duration of the given level, and its ending warning may
// play once more.
void ItemManager::startTimedEffect(ItemType type, int level) {
    if (m_bIsInEffect && m_nEffectType != type) return;
    m_fEffectDuration = durationForLevel(level);
    m_bIsInEffect = true;
    m_nEffectType = type;
    m_fEffectTime = 0.f;
    m_bHasPlayedDisappearAnim = false;
    GameKernel* kernel = GameKernel::getInstance();
    switch (type) {
        case ITEM_JUMP:
            kernel->setJumpSpeed(s_fJUMP_SPEED_HIGH);
            m_bIsJumpHigh = true;
            break;
        case ITEM_MAGNET: m_bIsMagnetEffecting = true; break;
        case ITEM_SLOW: kernel->setDownAcceleration(s_fDOWN_ACCELERATION_SLOW); break;
        // The kernel gets the same duration and times the shield itself, next to the slot's own
        // clock.
        case ITEM_UNBEATABLE: kernel->activateUnbeatableMode(m_fEffectDuration, false); break;
        default: break;  // the rush: the scene sets m_bIsBlowing itself
    }
}

void ItemManager::startBlowingEffect() { startTimedEffect(ITEM_BLOW, GameKernel::getInstance()->getBlowItemLevel()); }
void ItemManager::startJumpEffect() { startTimedEffect(ITEM_JUMP, GameKernel::getInstance()->getJumpItemLevel()); }
void ItemManager::startMagnetEffect() {
    startTimedEffect(ITEM_MAGNET, GameKernel::getInstance()->getMagnetItemLevel());
}
void ItemManager::startSlowEffect() { startTimedEffect(ITEM_SLOW, GameKernel::getInstance()->getSlowItemLevel()); }
void ItemManager::startUnbeatableEffect() {
    startTimedEffect(ITEM_UNBEATABLE, GameKernel::getInstance()->getUnbeatableItemLevel());
}

// Reverses what startTimedEffect and the scene set up for a kind. The kernel's speeds and the
// flags are restored even without a scene; stopping marks an early end, which matters only for the
// shield.
void ItemManager::undoEffect(ItemType type, bool stopping) {
    GameKernel* kernel = GameKernel::getInstance();
    GameSceneDelegate* scene = m_pGameScene;
    switch (type) {
        case ITEM_BLOW:
            if (scene) {
                scene->setFrogImageAndAnim(kFrogStatusNormal);
                scene->resetSceneNormalStatus(ITEM_BLOW, false);
            }
            // Cleared after the scene calls, so during them the blow still counts as active.
            m_bIsBlowing = false;
            break;
        case ITEM_JUMP:
            if (scene) scene->resetSceneNormalStatus(ITEM_JUMP, false);
            kernel->setJumpSpeed(s_fJUMP_SPEED_NORMAL);
            m_bIsJumpHigh = false;
            break;
        case ITEM_SLOW:
            if (scene) scene->resetSceneNormalStatus(ITEM_SLOW, false);
            kernel->setDownAcceleration(s_fDOWN_ACCELERATION_NORMAL);
            break;
        case ITEM_MAGNET:
            m_bIsMagnetEffecting = false;
            if (scene) scene->resetSceneNormalStatus(ITEM_MAGNET, false);
            break;
        case ITEM_UNBEATABLE:
            // On expiry the kernel ends the shield on its own timer.
            if (stopping && scene) {
                scene->resetSceneNormalStatus(ITEM_UNBEATABLE, false);
                kernel->setIfUnbeatable(false);
            }
            break;
        default: break;
    }
}

void ItemManager::checkEffect(float dt) {
    if (!m_bIsInEffect) return;
    m_fEffectTime += dt;
    // The effect still runs at exactly its duration: with 5 s it is undone on the first update
    // that takes the time past 5.
    if (m_fEffectTime <= m_fEffectDuration) {
        checkIfPlayDisappearAnim();
        return;
    }
    undoEffect(m_nEffectType, false);
    m_fEffectTime = 0.f;
    m_bIsInEffect = false;
    m_bHasPlayedDisappearAnim = false;
    checkIfPlayDisappearAnim();
}

void ItemManager::checkIfPlayDisappearAnim() {
    if (!m_bIsInEffect || m_bHasPlayedDisappearAnim) return;
    // With a duration of 5 s and a warning time of 2 s, the animation becomes due on the first
    // check after 3 s.
    const float remaining = m_fEffectDuration - m_fEffectTime;
    bool due = false;
    switch (m_nEffectType) {
        case ITEM_SLOW: due = remaining < s_fDISAPPEAR_TIME_SLOW; break;
        case ITEM_JUMP: due = remaining < s_fDISAPPEAR_TIME_JUMP; break;
        case ITEM_BLOW: due = remaining < s_fDISAPPEAR_TIME_BLOW; break;
        default: break;  // magnet and shield: no warning from here
    }
    if (!due) return;
    if (m_pGameScene) m_pGameScene->playDisappearAnim(m_nEffectType);
    // Set even without a scene, so the warning is tried once for each start of an effect.
    m_bHasPlayedDisappearAnim = true;
}

// Ends the effect early. It does not test whether one is running, so a call at rest undoes the
// last kind again.
void ItemManager::stopEffect() {
    undoEffect(m_nEffectType, true);
    m_fEffectTime = 0.f;
    m_bIsInEffect = false;
    m_bHasPlayedDisappearAnim = false;
}

// This shield has no timer; it lasts until addHeight has counted the full rush height.
void ItemManager::startUserItemClickedRushEffect() {
    GameKernel::getInstance()->setIfUnbeatable(true);
    m_bIsRushing = true;
}

// Adds up the climb of a rush and ends it at s_fRUSH_HEIGHT. It does not check m_bIsRushing, so
// the caller must pass only distance covered while rushing.
void ItemManager::addHeight(float dy) {
    m_fRushHeight += dy;
    if (m_fRushHeight < s_fRUSH_HEIGHT) return;
    if (m_pGameScene) {
        m_pGameScene->setFrogImageAndAnim(kFrogStatusNormal);
        m_pGameScene->stopRushingParticle();
        m_pGameScene->resetSceneNormalStatus(ITEM_BLOW, false);
    }
    // Cleared even without a scene: nothing else would end this shield.
    GameKernel::getInstance()->setIfUnbeatable(false);
    m_bIsRushing = false;
    // Starts the next rush from 0; distance beyond the limit is not carried over.
    m_fRushHeight = 0.f;
}
