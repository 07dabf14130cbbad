#pragma once
// Shared set-up for the UI and label tests: tests/data/ui as the package root,
// a scratch folder holding fonts/zh_CN.ttf (a link to the system's CJK font)
// as a search path, empty caches, and a chosen visible size.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/core/Ref.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"

namespace uitest {

inline const char* const kSystemFont = "/usr/share/fonts/truetype/lxgw-wenkai/LXGWWenKai-Regular.ttf";

inline std::string dataDir() { return std::string(RIBBO_TEST_DATA_DIR) + "/ui"; }

// A folder with fonts/zh_CN.ttf linked to the system font, made once per
// program (one per process: test programs run in parallel) and removed at exit.
struct FontFolder {
    std::string path;
    FontFolder() {
        path = std::string(::testing::TempDir()) + "ribbo_ui_fonts_" + std::to_string(getpid());
        std::string cmd = "rm -rf '" + path + "' && mkdir -p '" + path + "/fonts' && ln -s '" + kSystemFont + "' '" +
                          path + "/fonts/zh_CN.ttf'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot make " << path;
    }
    ~FontFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

inline const std::string& fontDir() {
    static const FontFolder folder;
    return folder.path;
}

// Frame 640 x (visibleHeight) with fixed width gives a visible size of 640 x visibleHeight.
inline void resetEngine(float visibleHeight = 960.f) {
    engine::Director* director = engine::Director::getInstance();
    director->reset();
    director->setFrameSize(engine::Size(640.f, visibleHeight));
    director->setDesignResolutionSize(640.f, 960.f, engine::ResolutionPolicy::FIXED_WIDTH);
    engine::SpriteFrameCache::getInstance()->removeSpriteFrames();
    engine::TextureCache::getInstance()->reset();
    engine::AutoreleasePool::getInstance().clear();
    auto& files = engine::FileUtils::getInstance();
    files.setDefaultResourceRootPath(dataDir());
    files.setSearchPaths({fontDir() + "/"});
    files.purgeCachedEntries();
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override { resetEngine(); }
    void TearDown() override { resetEngine(); }
};

}  // namespace uitest
