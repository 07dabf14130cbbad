/*
 * Grows and trims an endless column of ladders. After onInit and setGameScene,
 * onInitgenerateLadders fills the field up to the front limit; from then on update drops ladders
 * that fell below the screen and adds a line in return. Kind weights come from the Normal rows by
 * height, are replaced by a Special row while triggerASpecial runs a stretch, and are put back by
 * refreshLadderRate. Each new ladder also decides, through ItemManager, whether its line carries
 * an item or gold.
 */
#include "game/content/LadderManager.h"

#include <cstdio>

#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderRandom.h"
#include "game/play/GameKernel.h"
#include "game/play/GameSceneDelegate.h"

namespace {
const char* const kLadderSheet = "ladders/ladders.plist";
// A placement that keeps failing (a kind as wide as the screen) must not hang
// line generation.
const int kMaxPlacementAttempts = 1000;
const float kDropMargin = 300.f;
}  // namespace

LadderManager* LadderManager::getInstance() {
    // Never deleted, so the destructor does not run at exit. The first call loads the ladder sheet
    // and reads RateManager.
    static LadderManager* s_pInstance = new LadderManager();
    return s_pInstance;
}

LadderManager::LadderManager() {
    measureLadderSizes();
    RateManager* rates = RateManager::getInstance();
    m_vNormalRates = rates->getNomalLadderRates();
    m_vSpecialRates = rates->getSpecialLadderRates();
}

void LadderManager::measureLadderSizes() {
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile(kLadderSheet);
    // LADDER_MOVE is measured with the normal frame because LadderFactory draws both kinds with
    // the same skeleton.
    static const struct {
        LadderType type;
        const char* frame;
    } kFrames[] = {
        {LADDER_NORMAL, "normal.png"},   {LADDER_BOOST, "boost.png"}, {LADDER_MOVE, "normal.png"},
        {LADDER_TWINKLING, "twinkling.png"}, {LADDER_BROKEN, "broken.png"}, {LADDER_FAKE, "fake.png"},
        {LADDER_SINK, "sink.png"},
    };
    for (const auto& f : kFrames) {
        // The measuring sprite is auto-released; only its size is kept.
        engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(f.frame);
        if (!sprite) {
            std::fprintf(stderr, "LadderManager: no frame %s in %s, size 0\n", f.frame, kLadderSheet);
            // With size 0 the kind can still be drawn and placed: half its width is 0, so every x
            // from 0 to 639 is accepted.
            m_mLadderSize[f.type] = engine::Size();
            continue;
        }
        m_mLadderSize[f.type] = sprite->getContentSize();
    }
}

engine::Size LadderManager::getLadderSize(LadderType type) const {
    auto it = m_mLadderSize.find(type);
    return it == m_mLadderSize.end() ? engine::Size() : it->second;
}

void LadderManager::setLadderRates(const std::vector<LadderRate>& normal, const std::vector<LadderRate>& special) {
    m_vNormalRates = normal;
    m_vSpecialRates = special;
    // A shorter table could leave the index past its end, and triggerASpecial reads the row by
    // this index during a stretch. The weights in force stay until the next row is copied.
    if (m_nSpecialRateIndex < 0 || static_cast<size_t>(m_nSpecialRateIndex) >= m_vSpecialRates.size())
        m_nSpecialRateIndex = 0;
}

// The enum values serve as array indices and must stay within 0 to 6. The row's height and rate
// are not weights and are read elsewhere.
void LadderManager::copyWeights(const LadderRate& row) {
    m_fLadderWeights[LADDER_NORMAL] = row.normal;
    m_fLadderWeights[LADDER_BOOST] = row.boost;
    m_fLadderWeights[LADDER_MOVE] = row.move;
    m_fLadderWeights[LADDER_TWINKLING] = row.twinkling;
    m_fLadderWeights[LADDER_BROKEN] = row.broken;
    m_fLadderWeights[LADDER_FAKE] = row.fake;
    m_fLadderWeights[LADDER_SINK] = row.sink;
}

// Clears the scene pointer too, so setGameScene has to follow, before lines are generated;
// otherwise the scene is not told of them. Sizes, rate tables and the last weights survive, and
// the zero next-row height makes the first Normal row due at height 0.
void LadderManager::onInit() {
    m_vLadders.clear();
    m_fCurrentHeight = 0.f;
    m_fMinGapProgress = 0.f;
    m_fMaxGapProgress = 0.f;
    m_fNextNormalRateHeight = 0.f;
    m_fSpecialHeight = 0.f;
    m_nMinGap = s_nMIN_INIT_VERTICAL_GAP;
    m_nMaxGap = s_nMAX_INIT_VERTICAL_GAP;
    m_nNormalRateIndex = 0;
    m_nSpecialRateIndex = 0;
    m_bIfInSpecial = false;
    m_bNeedRestoreRate = false;
    m_bLastIsFake = false;
    m_pGameScene = nullptr;
}

void LadderManager::onInitgenerateLadders() {
    // Comes first so that the opening lines are drawn with the first Normal row's weights.
    refreshLadderRate();
    while (m_fCurrentHeight < s_fGENERATE_FRONT) {
        const float before = m_fCurrentHeight;
        generateLadderForPerLine();
        if (m_fCurrentHeight <= before) break;  // defensive: a line always raises the front
    }
}

// Dropping runs before the rate refresh, so a line added in this call still uses the earlier
// weights. Items go last and thus include what that line placed.
void LadderManager::update(float dt) {
    vectorPop();
    refreshLadderRate();
    ItemManager::getInstance()->update(dt);
}

void LadderManager::reduceCurrentHight(float dy) { m_fCurrentHeight -= dy; }

void LadderManager::refreshGap(float dy) {
    const bool mayWiden =
        GameKernel::getInstance()->getHeightTagForExtendGap() <= s_fMAX_HEIGHT_OF_EXTENDGAP;
    // The lower bound grows by 1 after roughly 1429 units of dy, the upper after just over 200, so
    // the spread widens with height. One call adds at most 1 to each bound, and the excess is
    // discarded: a dy of 1000 brings the upper progress to 5.0 but still widens by 1. Past the
    // height limit the progress keeps cycling without effect.
    m_fMinGapProgress = static_cast<float>(static_cast<double>(m_fMinGapProgress) + static_cast<double>(dy) * 0.0007);
    if (m_fMinGapProgress > 1.0f) {
        m_fMinGapProgress = 0.f;
        if (mayWiden) ++m_nMinGap;
    }
    m_fMaxGapProgress = static_cast<float>(static_cast<double>(m_fMaxGapProgress) + static_cast<double>(dy) * 0.005);
    if (m_fMaxGapProgress > 1.0f) {
        m_fMaxGapProgress = 0.f;
        if (mayWiden) ++m_nMaxGap;
    }
}

void LadderManager::triggerASpecial(float dy) {
    // Without Special rows there is no stretch to start.
    if (m_vSpecialRates.empty()) return;
    if (!m_bIfInSpecial) {
        // Picks a row by running sum. With rates 0.25 and 0.75, draws 0 to 25 take row 0 and 26 to
        // 99 take row 1. If the sum stays below the draw, the previous index is kept.
        const uint32_t r = FieldRandom::below(100);
        float sum = 0.f;
        for (size_t i = 0; i < m_vSpecialRates.size(); ++i) {
            sum += m_vSpecialRates[i].rate * 100.f;
            if (sum >= static_cast<float>(r)) {
                m_nSpecialRateIndex = static_cast<int>(i);
                break;
            }
        }
        if (m_nSpecialRateIndex < 0 || static_cast<size_t>(m_nSpecialRateIndex) >= m_vSpecialRates.size())
            m_nSpecialRateIndex = 0;
        copyWeights(m_vSpecialRates[static_cast<size_t>(m_nSpecialRateIndex)]);
        m_bIfInSpecial = true;
        m_bNeedRestoreRate = true;
    }
    const LadderRate& row = m_vSpecialRates[static_cast<size_t>(m_nSpecialRateIndex)];
    // The length is compared before dy is added, so the stretch ends on the call after its height
    // was reached. With height 500 and dy 200 the calls reach 200, 400 and 600, and the fourth
    // ends it. A further call would start a new stretch.
    if (m_fSpecialHeight >= row.height) {
        m_bIfInSpecial = false;
        m_fSpecialHeight = 0.f;
    } else {
        m_fSpecialHeight += dy;
    }
}

void LadderManager::refreshLadderRate() {
    if (m_bIfInSpecial) return;
    // m_nNormalRateIndex names the next row, so the one in force is at index - 1. Putting it back
    // takes up this call; a Normal row that is due waits for the next one.
    if (m_bNeedRestoreRate) {
        // With no Normal row applied yet there is nothing to put back.
        if (m_nNormalRateIndex > 0 && m_nNormalRateIndex - 1 < m_vNormalRates.size())
            copyWeights(m_vNormalRates[m_nNormalRateIndex - 1]);
        m_bNeedRestoreRate = false;
        return;
    }
    // A row's height is the length of its stretch, so the thresholds add up: heights 1000 and 2000
    // start the rows at 0, 1000 and 3000. At most one row is applied per call, and the last stays
    // in force.
    if (m_nNormalRateIndex < m_vNormalRates.size() &&
        GameKernel::getInstance()->getCurrentNormalHeight() >= m_fNextNormalRateHeight) {
        const LadderRate& row = m_vNormalRates[m_nNormalRateIndex];
        copyWeights(row);
        m_fNextNormalRateHeight += row.height;
        ++m_nNormalRateIndex;
    }
}

Ladder LadderManager::generateARandomLadder() {
    const float r = static_cast<float>(FieldRandom::below(100));
    LadderType type = LADDER_NORMAL;
    float sum = 0.f;
    // With weights 0.5 and 0.25 for kinds 0 and 1, a draw of 60 passes over 50 and stops at 75,
    // giving kind 1. When the weights sum to less than the draw, the ladder stays LADDER_NORMAL.
    for (int k = 0; k < s_nLADDER_TYPE_NUMBER; ++k) {
        sum += m_fLadderWeights[k] * 100.f;
        if (sum >= r) {
            type = static_cast<LadderType>(k);
            break;
        }
    }
    Ladder ladder;
    ladder.type = type;
    const engine::Size size = getLadderSize(type);
    ladder.width = size.width;
    ladder.height = size.height;
    return ladder;
}

void LadderManager::generateLadderForPerLine() {
    if (m_fCurrentHeight > s_fGENERATE_FRONT) return;
    // The upper bound is excluded: 80 and 100 give gaps of 80 to 99. Equal bounds give exactly the
    // lower one.
    const unsigned gapInt = m_nMinGap + FieldRandom::below(m_nMaxGap > m_nMinGap ? m_nMaxGap - m_nMinGap : 0u);
    const float gap = static_cast<float>(gapInt);
    const float oldFront = m_fCurrentHeight;
    m_fCurrentHeight += gap;

    Ladder ladder;
    unsigned x = 0;
    for (int attempt = 0;; ++attempt) {
        // Remembered so that a rejected placement can undo its change; otherwise a fake ladder
        // that was never placed would bar the next one from being fake.
        const bool lastWasFake = m_bLastIsFake;
        ladder = generateARandomLadder();
        if (m_bLastIsFake) {
            while (ladder.type == LADDER_FAKE) ladder = generateARandomLadder();
            m_bLastIsFake = false;
        } else if (ladder.type == LADDER_FAKE) {
            m_bLastIsFake = true;
        }
        const int half = static_cast<int>(ladder.width) / 2;
        const int m = 640 - half;
        // Keeps the whole ladder inside the 640-wide field. At width 120, half is 60 and m is 580,
        // so x falls in 60 to 639 and is accepted below 580. A rejected x redraws the kind as
        // well, so wide ladders come up less often than their weights suggest.
        x = (m > 0 ? FieldRandom::below(static_cast<uint32_t>(m)) : 0u) + static_cast<unsigned>(half > 0 ? half : 0);
        if (static_cast<int>(x) < m) break;
        m_bLastIsFake = lastWasFake;
        if (attempt + 1 >= kMaxPlacementAttempts) {
            std::fprintf(stderr, "LadderManager: a %g-wide ladder does not fit, placed at the centre\n",
                         static_cast<double>(ladder.width));
            x = 320;
            break;
        }
    }
    ladder.x = static_cast<float>(x);
    ladder.y = m_fCurrentHeight;

    ItemManager* items = ItemManager::getInstance();
    // The point handed over is the middle of the ladder's top edge, since y is its centre.
    ladder.hasItem = items->generateAItemForPerLadder(engine::Vec2(ladder.x, m_fCurrentHeight + ladder.height / 2.f),
                                                      ladder.type, ladder.type == LADDER_MOVE);
    const bool hasItem = ladder.hasItem;
    const float height = ladder.height;
    // The record must be in the list before the scene is told, because LadderFactory builds the
    // node from the newest record without one.
    m_vLadders.push_back(ladder);
    if (m_pGameScene) m_pGameScene->generateALadderInScene();
    // Gold fills the space between the two ladders, taking the lower one to be as tall as this
    // one. With the old front at 1000, gap 90 and height 30, it starts at 1015 and runs 60 up to
    // 1075, the new ladder's bottom edge.
    if (!hasItem) items->generateGoldsForPerGap(oldFront + height / 2.f, gap - height);
}

void LadderManager::vectorPop() {
    std::vector<Ladder> kept;
    kept.reserve(m_vLadders.size());
    bool dropped = false;
    // Iterating over a copy keeps the loop valid while scene and item calls run inside it.
    const std::vector<Ladder> current = m_vLadders;
    for (const Ladder& l : current) {
        // A ladder of height 40 stays while its y is above 20 - 300 = -280.
        if (l.y > l.height / 2.f - kDropMargin) {
            kept.push_back(l);
            continue;
        }
        dropped = true;
        // One item is popped per flagged ladder, which keeps the item list in step with the
        // ladders.
        if (l.hasItem) ItemManager::getInstance()->vectorPop();
        if (m_pGameScene) m_pGameScene->removeLadderInScene(l.node);
    }
    if (!dropped) return;
    m_vLadders = std::move(kept);
    // Adds one line however many ladders were dropped, and none while the front is above its
    // limit.
    generateLadderForPerLine();
}

// Like the other setters by index, this ignores an index out of range. Indices count from the
// oldest ladder and shift when vectorPop drops some, so they must not be kept across updates.
void LadderManager::setHasBeenGenerate(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vLadders.size()) return;
    m_vLadders[static_cast<size_t>(index)].hasBeenGenerate = true;
}

void LadderManager::setHasStanded(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vLadders.size()) return;
    m_vLadders[static_cast<size_t>(index)].hasStanded = 1.0f;
}

void LadderManager::setIsMovingLeftWard(bool leftWard, int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vLadders.size()) return;
    m_vLadders[static_cast<size_t>(index)].isMovingLeftWard = leftWard;
}

void LadderManager::updateLadderPosition(float x, float y, int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vLadders.size()) return;
    m_vLadders[static_cast<size_t>(index)].x = x;
    m_vLadders[static_cast<size_t>(index)].y = y;
}

void LadderManager::setSpriteForLadder(engine::Node* node, int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vLadders.size()) return;
    Ladder& l = m_vLadders[static_cast<size_t>(index)];
    l.node = node;
    // A null node clears l.node but leaves the typed pointers as they were.
    if (!node) return;
    if (auto* sprite = dynamic_cast<engine::Sprite*>(node))
        l.sprite = sprite;
    else if (auto* skeleton = dynamic_cast<engine::SkeletonAnimation*>(node))
        l.skeleton = skeleton;
}

// Finds the ladder belonging to item number index and clears its flag, so that vectorPop does not
// pop an item for it later. Both lists are walked from the newest end, and a flagged ladder uses
// up one entry. With items A, bomb, B and ladders flagged yes, no, yes, index 0 passes B on the
// third ladder, skips the bomb at the second, and clears the first.
void LadderManager::gainAnItemFromLadder(int index) {
    const std::vector<Item> items = ItemManager::getInstance()->getItems();
    int cursor = static_cast<int>(items.size()) - 1;
    if (index < 0 || index > cursor) return;
    for (int l = static_cast<int>(m_vLadders.size()) - 1; l >= 0; --l) {
        if (cursor < 0) return;
        if (cursor != index) {
            while (cursor >= 0 && cursor != index && items[static_cast<size_t>(cursor)].type == ITEM_BOMB) --cursor;
            if (cursor < 0) return;
            if (cursor != index) {
                if (m_vLadders[static_cast<size_t>(l)].hasItem) --cursor;
                continue;
            }
            // The bombs skipped led to the entry: its ladder is this one or older.
        }
        for (int k = l; k >= 0; --k) {
            if (m_vLadders[static_cast<size_t>(k)].hasItem) {
                m_vLadders[static_cast<size_t>(k)].hasItem = false;
                return;
            }
        }
        return;
    }
}
