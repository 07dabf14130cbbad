/*
 * Implements a one-shot thread whose body can be paused, put to sleep and ended from other
 * threads. launch() raises the running flag and stores the handle; threadFunction() then attaches
 * to the Java VM, calls run() and, last, the finish callback. One mutex and one condition variable
 * serve both suspension and sleep, so the notify_all() in stop() ends either wait.
 */
#include "support/src/thread/QXThread.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>

#include "support/platform/QXNDKThreads.h"
#include "support/src/static/common/QXLog.h"

namespace {

std::string currentThreadIdText() {
    std::ostringstream out;
    out << std::this_thread::get_id();
    return out.str();
}

}  // namespace

QXThread::QXThread() = default;

// By now the derived part with its run() is gone, so derived classes have to stop the thread in
// their own destructors. The second test covers a handle still joinable after stop(), because
// destroying a joinable std::thread terminates the program.
QXThread::~QXThread() {
    stop();
    if (!m_bDetached.load() && m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
            m_bDetached.store(true);
        } else {
            m_thread.join();
        }
    }
}

void QXThread::launch(bool detached) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The exchange lets just the first call pass, so a stopped object cannot be started again.
    if (m_bStarted.exchange(true)) return;
    // Raised here rather than in the body, so a stop() that follows start()
    // at once still ends the body.
    m_bRunning.store(true);
    m_thread = std::thread(&QXThread::threadFunction, this);
    if (detached) {
        m_thread.detach();
        m_bDetached.store(true);
    }
}

void QXThread::start() { launch(false); }

void QXThread::startDetached() { launch(true); }

void QXThread::stop() {
    // The flag stays raised when the body ends by itself, so a later stop() still gets past this
    // test and joins the handle.
    if (!m_bRunning.load()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Changed under the mutex, so a body between testing its wait condition and falling asleep
        // cannot miss the wake-up.
        m_bRunning.store(false);
        m_condition.notify_all();
    }
    if (m_bDetached.load() || !m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        m_bDetached.store(true);
    } else {
        m_thread.join();
    }
}

void QXThread::join() {
    if (m_bDetached.load() || !m_thread.joinable()) return;
    if (m_thread.get_id() == std::this_thread::get_id()) return;  // a thread cannot join itself
    m_thread.join();
}

void QXThread::detach() {
    if (m_bDetached.load() || !m_thread.joinable()) return;
    m_thread.detach();
    m_bDetached.store(true);
}

void QXThread::suspend() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSuspend = true;
}

void QXThread::notifyAll() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning.load() && m_bSuspend) {
        m_bSuspend = false;
        m_condition.notify_all();
    }
}

void QXThread::notify() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning.load() && m_bSuspend) {
        m_bSuspend = false;
        m_condition.notify_one();
    }
}

void QXThread::sleep(unsigned int milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bRunning.load()) return;
    // Splits the time into seconds and nanoseconds: 2500 ms becomes 2 s plus 500 * 1000000 ns.
    const auto duration = std::chrono::seconds(milliseconds / 1000) +
                          std::chrono::nanoseconds(static_cast<long long>(milliseconds % 1000) * 1000000LL);
    // The predicate looks at the running flag alone, so a notify() during the sleep does not
    // shorten it.
    m_condition.wait_for(lock, duration, [this] { return !m_bRunning.load(); });
}

bool QXThread::isSuspend() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSuspend;
}

bool QXThread::isJoinable() const { return !m_bDetached.load() && m_thread.joinable(); }

QXThread::FinishCallback QXThread::getOnFinishCallback() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fnOnFinish;
}

void QXThread::setOnFinishCallback(FinishCallback callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnOnFinish = std::move(callback);
}

void QXThread::checkSuspend() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_bRunning.load() && m_bSuspend) m_condition.wait(lock);
}

bool QXThread::isContinue() {
    if (!m_bRunning.load()) return false;
    checkSuspend();
    // Read again because stop() may be what ended the suspension.
    return m_bRunning.load();
}

void QXThread::threadFunction() {
    FinishCallback onFinish;
    {
        // Waits until start() has stored (and maybe detached) the handle.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    qx_support_platform::attachCurrentThread();
    const std::string id = currentThreadIdText();
    std::printf("qx_support thread begin. id:%s\n", id.c_str());
    // An exception leaving a std::thread's function would terminate the program; caught here, it
    // still lets the detach and the finish callback run.
    try {
        run(m_pParam);
    } catch (const std::exception& e) {
        QXLogError("qxthread exception %s", e.what());
    } catch (...) {
        QXLogError("qxthread exception %s", "unknown");
    }
    std::printf("qx_support thread end.:%s\n", id.c_str());
    qx_support_platform::detachCurrentThread();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        onFinish = m_fnOnFinish;  // a copy: the callback may destroy this object
    }
    if (onFinish) onFinish(this);
}
