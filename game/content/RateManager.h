#pragma once

#include <string>
#include <vector>

// One row of the ladder tables ("Normal" and "Special"). Weights stand in
// LadderType order and are fractions of 1.
struct LadderRate {
    float height = 0;
    float rate = -1;  // Special rows only; Normal rows keep -1
    float normal = 0;
    float boost = 0;
    float move = 0;
    float twinkling = 0;
    float broken = 0;
    float fake = 0;
    float sink = 0;
};

// One row of the item table. Weights stand in ItemType order (0..8).
struct ItemRate {
    float height = 0;
    float blow = 0;
    float recovery = 0;
    float jump = 0;
    float magnet = 0;
    float slow = 0;
    float unbeatable = 0;
    float spring = 0;
    float thorn = 0;
    float bomb = 0;
};

// One row of the gold table: how a free gap of at least `height` is filled.
struct GoldRate {
    float height = 0;
    float rate = 0;
    float crystalRate = 0;
    float MonsterRate = 0;
};

// The spawn rate tables, read once at first use. Main thread only.
class RateManager {
public:
    static RateManager* getInstance();

    std::vector<LadderRate> getNomalLadderRates() const { return m_vNormalLadderRates; }
    std::vector<LadderRate> getSpecialLadderRates() const { return m_vSpecialLadderRates; }
    std::vector<ItemRate> getItemRates() const { return m_vItemRates; }
    std::vector<GoldRate> getGoldRates() const { return m_vGoldRates; }

    // The data-file alert; halts the scene updates for good.
    void wrongMsg(const std::string& message);

    static const std::string s_sLADDER_RATE_FILE;
    static const std::string s_sITEM_RATE_FILE;
    static const std::string s_sGOLD_RATE_FILE;

protected:
    RateManager();

private:
    void initDate();

    std::vector<LadderRate> m_vNormalLadderRates;
    std::vector<LadderRate> m_vSpecialLadderRates;
    std::vector<ItemRate> m_vItemRates;
    std::vector<GoldRate> m_vGoldRates;
};
