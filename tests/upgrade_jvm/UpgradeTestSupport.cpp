/*
 * Runs the reference service in a folder of its own and lets a test watch it while the engine
 * keeps going. startService prepares the files folder, the log and the configuration before it
 * launches the process. The request queries read the log from disk at each call, so their answers
 * grow as the service works. waitFor draws frames on the calling thread between checks, which lets
 * work queued for the main thread finish during a wait.
 */
#include "UpgradeTestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/scene/Director.h"
#include "support/src/thread/QXRuningDispatcher.h"
#ifdef RIBBO_JVM_CLASSPATH
#include "JvmTestEnv.h"
#endif

namespace fs = std::filesystem;

namespace upgradetest {

std::vector<std::string> Service::requests() const {
    std::vector<std::string> lines;
    std::ifstream in(filesLog);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares all that follows the first space and ignores the status, so "200 /files/a" and "304
// /files/a" both count for "/files/a", but "/files/ab" doesn't.
size_t Service::requestsOf(const std::string& path) const {
    size_t n = 0;
    for (const std::string& line : requests()) {
        size_t space = line.find(' ');
        if (space != std::string::npos && line.substr(space + 1) == path) ++n;
    }
    return n;
}

std::unique_ptr<Service> startService(const std::string& dir, const std::string& assetsSection,
                                      const std::vector<std::string>& extra) {
    auto service = std::make_unique<Service>();
    service->dir = dir;
    service->filesDir = dir + "/files";
    service->filesLog = dir + "/files.log";
    fs::create_directories(service->filesDir);
    // A log left by an earlier run would add to the request counts.
    fs::remove(service->filesLog);
    assetfixture::writeServiceConfig(dir + "/config.json", assetsSection);
    std::vector<std::string> args = {"--config", dir + "/config.json", "--files", service->filesDir,
                                     "--files-log", service->filesLog, "--keys", RIBBO_BUILD_SETTINGS_FILE,
                                     "--keep-alive", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    service->process = std::make_unique<ServiceProcess>(dir, args);
    if (!service->process->running()) return nullptr;
    return service;
}

void frame() {
    engine::Director::getInstance()->mainLoop(1.0f / 60);
#ifdef RIBBO_JVM_CLASSPATH
    jvmtest::runMainThreadTasks();
#endif
}

// The condition is tested after each frame and once more after the deadline. With a condition that
// stays false, this simply runs frames for the given time.
bool waitFor(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        frame();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

std::string freshDir(const std::string& name) {
    std::string dir = std::string(RIBBO_TEST_BINARY_DIR) + "/scratch/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error code replaces exceptions: a folder that doesn't exist gives an empty list, and an
    // error on the way ends the walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), dir).string());
    }
    // Directory order is unspecified, so sorting makes results comparable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace upgradetest
