#include "game/content/RateManager.h"

#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "support/src/json/QXJSONSerialization.h"
#include "support/src/static/common/QXCommonHelper.h"

const std::string RateManager::s_sLADDER_RATE_FILE = "localization/game_data/ladder_rate.json";
const std::string RateManager::s_sITEM_RATE_FILE = "localization/game_data/item_rate.json";
const std::string RateManager::s_sGOLD_RATE_FILE = "localization/game_data/gold_rate.json";

namespace {
const char* const kMissingFile = "找不到文件";
const char* const kBrokenFile = "文件格式错误";

std::string bareName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

float number(JSONElement::Object& row, const char* key) {
    return static_cast<float>(row[key].getNumber());
}

LadderRate readLadderRate(const JSONElement& entry, bool special) {
    JSONElement::Object row = entry.getObject();
    LadderRate rate;
    rate.height = number(row, "height");
    rate.boost = number(row, "boost");
    rate.broken = number(row, "broken");
    rate.fake = number(row, "fake");
    rate.move = number(row, "move");
    rate.normal = number(row, "normal");
    rate.sink = number(row, "sink");
    rate.twinkling = number(row, "twinkling");
    rate.rate = special ? number(row, "rate") : -1.f;
    return rate;
}
}  // namespace

RateManager* RateManager::getInstance() {
    static RateManager* s_pInstance = new RateManager();
    return s_pInstance;
}

RateManager::RateManager() {
    initDate();
}

void RateManager::initDate() {
    engine::FileUtils& files = engine::FileUtils::getInstance();

    std::string text = files.getStringFromFile(s_sLADDER_RATE_FILE);
    if (text.empty()) {
        wrongMsg(kMissingFile + bareName(s_sLADDER_RATE_FILE));
        return;
    }
    JSONElement ladderTable = QXJSONSerialization::elementWithData(text);
    if (!ladderTable.isObject()) {
        wrongMsg(kBrokenFile + bareName(s_sLADDER_RATE_FILE));
        return;
    }
    JSONElement::Object ladders = ladderTable.getObject();
    for (const JSONElement& entry : ladders["Normal"].getArray())
        m_vNormalLadderRates.push_back(readLadderRate(entry, false));
    for (const JSONElement& entry : ladders["Special"].getArray())
        m_vSpecialLadderRates.push_back(readLadderRate(entry, true));

    text = files.getStringFromFile(s_sITEM_RATE_FILE);
    if (text.empty()) {
        wrongMsg(kMissingFile + bareName(s_sITEM_RATE_FILE));
        return;
    }
    JSONElement itemTable = QXJSONSerialization::elementWithData(text);
    if (!itemTable.isArray()) {
        wrongMsg(kBrokenFile + bareName(s_sITEM_RATE_FILE));
        return;
    }
    for (const JSONElement& entry : itemTable.getArray()) {
        JSONElement::Object row = entry.getObject();
        ItemRate rate;
        rate.height = number(row, "height");
        rate.blow = number(row, "blow");
        rate.recovery = number(row, "recovery");
        rate.jump = number(row, "jump");
        rate.slow = number(row, "slow");
        rate.magnet = number(row, "magnet");
        rate.unbeatable = number(row, "unbeatable");
        rate.spring = number(row, "spring");
        rate.thorn = number(row, "thorn");
        rate.bomb = number(row, "bomb");
        m_vItemRates.push_back(rate);
    }

    text = files.getStringFromFile(s_sGOLD_RATE_FILE);
    if (text.empty()) {
        wrongMsg(kMissingFile + bareName(s_sGOLD_RATE_FILE));
        return;
    }
    JSONElement goldTable = QXJSONSerialization::elementWithData(text);
    if (!goldTable.isArray()) {
        wrongMsg(kBrokenFile + bareName(s_sGOLD_RATE_FILE));
        return;
    }
    for (const JSONElement& entry : goldTable.getArray()) {
        JSONElement::Object row = entry.getObject();
        GoldRate rate;
        rate.height = number(row, "height");
        rate.rate = number(row, "rate");
        rate.crystalRate = number(row, "crystalRate");
        rate.MonsterRate = number(row, "MonsterRate");
        m_vGoldRates.push_back(rate);
    }
}

void RateManager::wrongMsg(const std::string& message) {
    QXCommonHelper::showMessageBox(
        "数值文件出错啦！！", message, "OK", "cancle", [](int) {}, true);
    // The play field cannot be built without its tables: stay behind the alert for good.
    engine::Director::getInstance()->haltSceneUpdates();
}
