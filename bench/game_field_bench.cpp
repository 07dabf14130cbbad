// Headless play field: climbs 1,000,000 design units in steps of 10 through
// the kernel and the ladder and item managers as the play scene drives them
// (scroll every record, report the climb, frame update), with items, crystals
// and monsters taken along the way and their effects run. Prints the time per
// step and the peak number of live records per tenth of the climb, which must
// stay flat.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/core/Random.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameSceneDelegate.h"

namespace {

// The play scene's reactions that matter for the field: effects start on pickup.
class HeadlessScene : public GameSceneDelegate {
public:
    void removeLadderInScene(engine::Node*) override {}
    void removeItemInScene(engine::Node*) override {}
    void playItemAnim(engine::Node*) override {}
    void removeItemWithEffect(ItemType type) override {
        ItemManager* im = ItemManager::getInstance();
        switch (type) {
            case ITEM_BLOW:
                im->startBlowingEffect();
                im->setIsBlowing(true);
                break;
            case ITEM_JUMP: im->startJumpEffect(); break;
            case ITEM_MAGNET: im->startMagnetEffect(); break;
            case ITEM_SLOW: im->startSlowEffect(); break;
            case ITEM_UNBEATABLE: im->startUnbeatableEffect(); break;
            case ITEM_RECOVERY: GameKernel::getInstance()->lifeChange(1); break;
            default: break;
        }
    }
    void generateALadderInScene() override {}
    void generateAItemInScene(bool) override {}
    void setFrogImageAndAnim(int) override {}
    void resetSceneNormalStatus(ItemType, bool) override {}
    void rebirth() override {}
    void playDisappearAnim(ItemType) override {}
    void refreshUI() override {}
    void stopRushingParticle() override {}
};

}  // namespace

int main() {
    char dir[] = "/tmp/ribbo_field_bench_XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    engine::setDataDirectory(dir);
    engine::FileUtils::getInstance().setDefaultResourceRootPath(RIBBO_ASSET_DIR);
    engine::FileUtils::getInstance().setSearchPaths({"images/1136x640"});
    engine::Random::getInstance().seed(42);

    GameKernel* kernel = GameKernel::getInstance();
    kernel->startANewGame();
    LadderManager* lm = LadderManager::getInstance();
    ItemManager* im = ItemManager::getInstance();
    HeadlessScene scene;
    lm->setGameScene(&scene);
    im->setGameScene(&scene);
    kernel->setGameScene(&scene);
    lm->onInitgenerateLadders();

    const float dy = 10.f;
    const float dt = 1.f / 60;
    const long steps = 100000;  // 1,000,000 units
    const int tenths = 10;
    std::vector<size_t> peak(tenths, 0);
    size_t taken = 0, touched = 0, rushes = 0;

    const auto t0 = std::chrono::steady_clock::now();
    for (long s = 0; s < steps; ++s) {
        // The scene scrolls everything down by dy and reports the climb.
        const std::vector<Ladder> ladders = lm->getLadders();
        for (size_t i = 0; i < ladders.size(); ++i)
            lm->updateLadderPosition(ladders[i].x, ladders[i].y - dy, static_cast<int>(i));
        const std::vector<Item> items = im->getItems();
        for (size_t i = 0; i < items.size(); ++i) im->updateItemPosition(items[i].x, items[i].y - dy, static_cast<int>(i));
        const std::vector<Item> golds = im->getGolds();
        for (size_t i = 0; i < golds.size(); ++i) im->updateGoldPosition(golds[i].x, golds[i].y - dy, static_cast<int>(i));
        lm->reduceCurrentHight(dy);
        lm->refreshGap(dy);
        kernel->dealWithHeightAndScore(dy);
        if (im->getIsRushing()) im->addHeight(dy);

        // Pickups: the frog meets what comes down to its height.
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].type != ITEM_BOMB && items[i].y - dy < 300.f && items[i].y >= 300.f) {
                im->destroyItem(static_cast<int>(i));
                ++taken;
                break;
            }
        }
        const std::vector<Item> nowGolds = im->getGolds();
        for (size_t i = 0; i < nowGolds.size(); ++i) {
            if (nowGolds[i].y < 300.f && nowGolds[i].y >= 290.f && (s % 3) != 0) {
                im->destroyGold(static_cast<int>(i), true, true);
                ++touched;
                break;
            }
        }
        if (s % 20000 == 10000) {
            im->startUserItemClickedRushEffect();
            ++rushes;
        }

        lm->update(dt);
        kernel->update(dt);
        if (kernel->getPlayerBlood() == 0) kernel->lifeChange(3);

        const size_t live = lm->getLadders().size() + im->getItems().size() + im->getGolds().size();
        size_t& p = peak[static_cast<size_t>(s * tenths / steps)];
        p = std::max(p, live);
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();

    std::printf("field climb: %ld steps of %.0f units (%.0f units)\n", steps, static_cast<double>(dy),
                static_cast<double>(dy) * static_cast<double>(steps));
    std::printf("time per step: %.0f ns (total %.1f ms)\n", ns / static_cast<double>(steps), ns / 1e6);
    std::printf("items taken %zu, crystals and monsters touched %zu, stored rushes %zu\n", taken, touched, rushes);
    std::printf("gap bounds at the end: %u..%u\n", lm->getMinGap(), lm->getMaxGap());
    std::printf("peak live records (ladders + items + golds) per tenth of the climb:");
    for (size_t p : peak) std::printf(" %zu", p);
    std::printf("\n");
    return 0;
}
