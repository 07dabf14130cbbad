#pragma once

#include <map>
#include <vector>

#include "engine/core/Math.h"
#include "game/content/GameTypes.h"
#include "game/content/Ladder.h"
#include "game/content/RateManager.h"

class GameSceneDelegate;
namespace engine {
class Node;
}

// The endless column of ladders: one record per ladder on the field, the kind
// weights in force, gap bounds and generation front. Main thread only.
class LadderManager {
public:
    static constexpr unsigned s_nMIN_INIT_VERTICAL_GAP = 80;
    static constexpr unsigned s_nMAX_INIT_VERTICAL_GAP = 100;
    static constexpr float s_fMAX_HEIGHT_OF_EXTENDGAP = 50000.f;
    static constexpr float s_fSPECIAL_TRIGGER_HEIGHT = 8000.f;
    static constexpr int s_nLADDER_TYPE_NUMBER = 7;
    static constexpr int s_nMIN_LADDER_NUMBER_PER_LINE = 1;
    static constexpr int s_nMAX_LADDER_NUMBER_PER_LINE = 1;
    static constexpr float s_fMOVE_LADDER_SPEED = 160.f;
    static constexpr float s_fDISAPPEAR_OPACITY = 51.f;
    static constexpr float s_fSINK_DISTANCE = 35.f;
    // Lines are generated while the front is at most this high.
    static constexpr float s_fGENERATE_FRONT = 2500.f;

    static LadderManager* getInstance();

    virtual GameSceneDelegate* getGameScene() const { return m_pGameScene; }
    virtual void setGameScene(GameSceneDelegate* scene) { m_pGameScene = scene; }
    virtual std::vector<Ladder> getLadders() const { return m_vLadders; }
    virtual bool getIfInSpecial() const { return m_bIfInSpecial; }

    void onInit();
    void onInitgenerateLadders();
    void update(float dt);
    void reduceCurrentHight(float dy);
    void refreshGap(float dy);
    void triggerASpecial(float dy);
    void refreshLadderRate();
    void generateLadderForPerLine();
    Ladder generateARandomLadder();
    void vectorPop();

    void setHasBeenGenerate(int index);
    void setHasStanded(int index);
    void setIsMovingLeftWard(bool leftWard, int index);
    void updateLadderPosition(float x, float y, int index);
    void setSpriteForLadder(engine::Node* node, int index);
    void gainAnItemFromLadder(int index);

    // Read-outs for the scene, the factory and tests.
    float getCurrentHeight() const { return m_fCurrentHeight; }
    unsigned getMinGap() const { return m_nMinGap; }
    unsigned getMaxGap() const { return m_nMaxGap; }
    const float* getLadderWeights() const { return m_fLadderWeights; }
    unsigned getNormalRateIndex() const { return m_nNormalRateIndex; }
    int getSpecialRateIndex() const { return m_nSpecialRateIndex; }
    float getSpecialHeight() const { return m_fSpecialHeight; }
    bool getNeedRestoreRate() const { return m_bNeedRestoreRate; }
    bool getLastIsFake() const { return m_bLastIsFake; }
    engine::Size getLadderSize(LadderType type) const;

    // The rows come from RateManager when the manager is made; tests put
    // tables of their own in their place.
    void setLadderRates(const std::vector<LadderRate>& normal, const std::vector<LadderRate>& special);
    // Re-measures the kinds' sizes from the ladder sheet (after the sheet changed).
    void measureLadderSizes();

protected:
    LadderManager();
    virtual ~LadderManager() = default;

private:
    void copyWeights(const LadderRate& row);

    GameSceneDelegate* m_pGameScene = nullptr;
    std::vector<Ladder> m_vLadders;
    bool m_bIfInSpecial = false;
    unsigned m_nNormalRateIndex = 0;
    int m_nSpecialRateIndex = 0;
    float m_fNextNormalRateHeight = 0.f;
    float m_fSpecialHeight = 0.f;
    bool m_bNeedRestoreRate = false;
    float m_fCurrentHeight = 0.f;
    unsigned m_nMinGap = s_nMIN_INIT_VERTICAL_GAP;
    unsigned m_nMaxGap = s_nMAX_INIT_VERTICAL_GAP;
    float m_fMinGapProgress = 0.f;
    float m_fMaxGapProgress = 0.f;
    std::map<LadderType, engine::Size> m_mLadderSize;
    float m_fLadderWeights[s_nLADDER_TYPE_NUMBER] = {};
    bool m_bLastIsFake = false;
    std::vector<LadderRate> m_vNormalRates;
    std::vector<LadderRate> m_vSpecialRates;
};
