// Stored settings: how long one write keeps the main thread (the game saves
// at every crystal), and how long the background fsyncs take to drain.
// Usage: ribbo_bench_engine_settings [DATA_DIR] (default: a new folder under /tmp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/UserDefault.h"

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "";
    if (dir.empty()) {
        char pattern[] = "/tmp/ribbo_settings_bench_XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        dir = pattern;
    }
    setenv("RIBBO_DATA_DIR", dir.c_str(), 1);
    engine::UserDefault& settings = engine::UserDefault::getInstance();
    using Clock = std::chrono::steady_clock;
    std::vector<double> ms;
    for (int i = 0; i < 500; ++i) {
        const auto start = Clock::now();
        settings.setIntegerForKey("s_splayer_gold", i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const auto start = Clock::now();
    settings.flush();
    const double drain = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::sort(ms.begin(), ms.end());
    std::printf("settings write on the main thread (500 writes, %s): median %.3f ms, p99 %.3f ms, max %.3f ms\n",
                dir.c_str(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    std::printf("background fsyncs drained %.3f ms after the last write\n", drain);
    return settings.isLastWriteOk() ? 0 : 1;
}
