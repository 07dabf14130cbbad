/*
 * Holds two price maps for the items, filled by the constructor from two JSON tables. getInstance
 * builds the object on its first call, so the file reads and a possible alert happen then. A table
 * that fails to load sends its message through wrongMsg and ends the filling.
 */
#include "game/content/GameDataManager.h"

#include "game/content/DataTable.h"

const int GameDataManager::s_nREBIRTH_COST = 99;
const std::string GameDataManager::s_sUPDATE_ITEM_COST_FILE = "localization/game_data/update_item_cost.json";
const std::string GameDataManager::s_sBUY_ITEM_COST_FILE = "localization/game_data/buy_item_cost.json";

GameDataManager* GameDataManager::getInstance() {
    static GameDataManager* s_pInstance = new GameDataManager();
    return s_pInstance;
}

GameDataManager::GameDataManager() {
    initData();
}

void GameDataManager::initData() {
    auto report = [this](const std::string& message) { wrongMsg(message); };
    JSONElement updateTable;
    // Returning here leaves both maps empty; a failure of the second table below keeps the upgrade
    // prices already stored.
    if (!data_table::load(s_sUPDATE_ITEM_COST_FILE, data_table::Shape::OBJECT, report, updateTable)) return;
    JSONElement::Object update = updateTable.getObject();
    static const std::pair<const char*, ItemType> kUpgradable[] = {
        {"magnet", ITEM_MAGNET},         {"blow", ITEM_BLOW}, {"jump", ITEM_JUMP}, {"slow", ITEM_SLOW},
        {"unbeatable", ITEM_UNBEATABLE},
    };
    for (const auto& entry : kUpgradable) {
        std::vector<int> prices;
        // File order is kept: a list of 10, 20 means 10 for level 1 to 2 and 20 for level 2 to 3.
        for (const JSONElement& price : update[entry.first].getArray()) prices.push_back(price.getInteger());
        m_mUpdateItemCost[entry.second] = prices;
    }

    JSONElement buyTable;
    if (!data_table::load(s_sBUY_ITEM_COST_FILE, data_table::Shape::OBJECT, report, buyTable)) return;
    JSONElement::Object buy = buyTable.getObject();
    m_mBuyItemCost[ITEM_RECOVERY] = buy["recovery"].getInteger();
    // This table names ITEM_BLOW "rush", while the upgrade table names it "blow".
    m_mBuyItemCost[ITEM_BLOW] = buy["rush"].getInteger();
    m_mBuyItemCost[ITEM_UNBEATABLE] = buy["unbeatable"].getInteger();
}

void GameDataManager::wrongMsg(const std::string& message) { data_table::showAlert(message); }
