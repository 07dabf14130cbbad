#pragma once
// The dispatcher behind QXRuningDispatcher::sharedDispatcher().
//
// Tables of tasks and the pause-all state are used from one thread at a time
// (the engine's main thread). The runnable table has its own lock, because a
// runnable's thread removes its own entry when it ends.

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "support/src/thread/QXRuningDispatcher.h"
#include "support/src/thread/QXThreadWrappers.h"

class QXStageRunningDispatcher : public QXRuningDispatcher {
public:
    static constexpr int kWorkerCount = 10;

    // Registers the main-thread queue with the engine's scheduler and starts
    // the workers, which pause workerPauseMilliseconds after each item.
    explicit QXStageRunningDispatcher(unsigned int workerPauseMilliseconds = 10);
    // Stops and disposes of the workers and task threads, waits for running
    // runnables to end, releases the main-thread wrappers and unregisters.
    ~QXStageRunningDispatcher() override;

    void performFunctionInMainThread(QXDispatchFunction function, void* param) override;
    void performTaskInMainThread(QXTask* task, void* param) override;
    void stopTaskInMainThread(QXTask* task) override;
    void pauseTaskInMainThread(QXTask* task) override;
    void resumeTaskInMainThread(QXTask* task) override;
    void pauseAllDispatchersInMainThread() override;
    void resumeAllDispatchersInMainThread() override;
    void performFunctionImBackgroundThread(QXDispatchFunction function, void* param) override;
    void performTaskInBackgroundThread(QXTask* task, void* param) override;
    void stopTaskInBackgroundThread(QXTask* task) override;
    void pauseTaskInBackgroundThread(QXTask* task) override;
    void resumeTaskInBackgroundThread(QXTask* task) override;
    void runInBackground(QXRunable* runable) override;
    void pauseAllDispatchersInBackgroundThread() override;
    void resumeAllDispatchersInBackgroundThread() override;

    // Registers the main-thread queue (and every running main-thread task)
    // with the engine's scheduler again; registering twice is harmless.
    // For programs that reset the engine (tests): call on the main thread
    // after Director::reset(), which drops every registration.
    void attachToScheduler();

    // Observers for tools and tests.
    const std::vector<QXThreadBackgroundFunctionWrapper*>& workers() const { return m_vWorkers; }
    // The worker the next background function would go to.
    int leastLoadedWorker() const;
    size_t mainThreadQueueSize() const { return m_pMainThreadFunctions->getFunctionSize(); }
    size_t runningRunableCount() const;
    QXThreadBackgroundThreadTaskWrapper* backgroundThreadOf(QXTask* task) const;
    QXStageMainThreadTaskWrapper* mainThreadWrapperOf(QXTask* task) const;
    bool isPaused() const { return m_bPaused; }

private:
    void scheduleMainThreadTask(QXStageMainThreadTaskWrapper* wrapper);
    void scheduleMainThreadQueue();
    void onRunableFinished(QXThread* thread);

    std::map<QXTask*, QXStageMainThreadTaskWrapper*> m_mMainThreadTasks;
    std::map<QXTask*, QXThreadBackgroundThreadTaskWrapper*> m_mBackgroundTasks;
    std::map<QXRunable*, QXThreadBackgroundRunableWrapper*> m_mRunables;  // guarded by m_runableMutex
    QXStageMainThreadFunctionWrapper* m_pMainThreadFunctions = nullptr;
    std::vector<QXThreadBackgroundFunctionWrapper*> m_vWorkers;
    std::vector<QXThread*> m_vAlreadySuspended;
    bool m_bPaused = false;

    mutable std::mutex m_runableMutex;
    std::condition_variable m_runablesEnded;
};
