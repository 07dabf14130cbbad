#pragma once
// Tasks any thread can post for the engine's main thread. The Director drains
// the queue at the start of each frame (before input), so host callbacks such
// as dialog answers and offer results run on the main thread.

#include <functional>
#include <mutex>
#include <vector>

namespace engine {

class MainThreadQueue {
public:
    static MainThreadQueue& getInstance();

    // Thread-safe.
    void post(std::function<void()> task);
    // Runs every task posted before the call, in posting order. Tasks posted
    // while draining run at the next drain. Main thread only.
    void drain();
    bool empty() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::function<void()>> m_vTasks;
};

}  // namespace engine
