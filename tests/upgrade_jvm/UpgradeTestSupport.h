#pragma once
// Shared by the asset-upgrade and cache programs: the reference service with
// a test asset version, frames on the engine's main thread, waiting.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AssetVersionFixture.h"
#include "ServiceProcess.h"

namespace upgradetest {

struct Service {
    std::unique_ptr<ServiceProcess> process;
    std::string dir;
    std::string filesDir;
    std::string filesLog;
    std::string url(const std::string& path) const { return process->baseURL() + path; }
    // Lines of the file request log ("<status> <path>").
    std::vector<std::string> requests() const;
    size_t requestsOf(const std::string& path) const;
};

// A service in dir serving files from dir/files with the given assets
// section; extra arguments are passed on.
std::unique_ptr<Service> startService(const std::string& dir, const std::string& assetsSection,
                                      const std::vector<std::string>& extra = {});

// One engine frame (the dispatcher's main-thread queue runs in it) and the
// host's main-thread tasks.
void frame();
// Frames until done() or the time runs out; answers done().
bool waitFor(const std::function<bool()>& done, double seconds);

std::string freshDir(const std::string& name);
// Every regular file below dir, relative to it, sorted.
std::vector<std::string> filesBelow(const std::string& dir);

}  // namespace upgradetest
