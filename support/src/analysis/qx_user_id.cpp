/*
 * Keeps one user id for the whole process in a mutex-guarded string; both getters, by pointer and
 * by copy, first fill it from the device while it is empty.
 */
#include "support/src/analysis/qx_user_id.h"

#include <mutex>

#include "support/src/device/QXDevice.h"

namespace {

std::mutex g_userIdMutex;
std::string g_sUserId;

// Caller holds the lock.
void fillFromDevice() {
    // An empty device id leaves it empty, so the next reader asks again.
    if (g_sUserId.empty()) g_sUserId = QXDevice::currentDevice()->QXUDID();
}

}  // namespace

void qx_set_user_id(const char* userId) {
    if (!userId || !*userId) return;
    std::lock_guard<std::mutex> lock(g_userIdMutex);
    g_sUserId = userId;
}

const char* qx_user_id() {
    std::lock_guard<std::mutex> lock(g_userIdMutex);
    fillFromDevice();
    return g_sUserId.c_str();
}

std::string qx_user_id_copy() {
    std::lock_guard<std::mutex> lock(g_userIdMutex);
    fillFromDevice();
    return g_sUserId;
}
