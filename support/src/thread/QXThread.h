#pragma once
// A thread object that can be started, suspended, woken and stopped. Its body
// runs at most once, attached to the host's Java VM for its whole life, so any
// support-library thread may call the host.
//
// Suspension is cooperative: suspend() raises a flag; the body waits at its
// next checkSuspend() / isContinue() until notify() or notifyAll().

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QXThread {
public:
    using FinishCallback = std::function<void(QXThread*)>;

    QXThread();
    // Stops the thread (joining it, or detaching when called on the thread itself).
    virtual ~QXThread();
    QXThread(const QXThread&) = delete;
    QXThread& operator=(const QXThread&) = delete;

    // Starts the body unless it has been started before.
    virtual void start();
    // Clears the running flag, wakes every waiter (a suspended body and a
    // sleep), then joins the thread, or detaches it when called from the
    // thread itself. Only a joinable handle is joined or detached.
    virtual void stop();
    virtual void join();
    virtual void detach();
    virtual void suspend();
    virtual void notifyAll();
    virtual void notify();
    virtual void run(void* param) = 0;
    // Sleeps while running; stop() ends the sleep early.
    virtual void sleep(unsigned int milliseconds);

    // Starts the body with the handle already detached (self-disposing
    // threads): nothing on another thread ever touches the handle afterwards.
    void startDetached();

    bool isRunning() const { return m_bRunning.load(); }
    bool isSuspend() const;
    bool isJoinable() const;
    // Whether the handle was detached (decided by a flag, never by asking
    // the handle from another thread).
    bool isDetached() const { return m_bDetached.load(); }
    void* getParam() const { return m_pParam; }
    void setParam(void* param) { m_pParam = param; }
    FinishCallback getOnFinishCallback() const;
    void setOnFinishCallback(FinishCallback callback);

    // Waits while running and suspended.
    void checkSuspend();
    // False once stopped; otherwise waits out a suspension, then answers
    // whether the thread still runs.
    bool isContinue();

    // The body: attach, run(param), detach, finish callback (last; the
    // callback may dispose of this object).
    void threadFunction();

protected:
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_bRunning{false};
    bool m_bSuspend = false;  // guarded by m_mutex
    FinishCallback m_fnOnFinish;  // guarded by m_mutex
    void* m_pParam = nullptr;

private:
    void launch(bool detached);

    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bDetached{false};
};
