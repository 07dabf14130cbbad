#pragma once

#include <map>
#include <string>
#include <vector>

#include "game/content/GameTypes.h"

// The item price tables, read once at first use. Main thread only.
class GameDataManager {
public:
    static GameDataManager* getInstance();

    // Element i is the price of the upgrade from level i + 1 to level i + 2.
    std::map<ItemType, std::vector<int>> getUpdateItemCost() const { return m_mUpdateItemCost; }
    std::map<ItemType, int> getBuyItemCost() const { return m_mBuyItemCost; }

    // The data-file alert; halts the scene updates for good.
    void wrongMsg(const std::string& message);

    static const int s_nREBIRTH_COST;
    static const std::string s_sUPDATE_ITEM_COST_FILE;
    static const std::string s_sBUY_ITEM_COST_FILE;

protected:
    GameDataManager();

private:
    void initData();

    std::map<ItemType, std::vector<int>> m_mUpdateItemCost;
    std::map<ItemType, int> m_mBuyItemCost;
};
