/*
 * Links the support library to its host for message boxes, opening addresses and the package name.
 * A message box leaves its callback in one shared slot; the host's answer copies it out and posts
 * it to the engine's main thread queue, whichever thread the answer came from.
 */
#include "support/src/static/common/QXCommonHelper.h"

#include <ctime>
#include <mutex>

#include "engine/platform/MainThreadQueue.h"
#include "support/platform/QXNDKUtils.h"
#include "support/src/static/common/QXLog.h"
#include "support/src/static/common/qx_support.h"

namespace {
// A dialog can be shown from a worker (the version check) while the host
// answers another one: the stored callback is only touched under this lock.
std::mutex g_messageBoxMutex;
QXCommonHelper::MessageBoxCallback g_messageBoxCallback;
}  // namespace

std::string QXCommonHelper::date() { return qx_support::date_to_string(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

void QXCommonHelper::showMessageBox(const std::string& title, const std::string& message,
                                    const std::string& positive, const std::string& negative,
                                    MessageBoxCallback callback, bool cancelable, bool /*unusedFlag*/) {
    {
        std::lock_guard<std::mutex> lock(g_messageBoxMutex);
        // Stored before the dialog is shown, so even an immediate answer finds this callback and
        // not the previous one.
        g_messageBoxCallback = std::move(callback);
    }
    if (!QXNDKUtils::showAlertDialog(title, message, positive, negative, cancelable))
        QXLogError("no host dialog for: %s: %s", title.c_str(), message.c_str());
}

void QXCommonHelper::onMessageBoxAnswer(int choice) {
    MessageBoxCallback callback;
    {
        std::lock_guard<std::mutex> lock(g_messageBoxMutex);
        callback = g_messageBoxCallback;
    }
    // Empty when the dialog was shown without a callback, as qx_assert does, or when none was
    // shown yet.
    if (!callback) return;
    engine::MainThreadQueue::getInstance().post([callback, choice]() { callback(choice); });
}

bool QXCommonHelper::openURL(const std::string& url) { return QXNDKUtils::openURL(url); }

std::string QXCommonHelper::bundleIdentifier() { return QXNDKUtils::callStringMethod("packageName", "Unknown"); }
