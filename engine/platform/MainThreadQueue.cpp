/*
 * Collects tasks under a mutex and runs them on the thread that calls drain.
 */
#include "engine/platform/MainThreadQueue.h"

namespace engine {

MainThreadQueue& MainThreadQueue::getInstance() {
    static MainThreadQueue queue;
    return queue;
}

void MainThreadQueue::post(std::function<void()> task) {
    // Calling an empty std::function would throw during drain.
    if (!task) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vTasks.push_back(std::move(task));
}

void MainThreadQueue::drain() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_vTasks);
    }
    // Runs without the lock, since a task that posts would otherwise deadlock on the mutex.
    for (auto& t : tasks) t();
}

bool MainThreadQueue::empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vTasks.empty();
}

}  // namespace engine
