// Crash safety of the asset upgrade: an upgrading child process (a JVM with
// the real host, downloading from the reference service) is killed with
// SIGKILL at random moments, again and again. After every kill the
// configuration file parses, nothing lies outside the root, and the next
// start goes on where the last one stopped until the upgrade completes with
// every file intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "UpgradeTestSupport.h"
#include "support/src/json/QXJSONSerialization.h"

namespace fs = std::filesystem;
using assetfixture::Asset;
using assetfixture::bytesOf;
using assetfixture::readFile;
using namespace upgradetest;

namespace {


// The child's standard output comes back through a pipe (readFd); its
// errors are dropped.
pid_t spawnChild(const std::string& root, const std::string& base, const std::string& scratch, int* readFd) {
    int fds[2] = {-1, -1};
    if (readFd && pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        FILE* null = std::fopen("/dev/null", "w");
        if (null) dup2(fileno(null), 2);
        if (readFd) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
        } else if (null) {
            dup2(fileno(null), 1);
        }
        execl(RIBBO_CRASH_CHILD, RIBBO_CRASH_CHILD, root.c_str(), base.c_str(), scratch.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (readFd) {
        close(fds[1]);
        *readFd = fds[0];
    }
    return pid;
}

// Reads the child's output until a line starting with prefix, its end, or
// the deadline; true when the line came.
bool awaitLine(int fd, const std::string& prefix, std::chrono::milliseconds within) {
    std::string text;
    auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<size_t>(n));
        for (size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; ++at) {
            if (at == 0 || text[at - 1] == '\n') return true;
        }
    }
    return false;
}

// 0 when the child exited by itself with status 0, -1 when it was killed.
int waitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

struct Counts {
    std::atomic<int> kills{0};
    std::atomic<int> beforeConfig{0};   // killed before the first configuration was written
    std::atomic<int> midUpgrade{0};     // killed with the upgrade known but not finished
    std::atomic<int> completed{0};      // the child had finished before the kill came
    std::atomic<int> configsParsed{0};
    std::atomic<int> leftTemporary{0};  // a "config.json.tmp" left by a kill (inside the root)
};

}  // namespace

TEST(UpgradeCrash, KilledAtRandomMomentsTheUpgradeResumesAndCompletes) {
    const std::string dir = freshDir("crash");
    std::vector<Asset> assets;
    std::map<std::string, std::string> expected;  // path below the version folder -> bytes
    for (int i = 0; i < 10; ++i) {
        std::string path = "group" + std::to_string(i % 3) + "/file" + std::to_string(i) + ".bin";
        std::string bytes = bytesOf(20000 + 15000 * static_cast<size_t>(i), 100 + static_cast<unsigned>(i));
        assets.push_back({path, bytes, {}, "", ""});
        expected[path] = bytes;
    }
    assets.push_back({"", "", {}, "", ""});  // an empty file at the version folder's top
    assets.back().localPath = "empty.txt";
    expected["empty.txt"] = "";
    for (int a = 0; a < 2; ++a) {
        Asset archive{"pack" + std::to_string(a), "", {}, "", ""};
        for (int m = 0; m < 3; ++m) {
            std::string name = "part" + std::to_string(m) + (m == 2 ? "/inner.bin" : ".bin");
            std::string bytes = bytesOf(30000 + 10000 * static_cast<size_t>(m), 200 + static_cast<unsigned>(a * 10 + m));
            archive.members[name] = bytes;
            expected[archive.localPath + "/" + name] = bytes;
        }
        assets.push_back(archive);
    }
    auto service =
        startService(dir + "/service", assetfixture::writeVersion(dir + "/service/files", "v5", {5, assets}));
    ASSERT_TRUE(service);
    const std::string base = service->process->baseURL();

    auto verifyInstalled = [&](const std::string& root) {
        for (const auto& file : expected) {
            if (readFile(root + "/5/" + file.first) != file.second) return false;
            if (!fs::is_regular_file(root + "/5/" + file.first)) return false;
        }
        JSONElement::Object config = QXJSONSerialization::objectWithData(readFile(root + "/config.json"));
        JSONElement::Array paths = config["searchable_paths"].getArray();
        return config["assets_ver"].getInteger() == 5 && paths.size() == 1 && paths[0].getString() == "5";
    };

    constexpr int kLanes = 8;
    constexpr int kKillsPerLane = 25;
    Counts counts;
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    auto fail = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(failuresMutex);
        failures.push_back(what);
    };
    const unsigned seed = static_cast<unsigned>(std::random_device()());
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < kLanes; ++lane) {
        lanes.emplace_back([&, lane] {
            std::mt19937 random(seed + static_cast<unsigned>(lane));
            const std::string laneDir = dir + "/lane" + std::to_string(lane);
            const std::string root = laneDir + "/root";
            const std::string scratch = laneDir + "/scratch";
            // Kills land at a random moment after the version check, within a
            // window that adapts to how long the downloads take here; every
            // other one lands anywhere in the process's first second instead
            // (the VM starting, the version check, the first downloads).
            long window = 150;
            for (int i = 0; i < kKillsPerLane; ++i) {
                int out = -1;
                pid_t pid = spawnChild(root, base, scratch, &out);
                if (i % 2 == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1000));
                } else if (awaitLine(out, "checked", std::chrono::seconds(20))) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % (window + 1)));
                }
                kill(pid, SIGKILL);
                const bool finished = waitChild(pid) == 0;
                close(out);
                ++counts.kills;
                if (i % 2 != 0) window = finished ? std::max(20L, window * 4 / 5) : std::min(2000L, window * 21 / 20);
                // Nothing outside the root (the child's own host folders aside).
                for (const std::string& f : filesBelow(laneDir)) {
                    if (f.rfind("root/", 0) != 0 && f.rfind("scratch/", 0) != 0) fail("outside the root: " + f);
                    if (f.rfind("root/", 0) == 0 && f != "root/config.json" && f != "root/config.json.tmp" &&
                        f.rfind("root/5/", 0) != 0) {
                        fail("unexpected file: " + f);
                    }
                }
                if (fs::exists(root + "/config.json.tmp")) ++counts.leftTemporary;
                if (!fs::exists(root + "/config.json")) {
                    ++counts.beforeConfig;
                    continue;
                }
                JSONElement::Object config = QXJSONSerialization::objectWithData(readFile(root + "/config.json"));
                if (config.empty() || !config.count("assets_ver") || !config.count("upgrading")) {
                    fail("configuration does not parse after kill " + std::to_string(i));
                    continue;
                }
                ++counts.configsParsed;
                if (config["assets_ver"].getInteger() == 5) {
                    ++counts.completed;
                    if (!verifyInstalled(root)) fail("completed upgrade with wrong files in lane " + std::to_string(lane));
                    if (!finished && config["searchable_paths"].getArray().size() != 1) fail("bad search paths");
                    fs::remove_all(root);  // start over, so later kills land mid-upgrade again
                } else {
                    ++counts.midUpgrade;
                }
            }
            // The last start runs to the end.
            if (waitChild(spawnChild(root, base, scratch, nullptr)) != 0) fail("the final run did not complete");
            if (!verifyInstalled(root)) fail("the final run's files are wrong in lane " + std::to_string(lane));
        });
    }
    for (auto& t : lanes) t.join();
    std::printf("crash test: seed %u; %d kills: %d before any configuration, "
                "%d mid-upgrade, %d after completion; %d configurations parsed, %d temporary files left; "
                "%d final runs completed\n",
                seed, counts.kills.load(), counts.beforeConfig.load(),
                counts.midUpgrade.load(), counts.completed.load(), counts.configsParsed.load(),
                counts.leftTemporary.load(), kLanes);
    for (const std::string& f : failures) ADD_FAILURE() << f;
    EXPECT_EQ(counts.kills.load(), kLanes * kKillsPerLane);
    EXPECT_GT(counts.midUpgrade.load(), 0);
}
