/*
 * Carries out scene changes in two ways. A direct change builds the target scene and replaces the
 * running one at once; a longer one hands a file list and a finish function to a loading scene,
 * and the finish function builds the target. Saving, starting a run and switching the music happen
 * around these steps, and their order matters. No state is kept here: it lives in GameKernel,
 * MusicManager and Director.
 */
#include "game/screens/SceneFlow.h"

#include <cstdio>

#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/MusicManager.h"
#include "game/screens/WelcomeScene.h"
#include "support/src/file/QXFileHandle.h"


using engine::Director;

namespace SceneFlow {
namespace {

// The array order fixes the order of the preload list, and a folder added here has its files
// preloaded with no other change.
const char* const kWelcomeFolders[] = {
    "images/1136x640/layers/shop",
    "images/1136x640/layers/setting",
    "images/1136x640/scenes/welcome/welcome",
    "images/1136x640/layers/gold_for_free",
};
const char* const kGameFolders[] = {
    "images/1136x640/layers/account",
    "images/1136x640/layers/guide",
    "images/1136x640/layers/player_info",
    "images/1136x640/layers/rebirth",
};
// These single files go after all the folder files, in this order and not reversed.
const char* const kGameFiles[] = {
    "images/1136x640/background/scene1.png",
    "images/1136x640/items/items.png",
    "images/1136x640/ladders/ladders.png",
    "images/1136x640/background/scene3.png",
};

// Reverse iterators turn a listing of a, b, c into c, b, a at the end of the list. Entries already
// there keep their place, and an empty listing adds nothing.
void appendFolderReversed(std::vector<std::string>& list, const char* folder) {
    std::vector<std::string> files = QXFileHandle::sharedHandle()->fetchFilesPath(folder, "");
    list.insert(list.end(), files.rbegin(), files.rend());
}

void playClick() { MusicManager::getInstance()->play("music/button.mp3"); }

// Save, a new run, sounds off, the game's music: the "again" rows.
void prepareNewRun() {
    GameKernel* kernel = GameKernel::getInstance();
    // The save comes first, while the kernel still holds the run that is ending.
    kernel->saveData();
    kernel->startANewGame();
    MusicManager* music = MusicManager::getInstance();
    music->stopAllEffect();
    music->stopBackGroundMusic();
    // The id is set between stopping the old music and starting the new, since playBackGroundMusic
    // takes no argument that says what to play.
    music->setCurrentSceneId(MusicManager::s_nScene_ID_GAME_SCENE);
    music->playBackGroundMusic();
}

// Save, sounds off, the welcome music family: the "home" rows.
void prepareHome() {
    GameKernel::getInstance()->saveData();
    MusicManager* music = MusicManager::getInstance();
    music->stopBackGroundMusic();
    music->stopAllEffect();
    // Only the id changes here; the welcome music starts later, in finishAtWelcome, once the
    // loading scene has done its work.
    music->setCurrentSceneId(MusicManager::s_nScene_ID_WELCOME);
}

void finishAtWelcome() {
    MusicManager::getInstance()->playBackGroundMusic();
    replaceWithWelcomeScene();
}

}  // namespace

std::vector<std::string> welcomePreloadList() {
    std::vector<std::string> list;
    for (const char* folder : kWelcomeFolders) appendFolderReversed(list, folder);
    return list;
}

std::vector<std::string> gamePreloadList() {
    std::vector<std::string> list;
    for (const char* folder : kGameFolders) appendFolderReversed(list, folder);
    for (const char* file : kGameFiles) list.emplace_back(file);
    return list;
}

LoadingScene* switchThroughLoading(std::vector<std::string> files, std::function<void()> finish,
                                   float fadeSeconds) {
    LoadingScene* loading = LoadingScene::create();
    if (!loading) {
        std::printf("SceneFlow: the loading scene could not be made\n");
        return nullptr;
    }
    // List and finish step are in place before the director gets the scene, so it cannot start
    // without them.
    loading->setLoadingParam(std::move(files), std::move(finish));
    // A fade of 0 or less means a plain replacement: showWelcomeFromLogo passes 0, while the other
    // switches in this namespace pass 0.3.
    if (fadeSeconds > 0.f) {
        Director::getInstance()->replaceSceneWithCrossFade(loading, fadeSeconds);
    } else {
        Director::getInstance()->replaceScene(loading);
    }
    return loading;
}

bool replaceWithWelcomeScene() {
    WelcomeScene* scene = WelcomeScene::create();
    if (!scene) {
        std::printf("SceneFlow: the welcome scene could not be made\n");
        return false;
    }
    Director::getInstance()->replaceScene(scene);
    return true;
}

bool replaceWithGameScene() {
    engine::Scene* scene = GameScene::create();
    if (!scene) {
        std::printf("SceneFlow: the play scene could not be made\n");
        return false;
    }
    Director::getInstance()->replaceScene(scene);
    return true;
}

void showWelcomeFromLogo() { switchThroughLoading(welcomePreloadList(), [] { replaceWithWelcomeScene(); }, 0.f); }

void startGameFromWelcome(const std::vector<std::string>& gamePreloadList) {
    switchThroughLoading(
        gamePreloadList,
        [] {
            // The new game begins in the finish step, not at the tap, so no run is started before
            // loading is over. The function captures nothing and so does not depend on the welcome
            // scene still existing.
            GameKernel::getInstance()->startANewGame();
            MusicManager* music = MusicManager::getInstance();
            music->stopBackGroundMusic();
            music->setCurrentSceneId(MusicManager::s_nScene_ID_GAME_SCENE);
            music->playBackGroundMusic();
            replaceWithGameScene();
        },
        kLoadingFadeSeconds);
}

void homeFromPause() {
    prepareHome();
    // Played after prepareHome, whose stopAllEffect would otherwise cut the click off.
    playClick();
    switchThroughLoading(welcomePreloadList(), finishAtWelcome, kLoadingFadeSeconds);
}

void againFromPause() {
    prepareNewRun();
    replaceWithGameScene();
}

void homeFromResults(engine::Node* resultsLayer) {
    prepareHome();
    switchThroughLoading(welcomePreloadList(), finishAtWelcome, kLoadingFadeSeconds);
    // The layer goes only after the switch has been requested. removeFromParent may drop its last
    // reference, so the pointer is not used after that.
    if (resultsLayer) {
        resultsLayer->setVisible(false);
        resultsLayer->removeFromParent();
    }
    MusicManager::getInstance()->setBGMVolume(1.f);
    playClick();
}

void againFromResults() {
    prepareNewRun();
    playClick();
    MusicManager::getInstance()->setBGMVolume(1.f);
    replaceWithGameScene();
}

}  // namespace SceneFlow
