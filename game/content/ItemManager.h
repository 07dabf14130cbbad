/*
 * Declares the keeper of pickups, gold and monsters on the play field, with the weights for
 * drawing item kinds and the state of a running effect. LadderManager drives it: for a new line it
 * asks for an item on the ladder, turns to gold in the gap when none was placed, and calls
 * vectorPop when a ladder flagged with an item leaves the field. LadderManager::update calls this
 * class's update last. Readers get copies of the two lists and write back through setters that
 * take an index.
 */
#pragma once

#include <map>
#include <vector>

#include "engine/core/Math.h"
#include "game/content/GameTypes.h"
#include "game/content/Item.h"
#include "game/content/RateManager.h"

class GameSceneDelegate;
namespace engine {
class Node;
}

// Items on the ladders (kinds 0-8), gold crystals and monsters in the gaps
// (kinds 9 and 10), and the one timed effect slot plus the stored-item rush.
// Main thread only.
class ItemManager {
public:
    // Sizes m_fItemWeights, so kinds 9 and 10 must not be used as an index into that array.
    static constexpr int s_nITEM_KIND_NUMBER = 9;  // kinds with a weight: 0..8
    static constexpr float s_fINIT_GENERATE_RATE = 0.8f;
    static constexpr float s_fFIX_VERTICAL_GOLD_GAP = 20.f;
    static constexpr int s_nTHORN_DAMAGE = 1;
    static constexpr int s_nBOMB_DAMAGE = 1;
    static constexpr int s_nMONSTER_DAMAGE = 1;
    static constexpr int s_nRECOVERY_VALUE = 1;
    static constexpr float s_fMAGNET_POWER = 20.f;
    static constexpr float s_fMAGNET_EFFECT_RADIUS = 200.f;

    // Level n lasts 6.0 + 0.5 * (n - 1): level 1 gives 6.0, level 4 gives 7.5.
    static constexpr float s_fFIX_EFFECT_LAST_TIME_LEVEL1 = 6.0f;
    static constexpr float s_fFIX_EFFECT_LAST_TIME_LEVEL2 = 6.5f;
    static constexpr float s_fFIX_EFFECT_LAST_TIME_LEVEL3 = 7.0f;
    static constexpr float s_fFIX_EFFECT_LAST_TIME_LEVEL4 = 7.5f;
    static constexpr float s_fFIX_EFFECT_LAST_TIME_LEVEL5 = 8.0f;
    static constexpr float s_fDISAPPEAR_TIME_BLOW = 0.13f;
    static constexpr float s_fDISAPPEAR_TIME_JUMP = 0.83f;
    static constexpr float s_fDISAPPEAR_TIME_SLOW = 1.0f;
    static constexpr float s_fDISAPPEAR_TIME_BUBBLE = 1.0f;
    static constexpr float s_fRUSH_HEIGHT = 4000.f;
    // Entries of the item list are dropped once their y is not above this.
    static constexpr float s_fITEM_DROP_Y = -1000.f;
    // Kernel values handed over while an effect runs and after it.
    static constexpr float s_fJUMP_SPEED_HIGH = 18.f;
    static constexpr float s_fJUMP_SPEED_NORMAL = 11.5f;
    static constexpr float s_fDOWN_ACCELERATION_SLOW = 3.f;
    static constexpr float s_fDOWN_ACCELERATION_NORMAL = 20.f;

    static ItemManager* getInstance();

    virtual GameSceneDelegate* getGameScene() const { return m_pGameScene; }
    virtual void setGameScene(GameSceneDelegate* scene) { m_pGameScene = scene; }
    virtual bool getIsInEffect() const { return m_bIsInEffect; }
    // Stores the flag alone: m_nEffectType, m_fEffectDuration and m_fEffectTime keep their values.
    virtual void setIsInEffect(bool v) { m_bIsInEffect = v; }
    virtual bool getIsBlowing() const { return m_bIsBlowing; }
    virtual void setIsBlowing(bool v) { m_bIsBlowing = v; }
    virtual bool getIsRushing() const { return m_bIsRushing; }
    virtual void setIsRushing(bool v) { m_bIsRushing = v; }
    virtual bool getIsJumpHigh() const { return m_bIsJumpHigh; }
    virtual void setIsJumpHigh(bool v) { m_bIsJumpHigh = v; }
    virtual bool getHasGenerateAnItem() const { return m_bHasGenerateAnItem; }
    virtual void setHasGenerateAnItem(bool v) { m_bHasGenerateAnItem = v; }
    virtual bool getIsMagnetEffecting() const { return m_bIsMagnetEffecting; }
    virtual void setIsMagnetEffecting(bool v) { m_bIsMagnetEffecting = v; }
    virtual bool getHasPlayedDisappearAnim() const { return m_bHasPlayedDisappearAnim; }

    void onInit();
    void update(float dt);

    // Placement
    bool generateAItemForPerLadder(const engine::Vec2& point, LadderType ladderType, bool onMoveLadder);
    Item generateANewItem(LadderType ladderType);
    // LadderManager calls this for a line whose ladder took no item. It passes the gap less the
    // ladder's height as length, which is zero or negative when the ladder is at least as tall as
    // the gap.
    void generateGoldsForPerGap(float start, float length);
    Item generateANewGold(bool gold);

    // Contact
    void destroyItem(int index);
    void destroyGold(int index, bool mayHurt, bool removeNode);

    // Removals
    void vectorPop();
    void vectorClean();
    void vectorDelete(int index);
    void checkVectorAndRemove();
    void checkToPopGold();

    void refreshItemRate();

    // Returns a copy, so changing an entry of the result leaves the manager's list untouched. An
    // index taken from it fits the manager's list just until entries are added or removed.
    std::vector<Item> getItems() const { return m_vItems; }
    std::vector<Item> getGolds() const { return m_vGolds; }
    void setHasBeenGenerate(int index, bool inGoldList);
    void updateItemPosition(float x, float y, int index);
    void updateGoldPosition(float x, float y, int index);
    void setSpriteForItem(engine::Node* node, int index, bool inGoldList);

    // Effect slot
    void startBlowingEffect();
    void startJumpEffect();
    void startMagnetEffect();
    void startSlowEffect();
    void startUnbeatableEffect();
    void startUserItemClickedRushEffect();
    void addHeight(float dy);
    void checkEffect(float dt);
    void checkIfPlayDisappearAnim();
    void stopEffect();

    // Read-outs for the scene, the factory and tests.
    ItemType getEffectType() const { return m_nEffectType; }
    float getEffectDuration() const { return m_fEffectDuration; }
    float getEffectTime() const { return m_fEffectTime; }
    float getRushHeight() const { return m_fRushHeight; }
    float getGenerateRate() const { return m_fGenerateRate; }
    int getItemRateIndex() const { return m_nItemRateIndex; }
    // Points into the manager's own array of s_nITEM_KIND_NUMBER floats: the caller must not free
    // it, and later weight changes show through it.
    const float* getItemWeights() const { return m_fItemWeights; }
    bool getLastIsThorn() const { return m_bLastIsThorn; }
    engine::Size getItemSize(ItemType type) const;
    static float durationForLevel(int level);

    // The rows come from RateManager when the manager is made; tests put
    // tables of their own in their place (row 0's weights are taken at once).
    void setItemRates(const std::vector<ItemRate>& items, const std::vector<GoldRate>& golds);
    // Re-measures the kinds' sizes from the item sheet and the monster skeleton.
    void measureItemSizes();

protected:
    ItemManager();
    virtual ~ItemManager() = default;

private:
    void copyWeights(const ItemRate& row);
    void startTimedEffect(ItemType type, int level);
    void undoEffect(ItemType type, bool stopping);
    void hurtFrog();
    void removeFromScene(const Item& item);

    // Not owned: the defaulted destructor leaves the scene alone, so whoever destroys the scene
    // has to reset this pointer.
    GameSceneDelegate* m_pGameScene = nullptr;
    // Must stay in the order of the ladders, oldest first: LadderManager::gainAnItemFromLadder
    // walks both lists from their newest ends to match an entry with its ladder. That walk steps
    // over ITEM_BOMB entries without using up a flagged ladder.
    std::vector<Item> m_vItems;
    std::vector<Item> m_vGolds;
    std::map<ItemType, engine::Size> m_mItemSize;
    float m_fGenerateRate = s_fINIT_GENERATE_RATE;
    // Indexed by kind number; zero until a rate row is copied in.
    float m_fItemWeights[s_nITEM_KIND_NUMBER] = {};
    int m_nItemRateIndex = 0;
    bool m_bLastIsThorn = false;
    bool m_bHasGenerateAnItem = false;

    bool m_bIsInEffect = false;
    // Holds ITEM_BLOW before an effect has ever started, so it tells nothing by itself; read it
    // together with m_bIsInEffect. Type, duration and time exist once, so a second timed effect
    // cannot be tracked beside the first.
    ItemType m_nEffectType = ITEM_BLOW;
    float m_fEffectDuration = s_fFIX_EFFECT_LAST_TIME_LEVEL1;
    float m_fEffectTime = 0.f;
    bool m_bHasPlayedDisappearAnim = false;
    bool m_bIsBlowing = false;
    bool m_bIsJumpHigh = false;
    bool m_bIsMagnetEffecting = false;
    bool m_bIsRushing = false;
    float m_fRushHeight = 0.f;

    // Held by value, so a table passed to setItemRates may be destroyed after the call.
    std::vector<ItemRate> m_vItemRates;
    std::vector<GoldRate> m_vGoldRates;
};
