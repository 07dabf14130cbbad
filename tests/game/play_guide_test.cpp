// The very first run of a fresh install, entered through the loading scene as
// the welcome scene starts it: the guide lies over the play scene
// with the HUD hidden, and the cannon comes only once the guide is dismissed.
// Its own program, so that its kernel starts with the guide due.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/core/Random.h"
#include "engine/label/Label.h"
#include "engine/media/TextureCache.h"
#include "engine/ui/Button.h"
#include "engine/ui/Widget.h"
#include "game/play/GameScene.h"
#include "game/screens/GuideLayer.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/MusicManager.h"
#include "game/screens/SceneFlow.h"
#include "play_test_support.h"
#include "support/src/localization/QXLocalization.h"

using namespace runparts;

namespace {

GuideLayer* guideOf(engine::Node* scene) {
    for (engine::Node* child : scene->getChildren())
        if (auto* g = dynamic_cast<GuideLayer*>(child)) return g;
    return nullptr;
}

GameScene* newRun() {
    resetDirector();
    engine::Random::getInstance().seed(7);
    GameKernel::getInstance()->startANewGame();
    GameScene* scene = GameScene::create();
    EXPECT_NE(scene, nullptr);
    if (scene) runScene(scene);
    return scene;
}

TEST(FirstRun, GuideFirstWithTheHudHiddenThenTheCannon) {
    prepareProcess();
    QXLocalization* l10n = QXCreateDefaultLocalization(std::string(RIBBO_ASSET_DIR) + "/localization");
    l10n->addSupportedLocalizedLanguage(QXLocalization::kLanguageEnglish, "en_US");
    l10n->setSelectedLanguage(QXLocalization::kLanguageEnglish);
    ASSERT_TRUE(GameKernel::getInstance()->getIsGuide());
    // Entered as the welcome scene's start button does: through the loading scene.
    resetDirector();
    runScene(engine::Scene::create());
    SceneFlow::startGameFromWelcome(SceneFlow::gamePreloadList());
    GameScene* scene = nullptr;
    bool loaded = false;
    for (int i = 0; i < 2000 && !scene; ++i) {
        // The loading scene waits for each picture's decoding on the loader thread.
        engine::TextureCache* textures = engine::TextureCache::getInstance();
        for (int w = 0; w < 2000 && textures->getPendingAsyncCount() > 0; ++w) {
            textures->processAsyncCompletions();
            if (textures->getPendingAsyncCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        frames(1);
        loaded |= dynamic_cast<LoadingScene*>(director()->getRunningScene()) != nullptr;
        scene = dynamic_cast<GameScene*>(director()->getRunningScene());
    }
    EXPECT_TRUE(loaded);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_GAME_SCENE);
    GuideLayer* guide = guideOf(scene);
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->getLocalZOrder(), 100);
    EXPECT_FALSE(scene->getPlayerInfoPanel().isVisible());

    // However long the guide stays, the cannon waits below the screen.
    const engine::Vec2 hidden = scene->getCannonLayer()->getPosition();
    frames(400);
    EXPECT_TRUE(scene->getIsFrogDown());
    EXPECT_FALSE(scene->getIsInCannon());
    EXPECT_EQ(scene->getCannonLayer()->getPosition(), hidden);

    engine::ui::Widget* button = engine::ui::findWidgetByName(guide, "Button");
    ASSERT_NE(button, nullptr);
    // The computer's controls are written under the button, on the screen.
    auto* hint = dynamic_cast<engine::Label*>(button->getParent()->getChildByName(GuideLayer::s_sCONTROLS_HINT));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->getString().rfind("On a computer: ", 0), 0u) << hint->getString();
    const engine::Rect hintBox = hint->getBoundingBox();
    const engine::Rect buttonBox = button->getBoundingBox();
    EXPECT_LT(hintBox.getMaxY(), buttonBox.getMinY());
    EXPECT_GT(hintBox.getMinY(), 0.f);
    EXPECT_GT(hintBox.getMinX(), 0.f);
    EXPECT_LT(hintBox.getMaxX(), 640.f);
    tapWidget(button);
    frames(1);
    EXPECT_EQ(guideOf(scene), nullptr);
    EXPECT_TRUE(scene->getPlayerInfoPanel().isVisible());
    EXPECT_FALSE(GameKernel::getInstance()->getIsGuide());
    EXPECT_FALSE(scene->getPlayerInfoPanel().getPauseButton()->isVisible()) << "the cannon's rise hides the controls";
    for (int i = 0; i < 90 && !scene->getIsInCannon(); ++i) frames(1);
    EXPECT_TRUE(scene->getIsInCannon());

    // The next run goes straight to the cannon.
    scene = newRun();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(guideOf(scene), nullptr);
    EXPECT_TRUE(scene->getPlayerInfoPanel().isVisible());
    frames(61);
    EXPECT_TRUE(scene->getIsInCannon());
    director()->reset();
}

}  // namespace
