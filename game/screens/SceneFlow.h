#pragma once
// Every change between scenes in the game, in one place. A larger change goes
// through a loading scene: a list of pictures is preloaded one at a time, then
// the finish step replaces the loading scene with the target (never with a
// transition). Screens call these and nothing else to change scene.
//
//   logo      -> welcome : welcome preload list, no transition into the loading scene
//   welcome   -> play    : game preload list, 0.3 s cross-fade; new game, game music
//   pause     -> welcome : save, sounds off, welcome preload list, 0.3 s cross-fade
//   pause     -> play    : save, new game, game music, direct replace
//   results   -> welcome : as pause -> welcome; the results layer goes once the switch began
//   results   -> play    : as pause -> play, plus the button sound and full music volume

#include <functional>
#include <string>
#include <vector>

namespace engine {
class Node;
class Scene;
}
class LoadingScene;

namespace SceneFlow {

// The cross-fade into a loading scene, in seconds.
constexpr float kLoadingFadeSeconds = 0.3f;

// Every file of "images/1136x640/layers/shop", ".../layers/setting",
// ".../scenes/welcome/welcome", ".../layers/gold_for_free"; the folders in this
// order, the files of each folder in the reverse of the listing's order.
std::vector<std::string> welcomePreloadList();
// The same for ".../layers/account", ".../layers/guide", ".../layers/player_info",
// ".../layers/rebirth", then the two backgrounds and the item and ladder sheets.
std::vector<std::string> gamePreloadList();

// Logo animation ended or first tap: loading (welcome list, no transition),
// then a new welcome scene.
void showWelcomeFromLogo();
// The welcome scene's start button, once its widgets are out of the way (the
// welcome scene itself stops its music and plays the click): loading (the
// given list, cross-fade), then a new game, the game music and a new play scene.
void startGameFromWelcome(const std::vector<std::string>& gamePreloadList);
// The pause layer's home button: save, stop the music and all effects, music
// scene welcome, the click; loading (welcome list, cross-fade), then the music
// and a new welcome scene.
void homeFromPause();
// The pause layer's again button: save, new game, effects and music off, music
// scene game, the music, then a new play scene at once (the caller plays the
// click afterwards).
void againFromPause();
// The results layer's home button. The caller stops its counting first. Save,
// music and effects off, music scene welcome; loading (welcome list,
// cross-fade); once the switch has begun `resultsLayer` (may be null) is hidden
// and removed, the music volume goes back to 1 and the click plays.
void homeFromResults(engine::Node* resultsLayer);
// The results layer's again button. The caller stops its counting first. Save,
// new game, effects and music off, music scene game, the music, the click, full
// music volume, then a new play scene at once.
void againFromResults();

// The mechanism: a loading scene with `files` and `finish`, entered by
// replacing the running scene (cross-fade of `fadeSeconds` when > 0). The
// loading scene, or null when it could not be made.
LoadingScene* switchThroughLoading(std::vector<std::string> files, std::function<void()> finish,
                                   float fadeSeconds);
// Replaces the running scene with a new welcome / play scene, no transition.
// False (logged) when the scene could not be made; the running scene stays.
bool replaceWithWelcomeScene();
bool replaceWithGameScene();

}  // namespace SceneFlow
