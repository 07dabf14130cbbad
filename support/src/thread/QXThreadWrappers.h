#pragma once
// The concrete threads and queue holders behind the dispatcher.

#include <deque>
#include <mutex>
#include <utility>

#include "engine/core/Ref.h"
#include "support/src/thread/QXRuningDispatcher.h"
#include "support/src/thread/QXTask.h"
#include "support/src/thread/QXThread.h"

using QXDispatchItem = std::pair<QXDispatchFunction, void*>;

// Runs a task: beforeTask, then (pause, doTask) while it continues and
// loops, then finishTask. Does not own the task.
class QXThreadBackgroundThreadTaskWrapper : public QXThread {
public:
    explicit QXThreadBackgroundThreadTaskWrapper(QXTask* task) : m_pTask(task) {}
    ~QXThreadBackgroundThreadTaskWrapper() override;
    void run(void* param) override;
    QXTask* getTask() const { return m_pTask; }

private:
    QXTask* m_pTask;
};

// Calls the runnable's run once. Does not own the runnable.
class QXThreadBackgroundRunableWrapper : public QXThread {
public:
    explicit QXThreadBackgroundRunableWrapper(QXRunable* runable) : m_pRunable(runable) {}
    ~QXThreadBackgroundRunableWrapper() override;
    void run(void* param) override;
    QXRunable* getRunable() const { return m_pRunable; }

private:
    QXRunable* m_pRunable;
};

// A pool worker: serves its FIFO queue, one item at a time, pausing after
// each; waits suspended while the queue is empty. A function that throws is
// logged and dropped; the queue goes on being served.
class QXThreadBackgroundFunctionWrapper : public QXThread {
public:
    explicit QXThreadBackgroundFunctionWrapper(unsigned int pauseMilliseconds = 10)
        : m_uPauseMilliseconds(pauseMilliseconds) {}
    ~QXThreadBackgroundFunctionWrapper() override;
    void run(void* param) override;

    // Appends and wakes the worker.
    void addFunction(QXDispatchFunction function, void* param);
    // Queued items, the one running included.
    size_t getFunctionSize() const;

private:
    std::deque<QXDispatchItem> m_qFunctions;
    mutable std::recursive_mutex m_queueMutex;
    unsigned int m_uPauseMilliseconds;
};

// A task run on the main thread by the engine's scheduler.
class QXStageMainThreadTaskWrapper : public engine::Ref {
public:
    QXStageMainThreadTaskWrapper(QXTask* task, void* param) : m_pTask(task), m_pParam(param) {}
    // Calls the task's doTask with its argument. A task that does not loop
    // runs once: its wrapper then leaves the scheduler and is marked not running.
    void callTask(float dt);
    void setRunning(bool running) { m_bRunning = running; }
    bool isRunning() const { return m_bRunning; }
    QXTask* getTask() const { return m_pTask; }

private:
    QXTask* m_pTask;
    void* m_pParam;
    bool m_bRunning = false;
};

// The main thread's function queue: one item per scheduler call.
class QXStageMainThreadFunctionWrapper : public engine::Ref {
public:
    QXStageMainThreadFunctionWrapper() = default;
    void addFunction(QXDispatchFunction function, void* param);
    size_t getFunctionSize() const;
    // Runs the front item, if any, on the calling (main) thread. A function
    // that throws is logged and dropped.
    void doFunction(float dt);

private:
    std::deque<QXDispatchItem> m_qFunctions;
    mutable std::recursive_mutex m_queueMutex;
};
