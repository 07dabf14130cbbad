// The dispatcher's throughput and its hand-off to the main thread.
//   - 100,000 tiny functions through the ten workers with the per-item pause
//     set to 0 (the queueing machinery itself), and 2,000 with the shipped
//     10 ms pause (what callers get: about 100 items per second per worker);
//   - main-thread hand-off: a worker queues a function for the main thread,
//     which runs frames at 60 Hz; the time until it runs, in ms and frames;
//   - the main-thread queue's own cost per item (add + run).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/scene/Director.h"
#include "support/src/thread/QXStageRunningDispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts to double, so a span keeps its fraction of a second; both the rates and the latencies
// in milliseconds are worked out from this value.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Returns functions per second over the whole run, from the first function queued to the last one
// seen finished. The dispatcher is built before the clock starts, so its construction is not
// counted.
double poolRate(unsigned int pauseMs, int count) {
    QXStageRunningDispatcher dispatcher(pauseMs);
    // Shared by all the workers, hence atomic. It is destroyed before the dispatcher, so the wait
    // below must see all the functions counted before this method returns.
    std::atomic<int> done{0};
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        // Relaxed order is enough because the functions pass no other data, only the count.
        dispatcher.performFunctionImBackgroundThread([&done](void*) { done.fetch_add(1, std::memory_order_relaxed); },
                                                     nullptr);
    }
    // Workers already run while the loop is still adding, so the queueing time is a part of the
    // total, not a phase before it.
    const auto queued = Clock::now();
    while (done.load() < count) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double total = seconds(Clock::now() - t0);
    std::printf("  pause %2u ms: %6d functions in %7.3f s = %10.0f per second (queueing took %.3f s)\n", pauseMs,
                count, total, count / total, seconds(queued - t0));
    return count / total;
}

}  // namespace

int main() {
    engine::Director* director = engine::Director::getInstance();
    director->reset();
    director->mainLoop(0);

    std::printf("worker pool (10 workers, least-loaded choice)\n");
    poolRate(0, 100000);
    // With ten workers each gets about 200 functions, and 200 pauses of 10 ms make about 2 s.
    poolRate(10, 2000);

    std::printf("main-thread hand-off, frames at 60 Hz\n");
    {
        QXStageRunningDispatcher dispatcher;
        const int samples = 180;
        std::vector<double> latencies;
        std::vector<long> frames;
        // Raised by the main thread and read by a worker, so it is atomic; the two vectors need no
        // lock because only functions run on the main thread touch them.
        std::atomic<long> frameCount{0};
        std::atomic<int> pending{0};
        latencies.reserve(samples);
        const auto frameTime = std::chrono::microseconds(16667);
        auto next = Clock::now();
        int sent = 0;
        // Counts results, not sends, so the locals captured by reference outlive the last
        // hand-off.
        while (static_cast<int>(latencies.size()) < samples) {
            if (pending.load() == 0 && sent < samples) {
                ++sent;
                pending = 1;
                dispatcher.performFunctionImBackgroundThread(
                    [&](void*) {
                        // Taken on the worker, so the wait for a worker is not measured. Both
                        // values are copied into the inner function, which runs after these locals
                        // are gone.
                        const auto queuedAt = Clock::now();
                        const long queuedFrame = frameCount.load();
                        dispatcher.performFunctionInMainThread(
                            [&, queuedAt, queuedFrame](void*) {
                                latencies.push_back(seconds(Clock::now() - queuedAt) * 1000.0);
                                frames.push_back(frameCount.load() - queuedFrame);
                                pending = 0;
                            },
                            nullptr);
                    },
                    nullptr);
            }
            // The deadline advances by a fixed step, so the time a frame's work takes does not add
            // up to drift.
            next += frameTime;
            std::this_thread::sleep_until(next);
            // Raised before the frame runs: a function queued during the sleep at count 41 and run
            // in the next frame sees 42, one frame later.
            ++frameCount;
            director->mainLoop(1.0f / 60);
        }
        std::vector<double> sorted = latencies;
        std::sort(sorted.begin(), sorted.end());
        const long maxFrames = *std::max_element(frames.begin(), frames.end());
        // With 180 samples the median is index 90 and p99 is index 178, the second largest.
        std::printf("  %d hand-offs: median %.2f ms, p99 %.2f ms, max %.2f ms; at most %ld frame(s) later\n", samples,
                    sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back(), maxFrames);
    }

    std::printf("main-thread queue cost\n");
    {
        auto* queue = new QXStageMainThreadFunctionWrapper();
        const int count = 1000000;
        long sum = 0;
        const auto t0 = Clock::now();
        for (int i = 0; i < count; ++i) queue->addFunction([&sum](void*) { ++sum; }, nullptr);
        // Starts only when all the items are queued, so the cost includes a queue grown to its
        // full length.
        for (int i = 0; i < count; ++i) queue->doFunction(0);
        const double total = seconds(Clock::now() - t0);
        std::printf("  %d items added and run: %.0f ns per item (%ld ran)\n", count, total * 1e9 / count, sum);
        queue->release();
    }
    return 0;
}
