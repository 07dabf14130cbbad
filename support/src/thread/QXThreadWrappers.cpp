#include "support/src/thread/QXThreadWrappers.h"

#include <exception>

#include "engine/scene/Director.h"
#include "engine/sched/Scheduler.h"
#include "support/src/static/common/QXLog.h"

namespace {

// Runs one queued item; an escaping exception is logged and ends only that item.
void callGuarded(const QXDispatchItem& item) {
    try {
        if (item.first) item.first(item.second);
    } catch (const std::exception& e) {
        QXLogError("qxthread exception %s", e.what());
    } catch (...) {
        QXLogError("qxthread exception %s", "unknown");
    }
}

}  // namespace

// The body must end before the derived part goes away, hence stop() here.
QXThreadBackgroundThreadTaskWrapper::~QXThreadBackgroundThreadTaskWrapper() { stop(); }

void QXThreadBackgroundThreadTaskWrapper::run(void* param) {
    if (!m_pTask) return;
    m_pTask->beforeTask();
    while (isContinue()) {
        const float interval = m_pTask->getInterval();
        if (interval > 0) {
            sleep(static_cast<unsigned int>(interval * 1000));
            if (!isRunning()) break;  // stopped during the pause: no further run
        }
        m_pTask->doTask(param);
        if (!m_pTask->isLoop()) break;
    }
    m_pTask->finishTask();
}

QXThreadBackgroundRunableWrapper::~QXThreadBackgroundRunableWrapper() { stop(); }

void QXThreadBackgroundRunableWrapper::run(void* param) {
    if (m_pRunable) m_pRunable->run(param);
}

QXThreadBackgroundFunctionWrapper::~QXThreadBackgroundFunctionWrapper() { stop(); }

void QXThreadBackgroundFunctionWrapper::run(void* /*param*/) {
    while (isContinue()) {
        QXDispatchItem item;
        {
            std::lock_guard<std::recursive_mutex> lock(m_queueMutex);
            if (m_qFunctions.empty()) {
                // Marked under the queue's lock: an item added from now on
                // clears the mark (addFunction notifies under the same lock).
                suspend();
                continue;
            }
            item = m_qFunctions.front();
        }
        callGuarded(item);
        {
            std::lock_guard<std::recursive_mutex> lock(m_queueMutex);
            m_qFunctions.pop_front();
        }
        sleep(m_uPauseMilliseconds);
    }
}

void QXThreadBackgroundFunctionWrapper::addFunction(QXDispatchFunction function, void* param) {
    std::lock_guard<std::recursive_mutex> lock(m_queueMutex);
    m_qFunctions.emplace_back(std::move(function), param);
    notify();
}

size_t QXThreadBackgroundFunctionWrapper::getFunctionSize() const {
    std::lock_guard<std::recursive_mutex> lock(m_queueMutex);
    return m_qFunctions.size();
}

void QXStageMainThreadTaskWrapper::callTask(float /*dt*/) {
    if (!m_pTask) return;
    retain();  // the task may stop itself (and release this wrapper) while it runs
    m_pTask->doTask(m_pParam);
    if (m_bRunning && !m_pTask->isLoop()) {
        engine::Director::getInstance()->getScheduler()->unschedule("callTask", this);
        m_bRunning = false;
    }
    release();
}

void QXStageMainThreadFunctionWrapper::addFunction(QXDispatchFunction function, void* param) {
    std::lock_guard<std::recursive_mutex> lock(m_queueMutex);
    m_qFunctions.emplace_back(std::move(function), param);
}

size_t QXStageMainThreadFunctionWrapper::getFunctionSize() const {
    std::lock_guard<std::recursive_mutex> lock(m_queueMutex);
    return m_qFunctions.size();
}

void QXStageMainThreadFunctionWrapper::doFunction(float /*dt*/) {
    QXDispatchItem item;
    {
        std::lock_guard<std::recursive_mutex> lock(m_queueMutex);
        if (m_qFunctions.empty()) return;
        item = std::move(m_qFunctions.front());
        m_qFunctions.pop_front();
    }
    // Run outside the lock, so a function may queue further main-thread work
    // (which runs on a later call) and other threads are not held up.
    callGuarded(item);
}
