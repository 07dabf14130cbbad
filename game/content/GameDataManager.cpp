#include "game/content/GameDataManager.h"

#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/static/common/QXCommonHelper.h"

const int GameDataManager::s_nREBIRTH_COST = 99;
const std::string GameDataManager::s_sUPDATE_ITEM_COST_FILE = "localization/game_data/update_item_cost.json";
const std::string GameDataManager::s_sBUY_ITEM_COST_FILE = "localization/game_data/buy_item_cost.json";

namespace {
const char* const kMissingFile = "找不到文件";
const char* const kBrokenFile = "文件格式错误";

std::string bareName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

GameDataManager* GameDataManager::getInstance() {
    static GameDataManager* s_pInstance = new GameDataManager();
    return s_pInstance;
}

GameDataManager::GameDataManager() {
    initData();
}

void GameDataManager::initData() {
    std::string text = engine::FileUtils::getInstance().getStringFromFile(s_sUPDATE_ITEM_COST_FILE);
    if (text.empty()) {
        wrongMsg(kMissingFile + bareName(s_sUPDATE_ITEM_COST_FILE));
        return;
    }
    JSONElement updateTable = QXJSONSerialization::elementWithData(text);
    if (!updateTable.isObject()) {
        wrongMsg(kBrokenFile + bareName(s_sUPDATE_ITEM_COST_FILE));
        return;
    }
    JSONElement::Object update = updateTable.getObject();
    static const std::pair<const char*, ItemType> kUpgradable[] = {
        {"magnet", ITEM_MAGNET},         {"blow", ITEM_BLOW}, {"jump", ITEM_JUMP}, {"slow", ITEM_SLOW},
        {"unbeatable", ITEM_UNBEATABLE},
    };
    for (const auto& entry : kUpgradable) {
        std::vector<int> prices;
        for (const JSONElement& price : update[entry.first].getArray()) prices.push_back(price.getInteger());
        m_mUpdateItemCost[entry.second] = prices;
    }

    text = engine::FileUtils::getInstance().getStringFromFile(s_sBUY_ITEM_COST_FILE);
    if (text.empty()) {
        wrongMsg(kMissingFile + bareName(s_sBUY_ITEM_COST_FILE));
        return;
    }
    JSONElement buyTable = QXJSONSerialization::elementWithData(text);
    if (!buyTable.isObject()) {
        wrongMsg(kBrokenFile + bareName(s_sBUY_ITEM_COST_FILE));
        return;
    }
    JSONElement::Object buy = buyTable.getObject();
    m_mBuyItemCost[ITEM_RECOVERY] = buy["recovery"].getInteger();
    m_mBuyItemCost[ITEM_BLOW] = buy["rush"].getInteger();
    m_mBuyItemCost[ITEM_UNBEATABLE] = buy["unbeatable"].getInteger();
}

void GameDataManager::wrongMsg(const std::string& message) {
    QXCommonHelper::showMessageBox(
        "数值文件出错啦！！", message, "OK", "cancle", [](int) {}, true);
    // Without its tables the game cannot price anything: it stays behind the alert.
    engine::Director::getInstance()->haltSceneUpdates();
}
