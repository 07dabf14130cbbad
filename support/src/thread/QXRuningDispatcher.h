#pragma once
// The process-wide dispatcher: a pool of ten FIFO worker threads, one thread
// per background task or runnable, and a queue of functions drained on the
// engine's main thread by its scheduler.

#include <functional>

class QXTask;
class QXRunable;

using QXDispatchFunction = std::function<void(void*)>;

class QXRuningDispatcher {
public:
    virtual ~QXRuningDispatcher() = default;

    virtual void performFunctionInMainThread(QXDispatchFunction function, void* param) = 0;
    virtual void performTaskInMainThread(QXTask* task, void* param) = 0;
    virtual void stopTaskInMainThread(QXTask* task) = 0;
    virtual void pauseTaskInMainThread(QXTask* task) = 0;
    virtual void resumeTaskInMainThread(QXTask* task) = 0;
    virtual void pauseAllDispatchersInMainThread() = 0;
    virtual void resumeAllDispatchersInMainThread() = 0;
    virtual void performFunctionImBackgroundThread(QXDispatchFunction function, void* param) = 0;
    virtual void performTaskInBackgroundThread(QXTask* task, void* param) = 0;
    virtual void stopTaskInBackgroundThread(QXTask* task) = 0;
    virtual void pauseTaskInBackgroundThread(QXTask* task) = 0;
    virtual void resumeTaskInBackgroundThread(QXTask* task) = 0;
    virtual void runInBackground(QXRunable* runable) = 0;
    virtual void pauseAllDispatchersInBackgroundThread() = 0;
    virtual void resumeAllDispatchersInBackgroundThread() = 0;

    // The single QXStageRunningDispatcher. Obtain it first on the engine's
    // main thread: its construction registers with the engine's scheduler.
    static QXRuningDispatcher* sharedDispatcher();
};
