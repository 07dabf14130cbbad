#pragma once
// Shared set-up for the media tests: the test data folder as the package root
// with "media/" as a search path, and empty caches before and after each test.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"

namespace mediatest {

inline std::string dataDir() { return std::string(RIBBO_TEST_DATA_DIR); }
inline std::string mediaDir() { return dataDir() + "/media"; }

inline void resetEngine() {
    engine::Director::getInstance()->reset();
    engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
    engine::TextureCache::getInstance()->reset();
    engine::AutoreleasePool::getInstance().clear();
    auto& files = engine::FileUtils::getInstance();
    files.setDefaultResourceRootPath(dataDir());
    files.setSearchPaths({"media/"});
    files.purgeCachedEntries();
}

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { resetEngine(); }
    void TearDown() override { resetEngine(); }
};

// A scratch folder in the temporary directory, fresh per call; the process id
// keeps concurrent runs apart.
inline std::string scratchDir(const std::string& name) {
    std::string dir = std::string(::testing::TempDir()) + "ribbo_media_" + name + "_" + std::to_string(getpid());
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << dir;
    return dir;
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace mediatest
