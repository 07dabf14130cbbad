/*
 * Keeps the numbers of a run (height, score, life, gauge and timed states) together with the
 * stored counters for crystals, items and item levels, in one shared object. The play scene
 * registers itself here as a delegate, calls update once per active frame and asks for the current
 * mode before it moves the frog. Values with a setter can be written from outside, while the
 * others change only through this class's own methods. Stored counters pass through loadKey, which
 * fills in a default for a missing key.
 */
#pragma once

#include <string>

#include "game/content/GameTypes.h"
#include "game/play/GameSceneDelegate.h"

// What the life change of a revival does (EffectPlayerBlood).
enum LifeEffectType : int32_t {
    // The values are explicit and the underlying type is fixed at 32 bits, so inserting a new
    // entry must not renumber these. The enum is unscoped, so its names are visible globally and
    // convert to int without a cast.
    LIFE_DECREASE = 0,
    LIFE_DECREASE_ALT = 1,
    LIFE_INCREASE = 2,
    LIFE_REFILL = 3,
    LIFE_REFILL_PLUS_ONE = 4,
};

// The run's state that is not a display node, and the player's stored
// progress. Process-wide singleton, main thread only.
class GameKernel {
public:
    static GameKernel* getInstance();

    // Accessor table (virtual, in this order).
    virtual bool getHasUsedJump() const { return m_bHasUsedJump; }
    virtual void setHasUsedJump(bool v) { m_bHasUsedJump = v; }
    virtual float getSpeicalTagY() const { return m_fSpeicalTagY; }
    virtual void setSpeicalTagY(float v) { m_fSpeicalTagY = v; }
    virtual float getStartJumpSpeed() const { return m_fStartJumpSpeed; }
    virtual void setStartJumpSpeed(float v) { m_fStartJumpSpeed = v; }
    virtual float getJumpSpeed() const { return m_fJumpSpeed; }
    virtual void setJumpSpeed(float v) { m_fJumpSpeed = v; }
    virtual float getUpAcceleration() const { return m_fUpAcceleration; }
    virtual void setUpAcceleration(float v) { m_fUpAcceleration = v; }
    virtual float getDownAcceleration() const { return m_fDownAcceleration; }
    virtual void setDownAcceleration(float v) { m_fDownAcceleration = v; }
    virtual GameSceneDelegate* getGameScene() const { return m_pGameScene; }
    // The play scene passes itself in during its init, before the first ladders are made. Its
    // destructor passes null, but only if it is still the one registered, so callers must expect
    // null between scenes.
    virtual void setGameScene(GameSceneDelegate* v) { m_pGameScene = v; }
    virtual bool getIfUnbeatable() const { return m_bIfUnbeatable; }
    virtual void setIfUnbeatable(bool v) { m_bIfUnbeatable = v; }
    // There is no setter for the gauge, so outside code can read it but has to go through this
    // class's methods to move it.
    virtual float getPowerGauge() const { return m_fPowerGauge; }
    // The scene reads this before it calls update on the kernel, so a mode that update ends or
    // starts affects the frog's motion from the next frame on.
    virtual bool getIsOnsuperMode() const { return m_bIsOnsuperMode; }
    virtual float getUnbeatableTime() const { return m_fUnbeatableTime; }
    virtual int getGameSceneId() const { return m_nGameSceneId; }
    // Has to be set before the play scene is created, because the scene picks its background from
    // it once, during init. Id 1 gives four layers and id 2 gives six; other ids give no
    // background.
    virtual void setGameSceneId(int v) { m_nGameSceneId = v; }
    virtual bool getIsGuide() const { return m_bIsGuide; }
    virtual bool getIfHasJustBeenShot() const { return m_bIfHasJustBeenShot; }
    virtual void setIfHasJustBeenShot(bool v) { m_bIfHasJustBeenShot = v; }

    // Creation and lifetime.
    void init();
    void initData();
    void saveData();
    void startANewGame();
    void hasGuide();

    // Per frame and per climb.
    void update(float dt);
    void dealWithHeightAndScore(float dy);
    void activateUnbeatableMode(float seconds, bool changeLook);
    void activateSuperMode();
    float getCurrentPowerRate() const;
    void lifeChange(int delta);
    void EffectPlayerBlood(LifeEffectType type);
    void gainAGold(bool addEnergy);

    // These getters are not virtual, so they take no place in the accessor table above, and their
    // order is free.
    int getScore() const { return m_nScore; }
    float getCurrentHeight() const { return m_fCurrentHeight; }
    float getCurrentNormalHeight() const { return m_fCurrentNormalHeight; }
    float getHeightTagForExtendGap() const { return m_fHeightTagForExtendGap; }
    float getItemGenerateDistance() const { return m_fItemGenerateDistance; }
    int getPlayerBlood() const { return m_nPlayerBlood; }
    int getPlayerGold() const { return m_nPlayerGold; }
    int getPlayerTotalGold() const { return m_nPlayerTotalGold; }
    int getBloodItemNumber() const { return m_nBloodItemNumber; }
    int getRushItemNumber() const { return m_nRushItemNumber; }
    int getUnbeatableItemNumber() const { return m_nUnbeatableItemNumber; }
    int getMagnetItemLevel() const { return m_nMagnetItemLevel; }
    int getBlowItemLevel() const { return m_nBlowItemLevel; }
    int getJumpItemLevel() const { return m_nJumpItemLevel; }
    int getSlowItemLevel() const { return m_nSlowItemLevel; }
    int getUnbeatableItemLevel() const { return m_nUnbeatableItemLevel; }

    // Crystals and consumables.
    void gainGolds(int n);
    void useABloodItem();
    void useARushItem();
    void useAnUnBeatableItem();
    void gainBloodItems(int n);
    void gainRushItems(int n);
    void gainUnbeatableItem(int n);
    bool checkIsGoldEnough(ItemType type);
    bool useGoldsToBuyItem(ItemType type);
    bool itemLevelUp(ItemType type);
    bool ifCanRebirth() const;
    bool useGoldsToRebirth();
    bool refreshHighestScore();
    int getHighestScore();

    int createAGameSceneId();

    static const int s_nINITIAL_BLOOD;
    static const int s_nITEM_MAX_LEVEL;
    static const int s_nENERGY_PER_GOLD;
    static const float s_fFULL_ENERGY_VALUE;
    // A float in spite of the s_n prefix, so a product with it has to be converted explicitly
    // before it goes into an integer such as the score.
    static const float s_nSCORE_PER_PIXEL;
    static const float s_fSUPER_MODE_LAST_TIME;
    static const float s_nBLOWING_LAST_TIME;
    static const float s_fAFTER_DAMAGE_UNBEATABLE_TIME;
    static const int s_nGAIN_RUSH_ITEM_NUMBER;
    static const int s_nGAIN_RECOVERY_ITEM_NUMBER;
    static const int s_nGAIN_UNBEATABLE_ITEM_NUMBER;

    // The text of a key must not change once progress has been stored under it. loadKey would find
    // the new text missing, write the default and start that counter again.
    static const std::string s_sPLAYER_GOLD;
    static const std::string s_sPLAYER_HIGHEST_SCORE;
    static const std::string s_sPLAYER_ITEM_BLOOD;
    static const std::string s_sPLAYER_ITEM_RUSH;
    static const std::string s_sPLAYER_ITEM_UNBEATABLE;
    static const std::string s_sPLAYER_ITEM_LEVEL_MAGNET;
    static const std::string s_sPLAYER_ITEM_LEVEL_SLOW;
    static const std::string s_sPLAYER_ITEM_LEVEL_JUMP;
    static const std::string s_sPLAYER_ITEM_LEVEL_BLOW;
    static const std::string s_sPLAYER_ITEM_LEVEL_UNBEATABLE;
    static const std::string s_sPLAYER_IF_FIRST_TIME_PLAY;

protected:
    // The fields below carry no initial values in this header, so a newly added field must be set
    // during construction or initialisation before anything reads it.
    GameKernel();
    // Protected, so code outside the class cannot delete the shared object through the pointer
    // that getInstance returns.
    virtual ~GameKernel() = default;

    static GameKernel* s_pInstance;

private:
    // Reads one stored counter: the default is written and used when the key
    // is missing. Answers whether it was missing.
    bool loadKey(const std::string& key, int defaultValue, int& out);
    // Returns the address of a level field, so one piece of code can both read and change the
    // level of whichever item type it is given.
    int* levelFor(ItemType type);

    bool m_bHasUsedJump;
    float m_fSpeicalTagY;
    float m_fStartJumpSpeed;
    float m_fJumpSpeed;
    float m_fUpAcceleration;
    float m_fDownAcceleration;
    // Not owned: the defaulted destructor leaves it alone, and the scene's lifetime is managed
    // elsewhere.
    GameSceneDelegate* m_pGameScene;
    bool m_bIfUnbeatable;
    float m_fPowerGauge;
    bool m_bIsOnsuperMode;
    float m_fUnbeatableTime;
    int m_nGameSceneId;
    bool m_bIsGuide;
    bool m_bIfHasJustBeenShot;
    int m_nScore;
    float m_fCurrentHeight;
    float m_fCurrentNormalHeight;
    float m_fHeightTagForExtendGap;
    float m_fItemGenerateDistance;
    int m_nPlayerBlood;
    int m_nPlayerGold;
    int m_nPlayerTotalGold;
    // This field and the two after it have no accessor. They are bookkeeping between calls, and no
    // other class can depend on them.
    float m_fSuperModeTime;
    float m_fUnbeatableElapsed;
    bool m_bHasSentNormalStatus;
    int m_nBloodItemNumber;
    int m_nRushItemNumber;
    int m_nUnbeatableItemNumber;
    int m_nMagnetItemLevel;
    int m_nBlowItemLevel;
    int m_nJumpItemLevel;
    int m_nSlowItemLevel;
    int m_nUnbeatableItemLevel;
};
