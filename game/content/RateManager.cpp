/*
 * Loads the ladder, item and gold rate tables from three JSON files into vectors of plain rows,
 * kept in file order. The first getInstance() call runs the constructor, which fills the vectors
 * through initDate() before the caller gets the object. The files are read in the order ladder,
 * item, gold, and loading stops at the first one that fails; wrongMsg() is handed down to the
 * loader as the way to report it.
 */
#include "game/content/RateManager.h"

#include "game/content/DataTable.h"

// These strings are built during static initialization and read by the first getInstance() call,
// so that call must not come from the initializer of another global.
const std::string RateManager::s_sLADDER_RATE_FILE = "localization/game_data/ladder_rate.json";
const std::string RateManager::s_sITEM_RATE_FILE = "localization/game_data/item_rate.json";
const std::string RateManager::s_sGOLD_RATE_FILE = "localization/game_data/gold_rate.json";

namespace {
float number(JSONElement::Object& row, const char* key) {
    return static_cast<float>(row[key].getNumber());
}

LadderRate readLadderRate(const JSONElement& entry, bool special) {
    // A local copy, because number() takes the row by non-const reference for its lookup.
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

// Rows are appended and nothing is cleared first, so a second call would double the tables.
void RateManager::initDate() {
    auto report = [this](const std::string& message) { wrongMsg(message); };
    using data_table::Shape;

    JSONElement ladderTable;
    // Leaving here keeps all four vectors empty, since the item and gold files are not tried
    // either.
    if (!data_table::load(s_sLADDER_RATE_FILE, Shape::OBJECT, report, ladderTable)) return;
    JSONElement::Object ladders = ladderTable.getObject();
    for (const JSONElement& entry : ladders["Normal"].getArray())
        m_vNormalLadderRates.push_back(readLadderRate(entry, false));
    for (const JSONElement& entry : ladders["Special"].getArray())
        m_vSpecialLadderRates.push_back(readLadderRate(entry, true));

    JSONElement itemTable;
    // The ladder rows already read stay; only the item and gold rows are missing after a failure
    // here.
    if (!data_table::load(s_sITEM_RATE_FILE, Shape::ARRAY, report, itemTable)) return;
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

    JSONElement goldTable;
    if (!data_table::load(s_sGOLD_RATE_FILE, Shape::ARRAY, report, goldTable)) return;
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

void RateManager::wrongMsg(const std::string& message) { data_table::showAlert(message); }
