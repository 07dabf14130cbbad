// Asset upgrade and HTTP cache through the real Java host against the
// reference service on loopback.
//   1. An upgrade of 200 files, 50 MiB in all: MB/s of the whole upgrade
//      (downloads, MD5 checks, installs, configuration writes) against curl
//      fetching the same 200 files to disk in one run.
//   2. Cache: latency of a miss (download, copy written and renamed,
//      configuration written) and of a hit (copy read, use counted,
//      configuration written).
// Prints the figures; no pass or fail.
#include <jni.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AssetVersionFixture.h"
#include "ServiceProcess.h"
#include "StartJavaVM.h"
#include "engine/scene/Director.h"
#include "support/src/cache/QXCacheManager.h"
#include "support/src/request/QXRequestHelper.h"
#include "support/src/upgrade/QXAssetsUpgradeManager.h"

// The bridge is linked into this program rather than loaded by the JVM, so startJvm calls this by
// hand.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Takes a copy to sort, so the caller's order stays. For an even count it gives the upper middle
// value: index 50 of 100, index 1 of the 3 rounds. An empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Picks a sample and does not interpolate: p 0.9 of 100 values is index 90, of 1,000 values index
// 900. The clamp keeps p 1.0 on the last element.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Data, cache and external directories all lie under the scratch path, so removing the benchmark's
// directory at the end clears them too.
bool startJvm(const std::string& scratch) {
    std::vector<std::string> options = {
        std::string("-Djava.class.path=") + RIBBO_HOST_JAR, "-Xrs", "-Xss2m", "-XX:+UseSerialGC",
        "-Djava.awt.headless=true", "-Dribbo.headless=true", "-Dribbo.data.dir=" + scratch + "/data",
        "-Dribbo.cache.dir=" + scratch + "/cache", "-Dribbo.external.dir=" + scratch + "/documents",
    };
    JavaVM* vm = jvmtest::startJavaVM(options);
    if (!vm) return false;
    JNI_OnLoad(vm, nullptr);
    return true;
}

// Returns curl's exit code, 127 if curl could not be executed, or -1 if a signal ended it.
int runCurl(const std::string& configFile) {
    pid_t pid = fork();
    if (pid == 0) {
        // The child goes straight to exec, since only the forking thread exists in it and locks
        // held by the JVM's other threads would stay held.
        execlp("curl", "curl", "--silent", "--fail", "--config", configFile.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit keeps the child from running the parent's exit
        // handlers or flushing its copied stdio buffers.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main() {
    // The process id keeps runs at the same time apart.
    const std::string dir = fs::temp_directory_path().string() + "/ribbo_upgrade_bench_" + std::to_string(getpid());
    fs::create_directories(dir);
    if (!startJvm(dir + "/scratch")) {
        std::fprintf(stderr, "cannot start the JVM\n");
        return 2;
    }

    // 200 files of 256 KiB: 50 MiB.
    constexpr int kFiles = 200;
    // 200 times 262,144 bytes is 52,428,800 bytes, exactly 50 MiB.
    constexpr size_t kFileSize = 256 * 1024;
    assetfixture::Version version{3, {}};
    for (int i = 0; i < kFiles; ++i) {
        // The remainder spreads the files over ten directories, set0 to set9, with 20 files in
        // each.
        version.assets.push_back({"set" + std::to_string(i % 10) + "/asset" + std::to_string(i) + ".bin",
                                  assetfixture::bytesOf(kFileSize, static_cast<unsigned>(i + 1)), {}, "", ""});
    }
    const std::string serviceDir = dir + "/service";
    // writeVersion is an argument here, so the asset files are on disk before the configuration
    // that is made from its result.
    assetfixture::writeServiceConfig(serviceDir + "/config.json",
                                     assetfixture::writeVersion(serviceDir + "/files", "v3", version));
    ServiceProcess service(serviceDir, {"--config", serviceDir + "/config.json", "--files", serviceDir + "/files",
                                        "--keys", RIBBO_BUILD_SETTINGS_FILE});
    if (!service.running()) {
        std::fprintf(stderr, "the service did not start\n");
        return 2;
    }
    // The address is known only once the service runs, and it must be set before the first version
    // check below.
    QXRequestHelper::setServiceURLPrefix(service.baseURL());
    const double megabytes = static_cast<double>(kFiles) * kFileSize / (1024.0 * 1024.0);

    std::vector<double> upgradeTimes;
    std::vector<double> curlTimes;
    for (int round = 0; round < 3; ++round) {
        // The upgrade, from the version check to the switch.
        const std::string root = dir + "/root" + std::to_string(round);
        // The clock covers the manager's construction, the version check and the whole upgrade.
        // Each round has its own root, so nothing installed by an earlier round can be reused.
        auto started = Clock::now();
        {
            QXAssetsUpgradeManager manager(root, 0);
            if (manager.checkAssetsLatestVersion() != 3) {
                std::fprintf(stderr, "the version check failed\n");
                return 1;
            }
            manager.upgradeAssets(nullptr);
            // The upgrade is finished when the manager reports version 3. Frames are run on this
            // thread meanwhile, so functions queued for the main thread get their turn.
            while (manager.currentAssetsVersion() != 3) {
                engine::Director::getInstance()->mainLoop(1.0f / 60);
                // Short, so the polling adds little to the measured time; frames therefore come
                // far faster than the 1/60 s each is told.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (seconds(started) > 120) {
                    std::fprintf(stderr, "the upgrade did not finish\n");
                    return 1;
                }
            }
        }
        // Read after the block closes, so the manager's destruction is counted as well.
        upgradeTimes.push_back(seconds(started));
        fs::remove_all(root);

        // curl: the same files, one run, written to disk.
        const std::string out = dir + "/curl" + std::to_string(round);
        fs::create_directories(out);
        // The same file is rewritten in each round. The stream's block ends before curl starts,
        // which closes the file and puts all its lines on disk for curl to read.
        const std::string config = dir + "/curl.conf";
        {
            std::ofstream conf(config);
            for (int i = 0; i < kFiles; ++i) {
                conf << "url = \"" << service.baseURL() << "/files/v3/" << i << ".bin\"\n";
                conf << "output = \"" << out << "/" << i << ".bin\"\n";
            }
        }
        // Started after the configuration is written; the time includes starting the curl process,
        // but not removing its output.
        started = Clock::now();
        if (runCurl(config) != 0) {
            std::fprintf(stderr, "curl failed\n");
            return 1;
        }
        curlTimes.push_back(seconds(started));
        fs::remove_all(out);
    }
    const double upgradeRate = megabytes / median(upgradeTimes);
    const double curlRate = megabytes / median(curlTimes);
    std::printf("upgrade of %d files, %.0f MiB over loopback (median of 3):\n", kFiles, megabytes);
    std::printf("  QXAssetsUpgradeManager: %.3f s, %.1f MiB/s (check, downloads, MD5, installs, state writes)\n",
                median(upgradeTimes), upgradeRate);
    std::printf("  curl, one run:          %.3f s, %.1f MiB/s\n", median(curlTimes), curlRate);
    std::printf("  ratio upgrade / curl:   %.2f\n", upgradeRate / curlRate);

    // Cache latency: misses (each a new URL of 16 KiB) and hits.
    constexpr int kMisses = 100;
    constexpr int kHits = 1000;
    // Written while the service is already running; these files are not part of version 3, so the
    // upgrade figures do not include them.
    for (int i = 0; i < kMisses; ++i) {
        assetfixture::writeFile(serviceDir + "/files/cache/c" + std::to_string(i) + ".png",
                                assetfixture::bytesOf(16 * 1024, 1000u + static_cast<unsigned>(i)));
    }
    // One cache serves both loops: the first fills it, the second reads what the first stored.
    QXCacheManager cache(dir + "/cache_root", 1000, 2000);
    std::vector<double> miss;
    std::vector<double> hit;
    for (int i = 0; i < kMisses; ++i) {
        // A URL not asked for before, so the cache cannot hold it yet; it is built before the
        // clock starts.
        const std::string url = service.baseURL() + "/files/cache/c" + std::to_string(i) + ".png";
        auto t = Clock::now();
        if (cache.getDataByURL(url).size() != 16 * 1024) {
            std::fprintf(stderr, "a cache miss failed\n");
            return 1;
        }
        miss.push_back(seconds(t) * 1e6);
    }
    for (int i = 0; i < kHits; ++i) {
        // Goes round the 100 stored URLs ten times: i 237 asks for c37.png.
        const std::string url = service.baseURL() + "/files/cache/c" + std::to_string(i % kMisses) + ".png";
        auto t = Clock::now();
        if (cache.getDataByURL(url).size() != 16 * 1024) {
            std::fprintf(stderr, "a cache hit failed\n");
            return 1;
        }
        hit.push_back(seconds(t) * 1e6);
    }
    std::printf("cache, 16 KiB copies, %d entities stored:\n", kMisses);
    std::printf("  miss (download + copy + state write): median %.0f us, p90 %.0f us\n", median(miss),
                percentile(miss, 0.9));
    std::printf("  hit (read + use count + state write): median %.0f us, p90 %.0f us\n", median(hit),
                percentile(hit, 0.9));
    std::fflush(stdout);
    // Stopped by hand, because _Exit below runs no destructors, and before the directory it serves
    // from is removed.
    service.stop();
    fs::remove_all(dir);
    // Ends the process with the JVM still up, skipping static destructors and exit handlers; the
    // output was flushed above because this call does not do it.
    std::_Exit(0);
}
