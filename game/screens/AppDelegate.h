#pragma once
// The application object: what the game does once the engine is ready, and
// when the application goes to the background and comes back. Installed into
// the host loop by ribbo_game_install(), which the host's native-init calls.

#include <string>

class AppDelegate {
public:
    // Start-up, in order: tablet UI or not decides the resolution policy on
    // 640 x 960; the default localization (Chinese selected); no frame
    // statistics, 1/60 s frames; the search paths "audio", "images/1136x640";
    // the game kernel; the logo scene; the telemetry start; the reward offers.
    // True.
    static bool applicationDidFinishLaunching();
    // Stops the frame loop, then tells telemetry.
    static void applicationDidEnterBackground();
    // Restarts the frame loop, then tells telemetry.
    static void applicationWillEnterForeground();

    // A desktop player's language choice, applied after the default
    // localization is set up: a registered language folder name ("en_US").
    // Without one (empty) the environment variable RIBBO_LANG decides; with
    // neither, or a name no language is registered under, Chinese stays.
    static void setLanguageOverride(const std::string& folderName);
    static std::string languageOverride();

    // Registers the three callbacks with the engine's host loop.
    static void install();
};

// The host's start-up hook (a weak reference in the host's native library).
extern "C" void ribbo_game_install();
