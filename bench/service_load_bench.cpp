// The reference service under many concurrent clients: each client thread
// keeps one connection and alternates a heartbeat (GET) and a one-event batch
// (POST) for the given time. Prints requests/s, latency percentiles, and the
// rows in the database counted against the requests acknowledged.
//   ribbo_bench_service_load [clients=200] [seconds=30] [service threads=256]
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceProcess.h"
#include "service/src/ServiceProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes the map by value because it adds two entries. The seed goes in before signing so that the
// signature covers it, and the right side of the sign assignment is evaluated first, so the
// signature is computed over a map that has no sign entry yet.
std::string signedForm(std::map<std::string, std::string> p) {
    p["seed"] = std::to_string(time(nullptr));
    p["sign"] = service::signParams(p, ServiceProcess::requestKey());
    return service::canonicalText(p);
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 200;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    // Stays text because it is passed on as a command-line argument of the service process.
    const std::string threads = argc > 3 ? argv[3] : "256";
    char pattern[] = "/tmp/qxservicebench_XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    ServiceProcess service(pattern, {"--threads", threads});
    if (!service.running()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // Shared by all client threads without a lock, hence atomic.
    std::atomic<long long> beatsOk{0}, eventsOk{0}, failures{0};
    std::mutex latencyMutex;
    std::vector<double> latencies;
    // One deadline for all clients. It is checked only between requests, so a request already
    // under way is finished and counted.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> pool;
    for (int c = 0; c < clients; ++c) {
        // The index is captured by value because the loop changes it while threads start.
        // Everything else is captured by reference and stays alive until the joins below.
        pool.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", service.port());
            client.set_keep_alive(true);
            // Small requests go out at once instead of waiting to be merged with later data, which
            // would distort the latencies.
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30, 0);
            // Each thread collects its own times and merges them once at the end, so the lock
            // never slows the measured loop.
            std::vector<double> mine;
            const std::string udid = "bench-device-" + std::to_string(c);
            for (long long i = 0; Clock::now() < end; ++i) {
                auto start = Clock::now();
                bool ok = false;
                bool beat = i % 2 == 0;
                if (beat) {
                    // Even turns send the heartbeat, so one client's counts run 0, 2, 4 and so on.
                    auto res = client.Get(("/ribbojump/65536/analysis/activate?" +
                                           signedForm({{"qx_udid", udid}, {"count", std::to_string(i)}})).c_str());
                    ok = res && res->status == 200;
                } else {
                    // Client 3 sends [{"key":"bench","value":"bench-device-3","count":1}], one
                    // event per batch, so one acknowledged POST should match one row.
                    std::string data = R"([{"key":"bench","value":")" + udid + R"(","count":1}])";
                    auto res = client.Post("/ribbojump/65536/analysis/events", signedForm({{"qx_udid", udid}, {"data", data}}),
                                           "application/x-www-form-urlencoded;charset=UTF-8");
                    // The result is empty when no response arrived, so it is tested before the
                    // status is read.
                    ok = res && res->status == 200;
                }
                // The time includes building and signing the form, and failed requests are
                // recorded too, so the total below covers both outcomes.
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (!ok) ++failures;
                else if (beat) ++beatsOk;
                else ++eventsOk;
            }
            std::lock_guard<std::mutex> lock(latencyMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : pool) t.join();
    std::sort(latencies.begin(), latencies.end());
    // Needs the sorted list. The index is the truncated share of the count: with 10 samples, p50
    // reads index 5, the sixth smallest. The minimum keeps a share of 1 inside the list, and an
    // empty list gives 0.
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
    };
    long long total = static_cast<long long>(latencies.size());
    // Counted after all clients have joined, so no request from this program is still open.
    long long beatRows = ServiceProcess::countRows(service.databasePath(), "SELECT COUNT(*) FROM activations");
    long long eventRows = ServiceProcess::countRows(service.databasePath(), "SELECT COUNT(*) FROM events");
    std::printf("service load: %d clients, %d s, %s service threads\n", clients, seconds, threads.c_str());
    std::printf("  requests: %lld (%.0f requests/s), failed: %lld\n", total, total / double(seconds), failures.load());
    std::printf("  latency ms: p50 %.2f  p90 %.2f  p99 %.2f  max %.2f\n", pct(0.50), pct(0.90), pct(0.99),
                latencies.empty() ? 0.0 : latencies.back());
    // Equality catches both directions: an acknowledged request without a row, and a row whose
    // client saw a failure such as a timeout.
    std::printf("  heartbeats acknowledged %lld, rows %lld; events acknowledged %lld, rows %lld: %s\n", beatsOk.load(),
                beatRows, eventsOk.load(), eventRows,
                beatRows == beatsOk.load() && eventRows == eventsOk.load() ? "nothing lost" : "MISMATCH");
    // The process is stopped before the folder that holds its database is removed.
    service.stop();
    std::filesystem::remove_all(pattern);
    return beatRows == beatsOk.load() && eventRows == eventsOk.load() ? 0 : 1;
}
