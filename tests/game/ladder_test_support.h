#pragma once
// Shared set-up of the play-field tests: a per-process data folder with the
// stored levels the test program wants, search paths over the built assets
// (and optionally the field fixtures), a table of random draws, and a play
// scene stand-in that records every call the managers make.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Node.h"
#include "game/content/ItemManager.h"
#include "game/content/LadderManager.h"
#include "game/content/LadderRandom.h"
#include "game/play/GameKernel.h"
#include "game/play/GameSceneDelegate.h"

namespace fieldtest {

// Without the Director's frames nothing drains the auto-release pool; the
// tests that run no frames drain it themselves.
inline void drainPool() { engine::AutoreleasePool::getInstance().clear(); }

// Once per process, before the first singleton: stored keys (levels), search
// paths, then the kernel (which makes the managers).
inline void prepareProcess(const std::map<std::string, int>& stored, bool fieldFixtures) {
    static bool s_bDone = false;
    if (s_bDone) return;
    s_bDone = true;
    char pattern[] = "/tmp/ribbo_field_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    engine::setDataDirectory(pattern);
    for (const auto& kv : stored) engine::UserDefault::getInstance().setIntegerForKey(kv.first, kv.second);
    engine::FileUtils& files = engine::FileUtils::getInstance();
    files.setDefaultResourceRootPath(RIBBO_ASSET_DIR);
    std::vector<std::string> paths;
    if (fieldFixtures) paths.push_back(std::string(RIBBO_TEST_DATA_DIR) + "/game/field");
    paths.push_back("images/1136x640");
    files.setSearchPaths(paths);
    GameKernel::getInstance();
    drainPool();
}

// Draws handed out in order; an exhausted table answers 0 and is flagged.
class DrawTable {
public:
    DrawTable() { install(); }
    DrawTable(std::initializer_list<uint32_t> values) : m_dValues(values) { install(); }
    ~DrawTable() { FieldRandom::setSourceForTesting({}); }
    DrawTable(const DrawTable&) = delete;
    DrawTable& operator=(const DrawTable&) = delete;

    void push(std::initializer_list<uint32_t> values) { m_dValues.insert(m_dValues.end(), values); }
    size_t remaining() const { return m_dValues.size(); }
    size_t consumed() const { return m_nConsumed; }
    bool exhausted() const { return m_bExhausted; }

private:
    void install() {
        FieldRandom::setSourceForTesting([this]() -> uint32_t {
            ++m_nConsumed;
            if (m_dValues.empty()) {
                m_bExhausted = true;
                return 0;
            }
            const uint32_t v = m_dValues.front();
            m_dValues.pop_front();
            return v;
        });
    }
    std::deque<uint32_t> m_dValues;
    size_t m_nConsumed = 0;
    bool m_bExhausted = false;
};

struct Call {
    std::string name;
    int arg = 0;
    engine::Node* node = nullptr;
    bool operator==(const Call& o) const { return name == o.name && arg == o.arg; }
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.name << "(" << c.arg << ")"; }

// Records every delegate call. New ladders, items and golds get a plain node
// each (kept alive here), registered by index as the real scene would.
class RecordingScene : public GameSceneDelegate {
public:
    void removeLadderInScene(engine::Node* node) override { add("removeLadderInScene", 0, node); }
    void removeItemInScene(engine::Node* node) override { add("removeItemInScene", 0, node); }
    void playItemAnim(engine::Node* node) override { add("playItemAnim", 0, node); }
    void removeItemWithEffect(ItemType type) override { add("removeItemWithEffect", type); }
    void generateALadderInScene() override {
        add("generateALadderInScene");
        if (!m_bMakeNodes) return;
        LadderManager* lm = LadderManager::getInstance();
        const int index = static_cast<int>(lm->getLadders().size()) - 1;
        engine::Node* node = engine::Node::create();
        m_vNodes.emplace_back(node);
        lm->setSpriteForLadder(node, index);
    }
    void generateAItemInScene(bool gold) override {
        add("generateAItemInScene", gold ? 1 : 0);
        if (!m_bMakeNodes) return;
        ItemManager* im = ItemManager::getInstance();
        const int index = static_cast<int>(gold ? im->getGolds().size() : im->getItems().size()) - 1;
        engine::Node* node = engine::Node::create();
        m_vNodes.emplace_back(node);
        im->setSpriteForItem(node, index, gold);
    }
    void setFrogImageAndAnim(int status) override { add("setFrogImageAndAnim", status); }
    void resetSceneNormalStatus(ItemType type, bool superMode) override {
        add(superMode ? "resetSceneNormalStatus+super" : "resetSceneNormalStatus", type);
    }
    void rebirth() override { add("rebirth"); }
    void playDisappearAnim(ItemType type) override { add("playDisappearAnim", type); }
    void refreshUI() override { add("refreshUI"); }
    void stopRushingParticle() override { add("stopRushingParticle"); }

    std::vector<Call> named(const std::string& name) const {
        std::vector<Call> out;
        for (const Call& c : m_vCalls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    size_t count(const std::string& name) const { return named(name).size(); }
    void clear() { m_vCalls.clear(); }

    std::vector<Call> m_vCalls;
    bool m_bMakeNodes = true;

private:
    void add(const std::string& name, int arg = 0, engine::Node* node = nullptr) {
        m_vCalls.push_back(Call{name, arg, node});
    }
    std::vector<engine::RefPtr<engine::Node>> m_vNodes;
};

inline LadderRate ladderRow(float height, std::initializer_list<float> weights, float rate = -1.f) {
    LadderRate r;
    r.height = height;
    r.rate = rate;
    float w[7] = {};
    int i = 0;
    for (float v : weights) w[i++] = v;
    r.normal = w[0];
    r.boost = w[1];
    r.move = w[2];
    r.twinkling = w[3];
    r.broken = w[4];
    r.fake = w[5];
    r.sink = w[6];
    return r;
}

inline ItemRate itemRow(float height, std::initializer_list<float> weights) {
    ItemRate r;
    r.height = height;
    float w[9] = {};
    int i = 0;
    for (float v : weights) w[i++] = v;
    r.blow = w[0];
    r.recovery = w[1];
    r.jump = w[2];
    r.magnet = w[3];
    r.slow = w[4];
    r.unbeatable = w[5];
    r.spring = w[6];
    r.thorn = w[7];
    r.bomb = w[8];
    return r;
}

inline GoldRate goldRow(float height, float rate, float crystalRate) {
    GoldRate g;
    g.height = height;
    g.rate = rate;
    g.crystalRate = crystalRate;
    return g;
}

}  // namespace fieldtest
