// Threads, the worker pool and the main-thread queue. Each test makes its own
// dispatcher (the shared one is checked at the end), and drives the engine's
// frames itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/scene/Director.h"
#include "support/src/thread/QXRuningDispatcher.h"
#include "support/src/thread/QXStageRunningDispatcher.h"

using namespace std::chrono_literals;

namespace {

// Exercises a worker pool, per-task background threads, runnables, the main-thread queue and bare
// threads, using real threads throughout. Background results are polled for with a time limit,
// while main-thread work moves on only when a test runs a frame itself. A gate holds a worker
// inside a function so that queue lengths stand still while they are checked, and a log keeps
// order and thread ids under its own mutex. Queued functions capture test locals by reference, so
// the closing waits and stops of the tests also guard the lifetime of those locals.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The condition is tested before the deadline, so one that already holds passes even with
        // a limit of zero. The limit is checked only between tests of the condition and cannot
        // interrupt a condition that blocks.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs one engine step on the calling thread, so whatever the scheduler calls runs on the test's
// own thread; the main-thread queue test compares thread ids on that basis.
void frame() { engine::Director::getInstance()->mainLoop(1.0f / 60); }

// A gate functions wait on until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers both orders of events: a wait that begins after open() returns at
        // once, and a spurious wakeup goes back to waiting.
        m_cv.wait(lock, [this] { return m_bOpen; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bOpen = true;
        // Several workers can wait on one gate, so all of them must be woken. The flag is never
        // cleared, so a gate opens once and stays open.
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

// Records which thread ran what, in order.
struct Log {
    std::mutex mutex;
    // Tests read order and threads without the mutex once size() has shown the last expected add.
    // Taking the mutex in size() is what places those reads after the writes.
    std::vector<int> order;
    std::map<int, std::thread::id> threads;
    void add(int n) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(n);
        threads[n] = std::this_thread::get_id();
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size();
    }
};

class DispatcherTest : public ::testing::Test {
protected:
    // The reset must come before the dispatcher is made: a reset drops the main-thread queue's
    // polling, and no test of this fixture attaches it again.
    void SetUp() override {
        engine::Director::getInstance()->reset();
        frame();  // the first frame has dt = 0
        m_pDispatcher = new QXStageRunningDispatcher();
    }
    // Runs after the test body has returned and its locals are destroyed. Tasks, gates and logs
    // used by background work must therefore be finished with before a test ends.
    void TearDown() override { delete m_pDispatcher; }
    QXStageRunningDispatcher* d() { return m_pDispatcher; }
    // The length includes the item being run: a worker blocked on a gate with one more function
    // behind it reports 2.
    size_t queued(int worker) { return d()->workers()[static_cast<size_t>(worker)]->getFunctionSize(); }

    QXStageRunningDispatcher* m_pDispatcher = nullptr;
};

struct CountingTask : QXTask {
    // before and finish count once per dispatch, not per run: a looping task that ran many times
    // still ends with 1 and 1. They are atomic because tests poll them while the task's thread
    // writes.
    std::atomic<int> before{0}, runs{0}, finish{0};
    std::vector<std::chrono::steady_clock::time_point> times;
    std::mutex mutex;
    void beforeTask() override { ++before; }
    void doTask(void*) override {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
        // Raised after the time is stored, so a test that sees runs >= 2 can rely on times[0] and
        // times[1] being there.
        ++runs;
    }
    void finishTask() override { ++finish; }
};

}  // namespace

TEST_F(DispatcherTest, LeastLoadedWorkerWithTiesToTheFirst) {
    EXPECT_EQ(d()->leastLoadedWorker(), 0);  // idle pool
    Gate gate;
    Log log;
    // One blocked item per worker: the choice walks the pool in creation order.
    for (int i = 0; i < QXStageRunningDispatcher::kWorkerCount; ++i) {
        // The gate keeps every earlier item counted. At i = 3, workers 0 to 2 hold one item each
        // and worker 3 is the first with none.
        EXPECT_EQ(d()->leastLoadedWorker(), i);
        d()->performFunctionImBackgroundThread(
            [&, i](void*) {
                log.add(i);
                gate.wait();
            },
            nullptr);
    }
    // All at 1: the tie goes to the first; then lengths 2, 1, 1, ... pick the second.
    d()->performFunctionImBackgroundThread([&](void*) { log.add(100); }, nullptr);
    EXPECT_EQ(queued(0), 2u);
    EXPECT_EQ(d()->leastLoadedWorker(), 1);
    d()->performFunctionImBackgroundThread([&](void*) { log.add(101); }, nullptr);
    EXPECT_EQ(queued(1), 2u);
    EXPECT_EQ(d()->leastLoadedWorker(), 2);
    // Ten entries are the gated items, one per worker. 100 and 101 are stuck behind the items of
    // workers 0 and 1 and can log only after the gate opens, which makes 12.
    ASSERT_TRUE(waitUntil([&] { return log.size() == 10; }));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return log.size() == 12; }));
    // Equal thread ids show that the extra function ran on the very worker whose queue length
    // grew, not on another that happened to be free.
    EXPECT_EQ(log.threads[100], log.threads[0]);
    EXPECT_EQ(log.threads[101], log.threads[1]);
    EXPECT_NE(log.threads[0], log.threads[1]);
    // A function logs before it returns, so 12 entries can be visible while a worker still counts
    // its last item. The lengths are therefore polled, not checked at once.
    ASSERT_TRUE(waitUntil([&] { return queued(0) == 0 && queued(1) == 0; }));
}

TEST_F(DispatcherTest, OneWorkerRunsItsQueueInOrderCountingTheRunningItem) {
    Gate gate;
    Log log;
    // Functions are added to the worker directly, bypassing the choice by load, so all of them
    // share one queue.
    auto* worker = d()->workers()[3];
    worker->addFunction([&](void*) { gate.wait(); }, nullptr);
    for (int i = 0; i < 40; ++i) worker->addFunction([&, i](void*) { log.add(i); }, nullptr);
    // 41 is the gated function that is running plus the 40 waiting behind it.
    ASSERT_TRUE(waitUntil([&] { return worker->getFunctionSize() == 41; }));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return log.size() == 40; }));
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(i);
    EXPECT_EQ(log.order, expected);
    ASSERT_TRUE(waitUntil([&] { return worker->getFunctionSize() == 0; }));
    // The argument reaches the function.
    int value = 0;
    worker->addFunction([](void* p) { *static_cast<int*>(p) = 7; }, &value);
    // The length is expected to reach 0 only after the function has returned, which is why value
    // can be read next.
    ASSERT_TRUE(waitUntil([&] { return worker->getFunctionSize() == 0; }));
    EXPECT_EQ(value, 7);
}

TEST_F(DispatcherTest, AThrowingFunctionDoesNotStrandItsWorkersQueue) {
    Log log;
    auto* worker = d()->workers()[0];
    worker->addFunction([](void*) { throw std::runtime_error("out of memory"); }, nullptr);
    worker->addFunction([](void*) { throw 42; }, nullptr);  // not a standard exception
    worker->addFunction([&](void*) { log.add(2); }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.size() == 1; }));
    // The length must fall for a throwing function too. If it stayed up, worker 0 would look
    // loaded and the choice below would pass it over.
    ASSERT_TRUE(waitUntil([&] { return worker->getFunctionSize() == 0; }));
    // The worker keeps serving, and the pool keeps choosing it.
    EXPECT_EQ(d()->leastLoadedWorker(), 0);
    d()->performFunctionImBackgroundThread([&](void*) { log.add(3); }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.size() == 2; }));
    // Function 3 went to worker 0 because an idle pool gives the tie to the first. The same thread
    // id as for function 2 shows that the thread outlived both exceptions.
    EXPECT_EQ(log.threads[2], log.threads[3]);
}

TEST_F(DispatcherTest, MainThreadQueueRunsOneFunctionPerFrameInOrder) {
    Log log;
    const auto mainId = std::this_thread::get_id();
    std::atomic<bool> queued{false};
    // Posting from a second thread proves that functions run where the frames are driven, not
    // where they were queued. The join makes both posts complete before the first check.
    std::thread producer([&] {
        d()->performFunctionInMainThread([&](void*) { log.add(1); }, nullptr);
        d()->performFunctionInMainThread(
            [&](void*) {
                log.add(2);
                // Queued from a running main-thread function: a later call.
                d()->performFunctionInMainThread([&](void*) { log.add(3); }, nullptr);
            },
            nullptr);
        queued = true;
    });
    producer.join();
    ASSERT_TRUE(queued);
    EXPECT_EQ(log.size(), 0u);  // nothing before the next scheduler call
    frame();
    EXPECT_EQ(log.order, std::vector<int>({1}));
    frame();
    EXPECT_EQ(log.order, std::vector<int>({1, 2}));
    frame();
    // Function 3 was queued while 2 was running, so it waited for the next frame instead of
    // running within the same one.
    EXPECT_EQ(log.order, std::vector<int>({1, 2, 3}));
    frame();
    EXPECT_EQ(log.size(), 3u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(log.threads[i], mainId);
    // A throwing main-thread function is dropped; the next one still runs.
    d()->performFunctionInMainThread([](void*) { throw std::logic_error("bad"); }, nullptr);
    d()->performFunctionInMainThread([&](void*) { log.add(4); }, nullptr);
    // Two frames are needed: the throwing function uses up the first, and function 4 runs in the
    // second.
    frame();
    frame();
    EXPECT_EQ(log.order.back(), 4);
    EXPECT_EQ(d()->mainThreadQueueSize(), 0u);
}

TEST_F(DispatcherTest, BackgroundTasksPauseBeforeEachRunAndObeyPauseResumeStop) {
    CountingTask looping;
    looping.setLoop(true);
    looping.setInterval(0.2f);
    // Taken before the dispatch, so the time the thread needs to start can only lengthen the
    // measured gap. The checks ask for 190ms of the 200ms interval to leave room for rounding.
    const auto dispatched = std::chrono::steady_clock::now();
    d()->performTaskInBackgroundThread(&looping, nullptr);
    ASSERT_TRUE(waitUntil([&] { return looping.runs >= 2; }));
    {
        // The task is still looping and may append to times during these reads.
        std::lock_guard<std::mutex> lock(looping.mutex);
        EXPECT_GE(looping.times[0] - dispatched, 190ms);  // the pause comes first
        EXPECT_GE(looping.times[1] - looping.times[0], 190ms);
    }
    d()->pauseTaskInBackgroundThread(&looping);
    const int atPause = looping.runs;
    // 700ms spans three intervals of 200ms, so a pause that had no effect would show up as about
    // three more runs.
    std::this_thread::sleep_for(700ms);
    EXPECT_LE(looping.runs - atPause, 1);  // at most the run under way
    EXPECT_TRUE(d()->backgroundThreadOf(&looping)->isSuspend());
    const int paused = looping.runs;
    d()->resumeTaskInBackgroundThread(&looping);
    ASSERT_TRUE(waitUntil([&] { return looping.runs >= paused + 2; }));
    // Stopping ends the pause under way: no further run, no long wait.
    looping.setInterval(30.0f);
    // This outlasts a pause begun with the old 0.2s interval. By the time of the stop the thread
    // should be in a 30s pause, which the 5s bound below shows was cut short.
    std::this_thread::sleep_for(300ms);
    const int atStop = looping.runs;
    const auto stopAt = std::chrono::steady_clock::now();
    d()->stopTaskInBackgroundThread(&looping);
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 5s);
    EXPECT_EQ(looping.runs, atStop);
    EXPECT_EQ(looping.before, 1);
    EXPECT_EQ(looping.finish, 1);
    // A stop empties the entry, while a task that ends by itself keeps its thread listed, as the
    // second task below shows.
    EXPECT_EQ(d()->backgroundThreadOf(&looping), nullptr);
    d()->pauseTaskInBackgroundThread(&looping);  // an emptied entry: nothing happens
    d()->resumeTaskInBackgroundThread(&looping);

    // Interval 0, not looping: exactly one run, at once; the thread ends and stays listed.
    CountingTask once;
    once.setInterval(0);
    d()->performTaskInBackgroundThread(&once, nullptr);
    ASSERT_TRUE(waitUntil([&] { return once.finish == 1; }));
    // Gives a mistaken second run time to happen before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(once.runs, 1);
    EXPECT_NE(d()->backgroundThreadOf(&once), nullptr);
    // Dispatched again once it has ended: a fresh thread runs it again.
    d()->performTaskInBackgroundThread(&once, nullptr);
    // The counters are not cleared between dispatches, so the second one brings finish and runs to
    // 2.
    ASSERT_TRUE(waitUntil([&] { return once.finish == 2; }));
    EXPECT_EQ(once.runs, 2);
}

TEST_F(DispatcherTest, PauseAllTwiceThenResumeOnceResumesEverythingAndIdleWorkersStayIdle) {
    CountingTask looping;
    looping.setLoop(true);
    looping.setInterval(0.02f);
    d()->performTaskInBackgroundThread(&looping, nullptr);
    ASSERT_TRUE(waitUntil([&] { return looping.runs >= 1; }));
    Gate gate;
    std::atomic<int> done{0};
    std::atomic<bool> busy{false};
    d()->workers()[1]->addFunction(
        [&](void*) {
            busy = true;
            gate.wait();
            ++done;
        },
        nullptr);
    d()->workers()[1]->addFunction([&](void*) { ++done; }, nullptr);
    // The pause must arrive while the first function is running. Were it still queued, the test
    // would not show that a busy worker finishes its item.
    ASSERT_TRUE(waitUntil([&] { return busy.load(); }));
    ASSERT_TRUE(waitUntil([&] { return d()->workers()[5]->isSuspend(); }));  // idle

    d()->pauseAllDispatchersInBackgroundThread();
    // Pausing is not counted: the single resume further down undoes both calls.
    d()->pauseAllDispatchersInBackgroundThread();
    EXPECT_TRUE(d()->isPaused());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return done == 1; }));  // the busy worker finishes its item, then waits
    std::this_thread::sleep_for(100ms);
    const int pausedRuns = looping.runs;
    // At an interval of 20ms, 200ms would hold about ten runs, so a limit of one tells a paused
    // loop from a running one. The 100ms before it let a run under way finish.
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(looping.runs - pausedRuns, 1);
    EXPECT_EQ(done, 1);

    d()->resumeAllDispatchersInBackgroundThread();
    EXPECT_FALSE(d()->isPaused());
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    ASSERT_TRUE(waitUntil([&] { return looping.runs >= pausedRuns + 3; }));
    EXPECT_TRUE(d()->workers()[5]->isSuspend());  // was idle: stays idle
    std::atomic<bool> ran{false};
    d()->workers()[5]->addFunction([&](void*) { ran = true; }, nullptr);
    ASSERT_TRUE(waitUntil([&] { return ran.load(); }));

    // During a pause-all, a function queued to a paused worker wakes it.
    d()->pauseAllDispatchersInBackgroundThread();
    std::atomic<bool> woke{false};
    d()->workers()[2]->addFunction([&](void*) { woke = true; }, nullptr);
    // Waited for before the resume, so the function can only have run because adding it woke the
    // worker.
    ASSERT_TRUE(waitUntil([&] { return woke.load(); }));
    d()->resumeAllDispatchersInBackgroundThread();
    // The looping thread uses the task object, which is a local here, so it has to stop before the
    // test returns.
    d()->stopTaskInBackgroundThread(&looping);
}

TEST_F(DispatcherTest, ManyImmediatelyReturningRunnablesLeaveNothingBehind) {
    struct Quick : QXRunable {
        std::atomic<int> runs{0};
        void run(void*) override { ++runs; }
    };
    // Sized once and never grown: the dispatcher is handed pointers to the elements, and their
    // atomic member makes them impossible to move.
    std::vector<Quick> runables(1000);
    for (int round = 0; round < 1000; ++round) {
        d()->runInBackground(&runables[static_cast<size_t>(round)]);
        if (round % 100 == 0) {
            // Pause-all and resume-all while runnables come and go.
            d()->pauseAllDispatchersInBackgroundThread();
            d()->resumeAllDispatchersInBackgroundThread();
        }
    }
    // A null runnable must start nothing; the running count still has to come down to 0.
    d()->runInBackground(nullptr);
    ASSERT_TRUE(waitUntil([&] { return d()->runningRunableCount() == 0; }, 20000ms));
    int total = 0;
    for (Quick& q : runables) total += q.runs;
    EXPECT_EQ(total, 1000);
    d()->pauseAllDispatchersInBackgroundThread();  // touches only the live threads
    d()->resumeAllDispatchersInBackgroundThread();

    // A long runnable is listed while it runs, and gone afterwards.
    struct Blocking : QXRunable {
        Gate gate;
        std::atomic<bool> started{false};
        void run(void*) override {
            started = true;
            gate.wait();
        }
    } blocking;
    d()->runInBackground(&blocking);
    // Waiting for the body to start makes the count of 1 certain: the runnable cannot end before
    // its gate opens.
    ASSERT_TRUE(waitUntil([&] { return blocking.started.load(); }));
    EXPECT_EQ(d()->runningRunableCount(), 1u);
    // The body waits on a gate and never checks for suspension, so it runs to its end and leaves
    // the list although everything is paused.
    d()->pauseAllDispatchersInBackgroundThread();
    blocking.gate.open();
    ASSERT_TRUE(waitUntil([&] { return d()->runningRunableCount() == 0; }));
    d()->resumeAllDispatchersInBackgroundThread();
}

TEST_F(DispatcherTest, MainThreadTasksRunByTheSchedulerAndPauseResumeStop) {
    CountingTask looping;
    looping.setLoop(true);
    // With interval 0 the task runs once in each frame, and without a pause before the first run:
    // three frames give three runs.
    looping.setInterval(0);
    d()->performTaskInMainThread(&looping, nullptr);
    ASSERT_NE(d()->mainThreadWrapperOf(&looping), nullptr);
    EXPECT_TRUE(d()->mainThreadWrapperOf(&looping)->isRunning());
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(looping.runs, 3);
    d()->pauseAllDispatchersInMainThread();
    EXPECT_FALSE(d()->mainThreadWrapperOf(&looping)->isRunning());
    frame();
    EXPECT_EQ(looping.runs, 3);
    d()->resumeAllDispatchersInMainThread();
    frame();
    frame();
    // 3 runs before the pause and 2 after it. The frame spent paused is not made up for.
    EXPECT_EQ(looping.runs, 5);
    d()->stopTaskInMainThread(&looping);
    EXPECT_EQ(d()->mainThreadWrapperOf(&looping), nullptr);
    frame();
    EXPECT_EQ(looping.runs, 5);

    // A task that does not loop runs once.
    CountingTask once;
    once.setInterval(0);
    d()->performTaskInMainThread(&once, nullptr);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(once.runs, 1);
    // A task that finished by itself keeps its wrapper, which only stops running. A stopped task
    // loses its wrapper at once, as checked above.
    EXPECT_FALSE(d()->mainThreadWrapperOf(&once)->isRunning());
    // A task that stops itself while it runs.
    struct SelfStopping : QXTask {
        QXStageRunningDispatcher* dispatcher = nullptr;
        int runs = 0;
        void doTask(void*) override {
            ++runs;
            // The stop arrives while the scheduler is inside this very task. The second frame
            // shows that no call to it is left over.
            dispatcher->stopTaskInMainThread(this);
        }
    } self;
    self.dispatcher = d();
    self.setLoop(true);
    self.setInterval(0);
    d()->performTaskInMainThread(&self, nullptr);
    frame();
    frame();
    EXPECT_EQ(self.runs, 1);
}

TEST(Thread, BodyRunsOnceAndEveryWayOfEndingIsSafe) {
    struct Counting : QXThread {
        std::atomic<int> runs{0};
        bool throws = false;
        void run(void*) override {
            ++runs;
            if (throws) throw std::runtime_error("boom");
        }
    };
    {
        Counting t;
        std::atomic<int> finished{0};
        // Set before start(), because the body may already have ended by the time the next
        // statement runs.
        t.setOnFinishCallback([&](QXThread* self) {
            EXPECT_EQ(self, &t);
            ++finished;
        });
        t.start();
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        EXPECT_TRUE(t.isRunning());  // stays set after the body
        t.start();                   // the body has run: nothing
        t.join();
        EXPECT_EQ(t.runs, 1);
        EXPECT_FALSE(t.isJoinable());
    }
    {
        // A throwing body still ends with its finish callback.
        Counting t;
        t.throws = true;
        std::atomic<bool> finished{false};
        t.setOnFinishCallback([&](QXThread*) { finished = true; });
        t.start();
        ASSERT_TRUE(waitUntil([&] { return finished.load(); }));
        t.stop();
    }
    {
        // stop() right after start() still ends a waiting body.
        struct Waiting : QXThread {
            void run(void*) override {
                while (isContinue()) sleep(10000);
            }
        } t;
        t.start();
        t.stop();
        // Unlike a body that ends by itself, which leaves isRunning() set, stop() clears it.
        EXPECT_FALSE(t.isRunning());
        EXPECT_FALSE(t.isJoinable());
    }
    {
        // stop() from the thread itself detaches instead of joining itself,
        // and the object may dispose of itself in its finish callback.
        struct SelfStopping : QXThread {
            void run(void*) override { stop(); }
        };
        auto* t = new SelfStopping();
        std::atomic<bool> gone{false};
        t->setOnFinishCallback([&](QXThread* self) {
            delete self;
            gone = true;
        });
        // From here on the object may already have been deleted by its callback, so the test
        // watches only the flag and does not touch the pointer.
        t->start();
        ASSERT_TRUE(waitUntil([&] { return gone.load(); }));
    }
    {
        // Suspended at its next check; woken by notify.
        struct Stepping : QXThread {
            std::atomic<int> steps{0};
            void run(void*) override {
                while (isContinue()) {
                    ++steps;
                    sleep(5);
                }
            }
        } t;
        t.start();
        ASSERT_TRUE(waitUntil([&] { return t.steps > 2; }));
        t.suspend();
        // Leaves time for the step under way to end and the loop to reach its check, so the count
        // read next should no longer move.
        std::this_thread::sleep_for(200ms);
        const int held = t.steps;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(t.steps, held);
        t.notify();
        ASSERT_TRUE(waitUntil([&] { return t.steps > held + 2; }));
        // run() uses members of the derived type, so the thread must end before the object goes
        // out of scope.
        t.stop();
    }
}

TEST(SharedDispatcher, IsOneObjectDrainedByTheEngine) {
    engine::Director::getInstance()->reset();
    frame();
    QXRuningDispatcher* shared = QXRuningDispatcher::sharedDispatcher();
    EXPECT_EQ(shared, QXRuningDispatcher::sharedDispatcher());
    std::atomic<int> value{0};
    shared->performFunctionImBackgroundThread(
        [&](void*) {
            // Queued before value is set to 1, so once the test sees 1 the main-thread function is
            // already waiting and a single frame is enough to run it.
            QXRuningDispatcher::sharedDispatcher()->performFunctionInMainThread([&](void*) { value = 2; }, nullptr);
            value = 1;
        },
        nullptr);
    ASSERT_TRUE(waitUntil([&] { return value == 1; }));
    frame();
    EXPECT_EQ(value, 2);

    // Resetting the engine drops the queue's polling; attaching again restores it.
    engine::Director::getInstance()->reset();
    frame();
    shared->performFunctionInMainThread([&](void*) { value = 3; }, nullptr);
    frame();
    // The function stays queued with nobody polling, so value keeps its 2. It is not lost: the
    // frame after attaching runs it.
    EXPECT_EQ(value, 2);
    // The cast is unchecked and relies on the shared object being a QXStageRunningDispatcher.
    // Attaching a second time is allowed.
    static_cast<QXStageRunningDispatcher*>(shared)->attachToScheduler();
    static_cast<QXStageRunningDispatcher*>(shared)->attachToScheduler();
    frame();
    EXPECT_EQ(value, 3);
}
