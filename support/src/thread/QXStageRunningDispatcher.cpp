/*
 * Runs work on the engine's main thread through its scheduler, or on background threads.
 * Main-thread functions share one queue drained by a repeating scheduler entry, while each
 * main-thread task has its own wrapper and entry. Background functions go to the least loaded pool
 * worker, a background task gets a thread that the dispatcher owns and deletes, and a runnable
 * gets a detached thread deleted by its finish callback. Ending runnable threads change the
 * runnable map, so m_runableMutex guards it; the two task maps have no lock, so calls that use
 * them must not overlap.
 */
#include "support/src/thread/QXStageRunningDispatcher.h"

#include <algorithm>

#include "engine/scene/Director.h"
#include "engine/sched/Scheduler.h"
#include "support/src/static/common/QXLog.h"

namespace {

const char kMainQueueKey[] = "doFunction";
const char kMainTaskKey[] = "callTask";

engine::Scheduler* scheduler() { return engine::Director::getInstance()->getScheduler(); }

// The finish callback of threads that stay with their owner: a detached
// thread (never one of these) would be disposed of.
void disposeIfDetached(QXThread* thread) {
    if (thread->isDetached()) delete thread;
}

}  // namespace

QXRuningDispatcher* QXRuningDispatcher::sharedDispatcher() {
    // Deliberately never destroyed: at process exit the host's VM may already
    // be shutting down, and stopping threads attached to it could hang there.
    static QXStageRunningDispatcher* const s_pDispatcher = [] {
        QXLogLifecycle("Create", "QXStageRunningDispatcher");
        return new QXStageRunningDispatcher();
    }();
    return s_pDispatcher;
}

QXStageRunningDispatcher::QXStageRunningDispatcher(unsigned int workerPauseMilliseconds) {
    m_pMainThreadFunctions = new QXStageMainThreadFunctionWrapper();
    for (int i = 0; i < kWorkerCount; ++i) {
        m_vWorkers.push_back(new QXThreadBackgroundFunctionWrapper(workerPauseMilliseconds));
    }
    scheduleMainThreadQueue();
    for (QXThreadBackgroundFunctionWrapper* worker : m_vWorkers) {
        worker->setOnFinishCallback(&disposeIfDetached);
        worker->start();
    }
}

QXStageRunningDispatcher::~QXStageRunningDispatcher() {
    for (QXThreadBackgroundFunctionWrapper* worker : m_vWorkers) {
        worker->stop();
        delete worker;
    }
    m_vWorkers.clear();
    for (auto& entry : m_mBackgroundTasks) {
        if (!entry.second) continue;
        entry.second->stop();
        delete entry.second;
    }
    m_mBackgroundTasks.clear();
    {
        // Runnables cannot be interrupted; their threads end on their own and
        // remove their entries, which they must still find here.
        std::unique_lock<std::mutex> lock(m_runableMutex);
        for (auto& entry : m_mRunables) entry.second->stop();
        // The wait gives up the lock while it sleeps, which lets onRunableFinished take it and
        // erase the entries.
        m_runablesEnded.wait(lock, [this] { return m_mRunables.empty(); });
    }
    for (auto& entry : m_mMainThreadTasks) {
        // Unscheduled before the release, because the scheduled lambda holds only a raw pointer to
        // the wrapper.
        scheduler()->unschedule(kMainTaskKey, entry.second);
        entry.second->release();
    }
    m_mMainThreadTasks.clear();
    // The queue goes last: work still running on a background thread may call
    // performFunctionInMainThread, which needs it.
    scheduler()->unschedule(kMainQueueKey, m_pMainThreadFunctions);
    m_pMainThreadFunctions->release();
    m_pMainThreadFunctions = nullptr;
}

// ---- main thread -------------------------------------------------------------------

void QXStageRunningDispatcher::scheduleMainThreadQueue() {
    QXStageMainThreadFunctionWrapper* queue = m_pMainThreadFunctions;
    // The queue pointer and the key together name this entry; the destructor needs the same pair
    // to remove it. The interval is 0.01 seconds.
    scheduler()->schedule([queue](float dt) { queue->doFunction(dt); }, queue, 0.01f,
                          engine::Scheduler::REPEAT_FOREVER, 0.0f, false, kMainQueueKey);
}

// Registers the queue and the running tasks with the current scheduler again, reusing their
// wrappers. Paused tasks get no entry here; resuming them adds it.
void QXStageRunningDispatcher::attachToScheduler() {
    scheduleMainThreadQueue();
    for (auto& entry : m_mMainThreadTasks) {
        if (entry.second->isRunning()) scheduleMainThreadTask(entry.second);
    }
}

void QXStageRunningDispatcher::performFunctionInMainThread(QXDispatchFunction function, void* param) {
    m_pMainThreadFunctions->addFunction(std::move(function), param);
}

void QXStageRunningDispatcher::scheduleMainThreadTask(QXStageMainThreadTaskWrapper* wrapper) {
    // A negative interval counts as 0, for example -1 becomes 0.
    const float interval = std::max(0.0f, wrapper->getTask()->getInterval());
    scheduler()->schedule([wrapper](float dt) { wrapper->callTask(dt); }, wrapper, interval,
                          engine::Scheduler::REPEAT_FOREVER, 0.0f, false, kMainTaskKey);
    // The flag records whether the scheduler holds an entry for the wrapper. Pause and resume test
    // it, so a second resume does not schedule the task twice.
    wrapper->setRunning(true);
}

void QXStageRunningDispatcher::performTaskInMainThread(QXTask* task, void* param) {
    if (!task) return;
    stopTaskInMainThread(task);  // a task dispatched again replaces its earlier run
    auto* wrapper = new QXStageMainThreadTaskWrapper(task, param);
    m_mMainThreadTasks[task] = wrapper;
    scheduleMainThreadTask(wrapper);
}

// Ends the task's run and gives up its wrapper, so unlike a paused task it cannot be resumed, only
// dispatched again. A task that was not dispatched is ignored.
void QXStageRunningDispatcher::stopTaskInMainThread(QXTask* task) {
    auto it = m_mMainThreadTasks.find(task);
    if (it == m_mMainThreadTasks.end()) return;
    QXStageMainThreadTaskWrapper* wrapper = it->second;
    m_mMainThreadTasks.erase(it);
    scheduler()->unschedule(kMainTaskKey, wrapper);
    wrapper->setRunning(false);
    wrapper->release();
}

void QXStageRunningDispatcher::pauseTaskInMainThread(QXTask* task) {
    auto it = m_mMainThreadTasks.find(task);
    if (it == m_mMainThreadTasks.end() || !it->second->isRunning()) return;
    scheduler()->unschedule(kMainTaskKey, it->second);
    // The map keeps the wrapper, so a later resume goes on with the same task and parameter.
    it->second->setRunning(false);
}

void QXStageRunningDispatcher::resumeTaskInMainThread(QXTask* task) {
    auto it = m_mMainThreadTasks.find(task);
    if (it == m_mMainThreadTasks.end() || it->second->isRunning()) return;
    scheduleMainThreadTask(it->second);
}

void QXStageRunningDispatcher::pauseAllDispatchersInMainThread() {
    std::vector<QXTask*> tasks;
    for (auto& entry : m_mMainThreadTasks) tasks.push_back(entry.first);
    for (QXTask* task : tasks) pauseTaskInMainThread(task);
}

// Resumes every main-thread task that is not running, also those paused one by one earlier. The
// background counterpart differs: it leaves threads suspended that were so before the pause.
void QXStageRunningDispatcher::resumeAllDispatchersInMainThread() {
    std::vector<QXTask*> tasks;
    for (auto& entry : m_mMainThreadTasks) tasks.push_back(entry.first);
    for (QXTask* task : tasks) resumeTaskInMainThread(task);
}

// ---- worker pool -------------------------------------------------------------------

int QXStageRunningDispatcher::leastLoadedWorker() const {
    int choice = 0;
    // The sizes are read one after another while the workers go on, so the choice is an estimate
    // and not a guarantee.
    size_t least = m_vWorkers[0]->getFunctionSize();
    for (int i = 1; i < static_cast<int>(m_vWorkers.size()); ++i) {
        const size_t size = m_vWorkers[static_cast<size_t>(i)]->getFunctionSize();
        // The strict comparison keeps the lowest index on a tie: sizes starting 2, 0, 0 with no
        // smaller one later choose worker 1.
        if (size < least) {
            least = size;
            choice = i;
        }
    }
    return choice;
}

void QXStageRunningDispatcher::performFunctionImBackgroundThread(QXDispatchFunction function, void* param) {
    // Two functions dispatched in a row may land on different workers, so their order of execution
    // is not fixed. Work that must stay in order belongs in one function.
    m_vWorkers[static_cast<size_t>(leastLoadedWorker())]->addFunction(std::move(function), param);
}

// ---- background tasks ----------------------------------------------------------------

void QXStageRunningDispatcher::performTaskInBackgroundThread(QXTask* task, void* param) {
    if (!task) return;
    auto it = m_mBackgroundTasks.find(task);
    if (it != m_mBackgroundTasks.end() && it->second) {
        // The earlier thread is ended and disposed of rather than leaked.
        it->second->stop();
        delete it->second;
        it->second = nullptr;
    }
    auto* thread = new QXThreadBackgroundThreadTaskWrapper(task);
    // The parameter, the finish callback and the map entry are all set before start(), so the new
    // thread cannot run without them.
    thread->setParam(param);
    thread->setOnFinishCallback(&disposeIfDetached);
    m_mBackgroundTasks[task] = thread;
    thread->start();
}

void QXStageRunningDispatcher::stopTaskInBackgroundThread(QXTask* task) {
    auto it = m_mBackgroundTasks.find(task);
    if (it == m_mBackgroundTasks.end() || !it->second) return;
    QXThreadBackgroundThreadTaskWrapper* thread = it->second;
    // The key stays in the map with a null thread, which the other methods treat like a task that
    // has none. Code that walks this map must therefore test for null.
    it->second = nullptr;
    thread->stop();
    delete thread;
}

void QXStageRunningDispatcher::pauseTaskInBackgroundThread(QXTask* task) {
    auto it = m_mBackgroundTasks.find(task);
    if (it != m_mBackgroundTasks.end() && it->second) it->second->suspend();
}

void QXStageRunningDispatcher::resumeTaskInBackgroundThread(QXTask* task) {
    auto it = m_mBackgroundTasks.find(task);
    // notifyAll() is the counterpart of suspend() and lets the thread go on.
    if (it != m_mBackgroundTasks.end() && it->second) it->second->notifyAll();
}

QXThreadBackgroundThreadTaskWrapper* QXStageRunningDispatcher::backgroundThreadOf(QXTask* task) const {
    auto it = m_mBackgroundTasks.find(task);
    return it == m_mBackgroundTasks.end() ? nullptr : it->second;
}

QXStageMainThreadTaskWrapper* QXStageRunningDispatcher::mainThreadWrapperOf(QXTask* task) const {
    auto it = m_mMainThreadTasks.find(task);
    return it == m_mMainThreadTasks.end() ? nullptr : it->second;
}

// ---- runnables -------------------------------------------------------------------------

void QXStageRunningDispatcher::runInBackground(QXRunable* runable) {
    if (!runable) return;
    auto* thread = new QXThreadBackgroundRunableWrapper(runable);
    // The callback uses this dispatcher from the runnable's own thread, which is why the
    // destructor waits until the runnable map is empty.
    thread->setOnFinishCallback([this](QXThread* finished) { onRunableFinished(finished); });
    {
        // Recorded before the thread exists, so its end always finds its entry.
        std::lock_guard<std::mutex> lock(m_runableMutex);
        m_mRunables[runable] = thread;
    }
    // The thread may finish and delete its wrapper before this call returns, so the pointer must
    // not be used afterwards.
    thread->startDetached();
}

// Runs as the finish callback of a runnable's thread: removes what the dispatcher recorded about
// it, wakes a waiting destructor and deletes the wrapper.
void QXStageRunningDispatcher::onRunableFinished(QXThread* thread) {
    auto* wrapper = static_cast<QXThreadBackgroundRunableWrapper*>(thread);
    {
        std::lock_guard<std::mutex> lock(m_runableMutex);
        auto it = m_mRunables.find(wrapper->getRunable());
        // Running the same runnable again points its entry at the newer thread. The comparison
        // keeps an older thread from erasing that entry when it ends.
        if (it != m_mRunables.end() && it->second == wrapper) m_mRunables.erase(it);
        // Without this a dead pointer would stay in the list, and a later thread at the same
        // address could be taken for one that was already suspended.
        m_vAlreadySuspended.erase(std::remove(m_vAlreadySuspended.begin(), m_vAlreadySuspended.end(), thread),
                                  m_vAlreadySuspended.end());
        // Notified under the lock, so a waiting destructor cannot go on and destroy the condition
        // variable during the call.
        m_runablesEnded.notify_all();
    }
    // Runnable threads always dispose of themselves (they are started detached).
    delete wrapper;
}

size_t QXStageRunningDispatcher::runningRunableCount() const {
    std::lock_guard<std::mutex> lock(m_runableMutex);
    return m_mRunables.size();
}

// ---- pause and resume everything -------------------------------------------------------

void QXStageRunningDispatcher::pauseAllDispatchersInBackgroundThread() {
    // A second pause must do nothing: it would record the threads suspended by the first one as
    // already suspended, and the resume would then leave them all stopped.
    if (m_bPaused) return;
    m_bPaused = true;
    // Holding the lock also keeps a runnable that ends now from erasing its entry and deleting its
    // wrapper during the loops below.
    std::lock_guard<std::mutex> lock(m_runableMutex);  // also guards m_vAlreadySuspended
    for (auto& entry : m_mBackgroundTasks) {
        if (!entry.second) continue;
        // Threads suspended before this call are only noted. If task A was paused by hand and task
        // B runs, A goes on the list and B is suspended, so the later resume wakes B alone.
        if (entry.second->isSuspend()) m_vAlreadySuspended.push_back(entry.second);
        else pauseTaskInBackgroundThread(entry.first);
    }
    for (auto& entry : m_mRunables) {
        if (entry.second->isSuspend()) m_vAlreadySuspended.push_back(entry.second);
        else entry.second->suspend();
    }
    for (QXThreadBackgroundFunctionWrapper* worker : m_vWorkers) {
        if (worker->isSuspend()) m_vAlreadySuspended.push_back(worker);
        else worker->suspend();
    }
}

void QXStageRunningDispatcher::resumeAllDispatchersInBackgroundThread() {
    // Without a pause before it there is nothing to undo, and threads suspended one by one stay as
    // they are.
    if (!m_bPaused) return;
    std::lock_guard<std::mutex> lock(m_runableMutex);
    auto wasSuspended = [this](QXThread* thread) {
        return std::find(m_vAlreadySuspended.begin(), m_vAlreadySuspended.end(), thread) != m_vAlreadySuspended.end();
    };
    for (auto& entry : m_mBackgroundTasks) {
        if (entry.second && !wasSuspended(entry.second)) resumeTaskInBackgroundThread(entry.first);
    }
    for (auto& entry : m_mRunables) {
        if (!wasSuspended(entry.second)) entry.second->notifyAll();
    }
    for (QXThreadBackgroundFunctionWrapper* worker : m_vWorkers) {
        if (!wasSuspended(worker)) worker->notifyAll();
    }
    m_bPaused = false;
    // The list belongs to one pause and is emptied here, so the next pause starts afresh.
    m_vAlreadySuspended.clear();
}
