// The skeletons and particle files our asset pipeline builds load with the
// engine's readers: every .atlas with its .json (and pages) plays each of its
// animations to completion, every particle plist loads its picture and emits.
// Skipped when the asset set was not built.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Director.h"
#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/SkeletonAnimation.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesWithExtension(const std::string& ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::path root(RIBBO_ASSET_DIR);
    if (!fs::is_directory(root, ec)) return out;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ext) out.push_back(it->path());
    return out;
}

}  // namespace

TEST(SkeletonAssets, EveryBuiltSkeletonLoadsWithItsPagesAndPlaysEveryAnimation) {
    const std::vector<fs::path> atlases = filesWithExtension(".atlas");
    if (atlases.empty()) GTEST_SKIP() << "no built assets in " << RIBBO_ASSET_DIR;
    Director::getInstance()->reset();
    for (const fs::path& atlas : atlases) {
        fs::path json = atlas;
        json.replace_extension(".json");
        SCOPED_TRACE(json.string());
        std::string error;
        auto asset = skeleton::loadSkeletonAsset(json.string(), atlas.string(), 1.f, error);
        ASSERT_TRUE(asset) << error;
        EXPECT_TRUE(asset->data.missingRegions.empty());
        for (const auto& tex : asset->textures) EXPECT_TRUE(tex) << "a page picture did not load";
        ASSERT_FALSE(asset->data.animations.empty());
        // Every animation plays to its end through the state, and the pose keeps a box.
        skeleton::Skeleton sk(std::shared_ptr<const skeleton::SkeletonData>(asset, &asset->data));
        skeleton::AnimationState state(sk);
        for (const auto& anim : asset->data.animations) {
            int completions = 0;
            skeleton::TrackEntry* e = state.setAnimation(0, anim.name, false);
            ASSERT_NE(e, nullptr);
            e->setCompleteListener([&](skeleton::TrackEntry*) { ++completions; });
            for (int frame = 0; frame < 600 && completions == 0; ++frame) {
                state.update(1.f / 60);
                sk.updateWorldTransform();
                state.deliverEvents();
            }
            EXPECT_EQ(completions, 1) << anim.name;
            // Vanishing animations may end with nothing attached: a zero box is fine, a broken one is not.
            Rect box = sk.computeBounds();
            EXPECT_TRUE(std::isfinite(box.size.width) && std::isfinite(box.size.height)) << anim.name;
        }
    }
    Director::getInstance()->reset();
}

TEST(SkeletonAssets, EveryBuiltParticleFileLoadsWithItsPictureAndEmits) {
    std::vector<fs::path> plists;
    for (const fs::path& p : filesWithExtension(".plist"))
        if (p.parent_path().filename() == "particle" ||
            p.parent_path().parent_path().filename() == "particle")
            plists.push_back(p);
    if (plists.empty()) GTEST_SKIP() << "no built particle files in " << RIBBO_ASSET_DIR;
    Director::getInstance()->reset();
    for (const fs::path& plist : plists) {
        SCOPED_TRACE(plist.string());
        RefPtr<ParticleSystem> p(ParticleSystem::create(plist.string()));
        ASSERT_TRUE(p);
        EXPECT_NE(p->getTexture(), nullptr);
        for (int frame = 0; frame < 6; ++frame) p->update(1.f / 60);
        EXPECT_GT(p->getParticleCount(), 0);
        p->cleanup();
    }
    Director::getInstance()->reset();
}
