/*
 * Holds the player's state within a run and across runs: score, height, lives and timed modes stay
 * in memory, while gold, item counts and item levels are also kept in UserDefault. getInstance()
 * creates the kernel and the managers, then loads the stored values; startANewGame() later resets
 * the run and leaves the stored values alone. During play, update() advances the mode timers and
 * dealWithHeightAndScore() turns distance into score and spawn triggers. Methods that gain or
 * spend gold or items change the fields first, then call saveData(), which writes the whole set.
 */
#include "game/play/GameKernel.h"

#include <utility>
#include <vector>

#include "engine/core/Random.h"
#include "engine/platform/UserDefault.h"
#include "game/content/GameDataManager.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/content/RateManager.h"
#include "game/screens/MusicManager.h"

// Frog statuses of the play scene (its constants carry the same values).
namespace {
constexpr int kFrogStatusNormal = 0;
constexpr int kFrogStatusUnbeatable = 3;
}  // namespace

const int GameKernel::s_nINITIAL_BLOOD = 3;
const int GameKernel::s_nITEM_MAX_LEVEL = 5;
const int GameKernel::s_nENERGY_PER_GOLD = 5;
const float GameKernel::s_fFULL_ENERGY_VALUE = 100.0f;
const float GameKernel::s_nSCORE_PER_PIXEL = 0.5f;
const float GameKernel::s_fSUPER_MODE_LAST_TIME = 5.0f;
const float GameKernel::s_nBLOWING_LAST_TIME = 5.0f;
const float GameKernel::s_fAFTER_DAMAGE_UNBEATABLE_TIME = 2.0f;
const int GameKernel::s_nGAIN_RUSH_ITEM_NUMBER = 1;
const int GameKernel::s_nGAIN_RECOVERY_ITEM_NUMBER = 1;
const int GameKernel::s_nGAIN_UNBEATABLE_ITEM_NUMBER = 1;

// These texts are the keys of existing saves. Changing one makes loadKey() find nothing under it
// and start that value from its default again.
const std::string GameKernel::s_sPLAYER_GOLD = "s_splayer_gold";
const std::string GameKernel::s_sPLAYER_HIGHEST_SCORE = "s_splayer_highest_score";
const std::string GameKernel::s_sPLAYER_ITEM_BLOOD = "s_splayer_item_blood";
const std::string GameKernel::s_sPLAYER_ITEM_RUSH = "s_splayer_item_rush";
const std::string GameKernel::s_sPLAYER_ITEM_UNBEATABLE = "s_splayer_item_unbeatable";
const std::string GameKernel::s_sPLAYER_ITEM_LEVEL_MAGNET = "s_splayer_item_level_magnet";
const std::string GameKernel::s_sPLAYER_ITEM_LEVEL_SLOW = "s_splayer_item_level_slow";
const std::string GameKernel::s_sPLAYER_ITEM_LEVEL_JUMP = "s_splayer_item_level_jump";
const std::string GameKernel::s_sPLAYER_ITEM_LEVEL_BLOW = "s_splayer_item_level_blow";
const std::string GameKernel::s_sPLAYER_ITEM_LEVEL_UNBEATABLE = "s_splayer_item_level_unbeatable";
const std::string GameKernel::s_sPLAYER_IF_FIRST_TIME_PLAY = "s_splayer_if_first_time_play";

GameKernel* GameKernel::s_pInstance = nullptr;

// The first call is not guarded by a lock, so it must not be made from two threads at once.
GameKernel* GameKernel::getInstance() {
    if (!s_pInstance) {
        // Published before init(): the managers init() creates may ask for the kernel.
        s_pInstance = new GameKernel();
        s_pInstance->init();
    }
    return s_pInstance;
}

// The run values here are repeated in startANewGame(); change both together, or the first run will
// differ from later ones. The item counts and levels are placeholders until initData() replaces
// them.
GameKernel::GameKernel()
    : m_bHasUsedJump(false),
      m_fSpeicalTagY(0),
      m_fStartJumpSpeed(25.0f),
      m_fJumpSpeed(11.5f),
      m_fUpAcceleration(17.0f),
      m_fDownAcceleration(20.0f),
      m_pGameScene(nullptr),
      m_bIfUnbeatable(false),
      m_fPowerGauge(0),
      m_bIsOnsuperMode(false),
      m_fUnbeatableTime(0),
      m_nGameSceneId(0),
      m_bIsGuide(false),
      m_bIfHasJustBeenShot(false),
      m_nScore(0),
      m_fCurrentHeight(0),
      m_fCurrentNormalHeight(0),
      m_fHeightTagForExtendGap(0),
      m_fItemGenerateDistance(0),
      m_nPlayerBlood(s_nINITIAL_BLOOD),
      m_nPlayerGold(0),
      m_nPlayerTotalGold(0),
      m_fSuperModeTime(0),
      m_fUnbeatableElapsed(0),
      m_bHasSentNormalStatus(false),
      m_nBloodItemNumber(5),
      m_nRushItemNumber(5),
      m_nUnbeatableItemNumber(5),
      m_nMagnetItemLevel(1),
      m_nBlowItemLevel(1),
      m_nJumpItemLevel(1),
      m_nSlowItemLevel(1),
      m_nUnbeatableItemLevel(1) {}

// The managers come before initData(), so a manager that asks for the kernel while being created
// sees the constructor's values, not the stored ones.
void GameKernel::init() {
    LadderManager::getInstance();
    RateManager::getInstance();
    ItemManager::getInstance();
    GameDataManager::getInstance();
    MusicManager::getInstance();
    initData();
}

// Reads a stored integer, or stores and returns the default when there is none. The result is true
// when the default was written. -1 marks a missing key, so a value of -1 cannot be kept: it would
// be replaced by the default on the next load.
bool GameKernel::loadKey(const std::string& key, int defaultValue, int& out) {
    engine::UserDefault& store = engine::UserDefault::getInstance();
    if (store.getIntegerForKey(key, -1) == -1) {
        store.setIntegerForKey(key, defaultValue);
        out = defaultValue;
        return true;
    }
    out = store.getIntegerForKey(key);
    return false;
}

void GameKernel::initData() {
    if (loadKey(s_sPLAYER_GOLD, 0, m_nPlayerTotalGold)) m_nPlayerGold = 0;
    loadKey(s_sPLAYER_ITEM_BLOOD, 5, m_nBloodItemNumber);
    loadKey(s_sPLAYER_ITEM_RUSH, 5, m_nRushItemNumber);
    loadKey(s_sPLAYER_ITEM_UNBEATABLE, 5, m_nUnbeatableItemNumber);
    loadKey(s_sPLAYER_ITEM_LEVEL_MAGNET, 1, m_nMagnetItemLevel);
    loadKey(s_sPLAYER_ITEM_LEVEL_SLOW, 1, m_nSlowItemLevel);
    loadKey(s_sPLAYER_ITEM_LEVEL_JUMP, 1, m_nJumpItemLevel);
    loadKey(s_sPLAYER_ITEM_LEVEL_BLOW, 1, m_nBlowItemLevel);
    loadKey(s_sPLAYER_ITEM_LEVEL_UNBEATABLE, 1, m_nUnbeatableItemLevel);
    int firstPlay = 0;
    bool missing = loadKey(s_sPLAYER_IF_FIRST_TIME_PLAY, 0, firstPlay);
    // On a first launch loadKey() has just stored 0, and later launches read that 0 back, so the
    // guide stays on until hasGuide() writes 1.
    m_bIsGuide = missing || firstPlay == 0;
}

// The highest score and the guide flag are not part of this set; refreshHighestScore() and
// hasGuide() write them directly.
void GameKernel::saveData() {
    // One write for all nine, so a crash cannot leave the balance of one
    // purchase next to the counts of another.
    engine::UserDefault::getInstance().setIntegersForKeys({
        {s_sPLAYER_GOLD, m_nPlayerTotalGold},
        {s_sPLAYER_ITEM_BLOOD, m_nBloodItemNumber},
        {s_sPLAYER_ITEM_RUSH, m_nRushItemNumber},
        {s_sPLAYER_ITEM_UNBEATABLE, m_nUnbeatableItemNumber},
        {s_sPLAYER_ITEM_LEVEL_MAGNET, m_nMagnetItemLevel},
        {s_sPLAYER_ITEM_LEVEL_UNBEATABLE, m_nUnbeatableItemLevel},
        {s_sPLAYER_ITEM_LEVEL_BLOW, m_nBlowItemLevel},
        {s_sPLAYER_ITEM_LEVEL_SLOW, m_nSlowItemLevel},
        {s_sPLAYER_ITEM_LEVEL_JUMP, m_nJumpItemLevel},
    });
}

// Total gold, item counts and item levels are left out on purpose of lasting between runs; only
// the gold counted for the run returns to 0.
void GameKernel::startANewGame() {
    m_bHasUsedJump = false;
    m_fSpeicalTagY = 0;
    m_fStartJumpSpeed = 25.0f;
    m_fJumpSpeed = 11.5f;
    m_fUpAcceleration = 17.0f;
    m_fDownAcceleration = 20.0f;
    // Drops the scene of the previous run. Until a new one is set, the kernel skips its calls to
    // the scene, so the scene has to be set after this call.
    m_pGameScene = nullptr;
    m_bIfUnbeatable = false;
    m_fPowerGauge = 0;
    m_bIsOnsuperMode = false;
    m_fUnbeatableTime = 0;
    m_nScore = 0;
    m_fCurrentHeight = 0;
    m_fCurrentNormalHeight = 0;
    m_fHeightTagForExtendGap = 0;
    m_fItemGenerateDistance = 0;
    m_nPlayerBlood = s_nINITIAL_BLOOD;
    m_nPlayerGold = 0;
    m_fSuperModeTime = 0;
    m_fUnbeatableElapsed = 0;
    m_nGameSceneId = createAGameSceneId();
    // The managers are reset after the kernel's fields, so they find the new run's values if they
    // read them.
    LadderManager::getInstance()->onInit();
    ItemManager::getInstance()->onInit();
}

void GameKernel::hasGuide() {
    engine::UserDefault::getInstance().setIntegerForKey(s_sPLAYER_IF_FIRST_TIME_PLAY, 1);
    m_bIsGuide = false;
}

// Super mode is handled first, so in the step that ends it the unbeatable part below already sees
// it as off and may restore the normal look.
void GameKernel::update(float dt) {
    if (m_bIsOnsuperMode) {
        m_fSuperModeTime += dt;
        if (m_fSuperModeTime > s_fSUPER_MODE_LAST_TIME) {
            // Timer and flag are cleared before the scene is told, so a scene that asks back finds
            // super mode over.
            m_fSuperModeTime = 0;
            m_bIsOnsuperMode = false;
            if (m_pGameScene) m_pGameScene->resetSceneNormalStatus(ITEM_BLOW, true);
        }
    }
    if (m_bIfUnbeatable) {
        m_fUnbeatableElapsed += dt;
        // The normal look returns s_fDISAPPEAR_TIME_BUBBLE seconds before the protection ends. The
        // sent flag keeps this to one call per activation, and super mode holds it back so that
        // its own look is not replaced.
        if (m_fUnbeatableElapsed >= m_fUnbeatableTime - ItemManager::s_fDISAPPEAR_TIME_BUBBLE &&
            !m_bHasSentNormalStatus && !m_bIsOnsuperMode) {
            if (m_pGameScene) m_pGameScene->setFrogImageAndAnim(kFrogStatusNormal);
            m_bHasSentNormalStatus = true;
        }
        // Only the flag changes here; the elapsed time stays until activateUnbeatableMode() sets
        // it to 0 again.
        if (m_fUnbeatableElapsed >= m_fUnbeatableTime) m_bIfUnbeatable = false;
    }
}

// Takes the distance of one step, not the total height, and feeds it to several counters that each
// have their own limit.
void GameKernel::dealWithHeightAndScore(float dy) {
    // Both the step and the sum lose their fraction. With a score of 10 and dy = 7.9, the step
    // counts as 7, adds 3.5, and 13.5 is stored as 13.
    m_nScore = static_cast<int>(static_cast<float>(m_nScore) +
                                static_cast<float>(static_cast<int>(dy)) * s_nSCORE_PER_PIXEL);
    m_fCurrentHeight += dy;
    // Stops growing once it has passed the limit, so it shows that the limit was reached, not how
    // far the player has climbed since.
    if (m_fHeightTagForExtendGap <= LadderManager::s_fMAX_HEIGHT_OF_EXTENDGAP) m_fHeightTagForExtendGap += dy;

    LadderManager* ladders = LadderManager::getInstance();
    // Distance is collected up to the trigger height. Past it, or while a special section is
    // running, each step goes to triggerASpecial() instead and the collected distance starts again
    // from 0.
    if (m_fSpeicalTagY <= LadderManager::s_fSPECIAL_TRIGGER_HEIGHT && !ladders->getIfInSpecial()) {
        m_fSpeicalTagY += dy;
    } else {
        ladders->triggerASpecial(dy);
        m_fSpeicalTagY = 0;
    }
    // Asked again because triggerASpecial() ran in between; distance inside a special section does
    // not count as normal height.
    if (!ladders->getIfInSpecial()) m_fCurrentNormalHeight += dy;

    ItemManager* items = ItemManager::getInstance();
    if (items->getHasGenerateAnItem()) {
        m_fItemGenerateDistance += dy;
        // After an item the flag blocks for more than 1136 units. In steps of 100 it clears at
        // 1200, and the 64 beyond the limit are not carried over.
        if (m_fItemGenerateDistance > 1136) {
            items->setHasGenerateAnItem(false);
            m_fItemGenerateDistance = 0;
        }
    }
}

// A new call replaces the running one instead of adding to it: elapsed time returns to 0 and
// `seconds` becomes the full duration, even if more time was left before.
void GameKernel::activateUnbeatableMode(float seconds, bool changeLook) {
    m_bIfUnbeatable = true;
    m_bHasSentNormalStatus = false;
    m_fUnbeatableElapsed = 0;
    m_fUnbeatableTime = seconds;
    if (changeLook && m_pGameScene) m_pGameScene->setFrogImageAndAnim(kFrogStatusUnbeatable);
}

// Protection is given the same 5 s as super mode, without the unbeatable look. The gauge is
// emptied because this mode is what it was filled for.
void GameKernel::activateSuperMode() {
    m_bIsOnsuperMode = true;
    activateUnbeatableMode(s_fSUPER_MODE_LAST_TIME, false);
    m_fPowerGauge = 0;
}

// The share of super mode still left: after 2 s it is (5 - 2) / 5 = 0.6. Outside the mode the
// timer is 0 and the result is 1.
float GameKernel::getCurrentPowerRate() const {
    return (s_fSUPER_MODE_LAST_TIME - m_fSuperModeTime) / s_fSUPER_MODE_LAST_TIME;
}

void GameKernel::lifeChange(int delta) {
    // The sum is made in a wider type, so an extreme delta cannot overflow before it is limited to
    // 0..3.
    long long lives = static_cast<long long>(m_nPlayerBlood) + delta;
    if (lives < 0) lives = 0;
    if (lives > s_nINITIAL_BLOOD) lives = s_nINITIAL_BLOOD;
    m_nPlayerBlood = static_cast<int>(lives);
}

void GameKernel::EffectPlayerBlood(LifeEffectType type) {
    switch (type) {
        case LIFE_DECREASE:
        case LIFE_DECREASE_ALT:
            lifeChange(-1);
            break;
        case LIFE_INCREASE:
            lifeChange(1);
            break;
        case LIFE_REFILL:
            m_nPlayerBlood = s_nINITIAL_BLOOD;
            break;
        case LIFE_REFILL_PLUS_ONE:
            // Set directly, because lifeChange() would cut the fourth life off again. A later loss
            // goes through it and leads from 4 to 3.
            m_nPlayerBlood = s_nINITIAL_BLOOD + 1;
            break;
        default:
            break;
    }
}

// Counts the coin for the run and for the lasting total. Each coin with energy adds 5, so 20 coins
// fill an empty gauge to 100, where it stays.
void GameKernel::gainAGold(bool addEnergy) {
    if (addEnergy) {
        m_fPowerGauge += s_nENERGY_PER_GOLD;
        if (m_fPowerGauge >= s_fFULL_ENERGY_VALUE) m_fPowerGauge = s_fFULL_ENERGY_VALUE;
    }
    ++m_nPlayerGold;
    ++m_nPlayerTotalGold;
    saveData();
}

// Raises the lasting total only; the gold counted for the run and the gauge do not move.
void GameKernel::gainGolds(int n) {
    m_nPlayerTotalGold += n;
    saveData();
}

// With none left the call returns without a sign, so a caller that grants the effect must check
// the count first. The two methods below work the same way.
void GameKernel::useABloodItem() {
    if (m_nBloodItemNumber <= 0) return;
    --m_nBloodItemNumber;
    saveData();
}

void GameKernel::useARushItem() {
    if (m_nRushItemNumber <= 0) return;
    --m_nRushItemNumber;
    saveData();
}

void GameKernel::useAnUnBeatableItem() {
    if (m_nUnbeatableItemNumber <= 0) return;
    --m_nUnbeatableItemNumber;
    saveData();
}

void GameKernel::gainBloodItems(int n) {
    m_nBloodItemNumber += n;
    saveData();
}

void GameKernel::gainRushItems(int n) {
    m_nRushItemNumber += n;
    saveData();
}

void GameKernel::gainUnbeatableItem(int n) {
    m_nUnbeatableItemNumber += n;
    saveData();
}

namespace {
// The three types sold as single items; ITEM_BLOW is kept in the rush item count.
bool isBuyable(ItemType type) {
    return type == ITEM_RECOVERY || type == ITEM_UNBEATABLE || type == ITEM_BLOW;
}
}  // namespace

// Types that are not sold answer true here, while useGoldsToBuyItem() refuses them, so true does
// not promise a purchase.
bool GameKernel::checkIsGoldEnough(ItemType type) {
    if (!isBuyable(type)) return true;
    std::map<ItemType, int> prices = GameDataManager::getInstance()->getBuyItemCost();
    auto it = prices.find(type);
    // No price loaded (the table was missing): nothing can be bought.
    if (it == prices.end()) return false;
    return m_nPlayerTotalGold >= it->second;
}

bool GameKernel::useGoldsToBuyItem(ItemType type) {
    if (!isBuyable(type)) return false;
    // The map is kept in a local variable because the iterator below points into it.
    std::map<ItemType, int> prices = GameDataManager::getInstance()->getBuyItemCost();
    auto it = prices.find(type);
    if (it == prices.end()) return false;
    const int price = it->second;
    if (m_nPlayerTotalGold < price) return false;
    m_nPlayerTotalGold -= price;
    if (type == ITEM_RECOVERY)
        m_nBloodItemNumber += s_nGAIN_RECOVERY_ITEM_NUMBER;
    else if (type == ITEM_UNBEATABLE)
        m_nUnbeatableItemNumber += s_nGAIN_UNBEATABLE_ITEM_NUMBER;
    else
        m_nRushItemNumber += s_nGAIN_RUSH_ITEM_NUMBER;
    saveData();
    // Tells whether the gold left would pay for one more. At a price of 100, a balance of 250
    // leaves 150 and gives true; 150 leaves 50 and gives false, with the item added in both cases.
    return m_nPlayerTotalGold >= price;
}

// Gives direct access to the level field, so itemLevelUp() can read and raise it without a switch
// of its own. Null means the type has no level.
int* GameKernel::levelFor(ItemType type) {
    switch (type) {
        case ITEM_BLOW:
            return &m_nBlowItemLevel;
        case ITEM_JUMP:
            return &m_nJumpItemLevel;
        case ITEM_MAGNET:
            return &m_nMagnetItemLevel;
        case ITEM_SLOW:
            return &m_nSlowItemLevel;
        case ITEM_UNBEATABLE:
            return &m_nUnbeatableItemLevel;
        default:
            return nullptr;
    }
}

bool GameKernel::itemLevelUp(ItemType type) {
    int* level = levelFor(type);
    // A type without a level costs nothing and changes nothing, yet counts as success.
    if (!level) {
        saveData();
        return true;
    }
    std::map<ItemType, std::vector<int>> table = GameDataManager::getInstance()->getUpdateItemCost();
    auto it = table.find(type);
    // A level without a price entry (past the table, or a damaged stored
    // level) is not an upgrade that can be bought: nothing is charged.
    if (it == table.end() || *level < 1 || static_cast<size_t>(*level - 1) >= it->second.size()) return false;
    // The entry at index level - 1 is the price of leaving that level: going from 2 to 3 costs
    // entry 1.
    const int price = it->second[*level - 1];
    if (m_nPlayerTotalGold < price) return false;
    m_nPlayerTotalGold -= price;
    saveData();
    if (*level < s_nITEM_MAX_LEVEL) ++*level;
    saveData();
    return true;
}

bool GameKernel::ifCanRebirth() const {
    return m_nPlayerTotalGold >= GameDataManager::s_nREBIRTH_COST;
}

// Checks the balance itself, so it can be called without ifCanRebirth() and never takes the gold
// below 0 for a positive cost.
bool GameKernel::useGoldsToRebirth() {
    if (!ifCanRebirth()) return false;
    m_nPlayerTotalGold -= GameDataManager::s_nREBIRTH_COST;
    saveData();
    return true;
}

// True only for a new record: an equal score is not one, but the first score ever stored is, even
// 0. Call it before startANewGame(), which clears the score.
bool GameKernel::refreshHighestScore() {
    engine::UserDefault& store = engine::UserDefault::getInstance();
    const int stored = store.getIntegerForKey(s_sPLAYER_HIGHEST_SCORE, -1);
    if (stored != -1 && stored >= m_nScore) return false;
    store.setIntegerForKey(s_sPLAYER_HIGHEST_SCORE, m_nScore);
    return true;
}

int GameKernel::getHighestScore() {
    return engine::UserDefault::getInstance().getIntegerForKey(s_sPLAYER_HIGHEST_SCORE);
}

// r lies in 0..99, so 0 to 49 gives scene 1 and 50 to 99 gives scene 2, an even split.
int GameKernel::createAGameSceneId() {
    const uint32_t r = engine::random32() % 100u;
    return r < 50u ? 1 : 2;
}
