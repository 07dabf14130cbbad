// 1,000 events from QXAnalysisHandle::onEvent to rows in the reference
// service's database: the real host jar in an in-process JVM, the service on
// loopback. Prints the time and events/s of each run.
//   ribbo_bench_analysis_events [runs=3] [events=1000]
#include <jni.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "StartJavaVM.h"
#include "ServiceProcess.h"
#include "support/src/analysis/QXAnalysisHandle.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/static/common/QXLog.h"

// Starts the host VM and the service, then for each run queues events through the analysis handle
// and polls the service's database until that run's rows have arrived. JNI_OnLoad is called
// directly with the new VM before the handle is used, and the service's address is set before the
// first event. The exit status is 0 when each run ended with exactly the requested rows, 1 when
// one did not or the service did not start, and 2 when the folder or the VM could not be set up.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const int events = argc > 2 ? std::atoi(argv[2]) : 1000;
    char pattern[] = "/tmp/qxeventsbench_XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string dir = pattern;
    std::vector<std::string> options = {std::string("-Djava.class.path=") + RIBBO_HOST_JAR, "-Xrs",
                                        "-Djava.awt.headless=true", "-Dribbo.headless=true",
                                        "-Dribbo.data.dir=" + dir + "/data", "-Dribbo.cache.dir=" + dir + "/cache"};
    JavaVM* vm = jvmtest::startJavaVM(options);
    if (!vm || JNI_OnLoad(vm, nullptr) < 0) return 2;
    ServiceProcess service(dir + "/service", {"--keys", RIBBO_BUILD_SETTINGS_FILE});
    if (!service.running()) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    QXRequestHelper::setServiceURLPrefix(service.baseURL());
    QXAnalysisHandle* handle = QXAnalysisHandle::sharedAnalysisHandle();
    int status = 0;
    for (int run = 0; run < runs; ++run) {
        // All runs write to one database, so each needs its own key: otherwise the rows of run 0
        // would satisfy the count of run 1 at once.
        const std::string key = "bench-" + std::to_string(run);
        const std::string sql = "SELECT COUNT(*) FROM events WHERE key='" + key + "'";
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < events; ++i) handle->onEvent(key, std::to_string(i));
        handle->flushEvents();
        auto queued = std::chrono::steady_clock::now();
        long long rows = 0;
        // The 60 s limit counts from the first event, not from the flush. A run that hits it still
        // prints its partial row count, then sets status to 1.
        while ((rows = ServiceProcess::countRows(service.databasePath(), sql)) < events &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        double onMain = std::chrono::duration<double, std::milli>(queued - start).count();
        std::printf("run %d: %d events in %lld rows, %.1f ms end to end (%.0f events/s); %.2f ms on the calling thread\n",
                    run, events, rows, ms, events / (ms / 1000.0), onMain);
        if (rows != events) status = 1;
    }
    // Stopped by hand, because _Exit below runs no destructors. It does not flush stdio either,
    // hence the fflush.
    service.stop();
    std::fflush(stdout);
    // The VM is left to the process's end, as the host does.
    std::_Exit(status);
}
