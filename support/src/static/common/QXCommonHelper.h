#pragma once
// Host-facing helpers shared by the support library and the game.

#include <functional>
#include <string>

class QXCommonHelper {
public:
    // 1 = the positive button, 0 = the negative one.
    using MessageBoxCallback = std::function<void(int)>;

    // The current local time as "%Y-%m-%d %H:%M:%S".
    static std::string date();

    // Shows a host dialog with up to two buttons (an empty label hides that
    // button). The callback is stored until the next dialog replaces it (the
    // host's answers carry no dialog id) and is run on the engine's main
    // thread with the choice. The last flag is accepted for callers that pass
    // it and has no effect on the desktop host.
    static void showMessageBox(const std::string& title, const std::string& message, const std::string& positive,
                               const std::string& negative, MessageBoxCallback callback, bool cancelable,
                               bool unusedFlag = false);
    // The host's answer (from any thread): queues a copy of the stored
    // callback, taken under its lock, for the main thread.
    static void onMessageBoxAnswer(int choice);

    // Opens an http or https address with the desktop's opener; false when
    // refused or there is no host.
    static bool openURL(const std::string& url);
    // The application's package name; "Unknown" without a host.
    static std::string bundleIdentifier();
};
