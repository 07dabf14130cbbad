#pragma once
// Units of work for the dispatcher: a task runs once or repeatedly at a fixed
// interval; a runnable runs once on a thread of its own.

#include <atomic>

class QXTask {
public:
    QXTask() = default;
    virtual ~QXTask() = default;

    virtual void beforeTask() {}
    virtual void doTask(void* param) = 0;
    virtual void finishTask() {}

    // Pause before each run, in seconds (default 0.1).
    float getInterval() const { return m_fInterval.load(); }
    void setInterval(float seconds) { m_fInterval.store(seconds); }
    // A looping task repeats until it is stopped (default false).
    bool isLoop() const { return m_bLoop.load(); }
    void setLoop(bool loop) { m_bLoop.store(loop); }

protected:
    // Read by the task's thread, set by its owner: atomic.
    std::atomic<bool> m_bLoop{false};
    std::atomic<float> m_fInterval{0.1f};
};

class QXRunable {
public:
    virtual ~QXRunable() = default;
    virtual void run(void* param) = 0;
};
