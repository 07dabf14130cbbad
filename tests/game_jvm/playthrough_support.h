#pragma once
// A player for the whole game as the host runs it: the start-up hook, one
// AppHost frame at a time with the fixed headless dt, the Java host's
// main-thread tasks between frames, and input only as engine events (taps at
// widgets found by name in the loaded layouts, tilt as accelerometer
// readings). It records every change of scene and of the overlay layers on
// it, so a test can compare the screens a player saw with the ones expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "JvmTestEnv.h"
#include "game/autoplay/PlaySteering.h"
#include "engine/audio/AudioEngine.h"
#include "engine/events/Event.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/AppHost.h"
#include "engine/platform/UserDefault.h"
#include "engine/scene/Director.h"
#include "engine/ui/Widget.h"
#include "game/content/LadderManager.h"
#include "game/play/GameKernel.h"
#include "game/play/GameScene.h"
#include "game/screens/AccountLayer.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/GuideLayer.h"
#include "game/screens/ItemShopLayer.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/LogoScene.h"
#include "game/screens/PauseLayer.h"
#include "game/screens/SettingLayer.h"
#include "game/screens/ShoppingLayer.h"
#include "game/screens/WelcomeScene.h"

extern "C" void ribbo_game_install();

namespace playthrough {

// The name a player would give the screen a node is.
inline const char* screenName(engine::Node* n) {
    if (dynamic_cast<LogoScene*>(n)) return "logo";
    if (dynamic_cast<LoadingScene*>(n)) return "loading";
    if (dynamic_cast<WelcomeScene*>(n)) return "welcome";
    if (dynamic_cast<GameScene*>(n)) return "play";
    if (dynamic_cast<GuideLayer*>(n)) return "guide";
    if (dynamic_cast<GameOverLayer*>(n)) return "rebirth";
    if (dynamic_cast<AccountLayer*>(n)) return "results";
    if (dynamic_cast<PauseLayer*>(n)) return "pause";
    if (dynamic_cast<ShoppingLayer*>(n)) return "shop";
    if (dynamic_cast<ItemShopLayer*>(n)) return "itemshop";
    if (dynamic_cast<GoldForFreeLayer*>(n)) return "freecrystals";
    if (dynamic_cast<SettingLayer*>(n)) return "settings";
    return nullptr;
}

// The overlay layers anywhere under `root`, in tree order.
inline void collectLayers(engine::Node* root, std::vector<engine::Node*>& out, int depth = 0) {
    if (!root || depth > 4) return;
    for (engine::Node* child : root->getChildren()) {
        if (screenName(child)) out.push_back(child);
        // Ladders, items and the frog live under the play scene's layers; none of them holds a screen.
        if (!dynamic_cast<engine::ui::Widget*>(child)) collectLayers(child, out, depth + 1);
    }
}

template <class T>
T* findLayer() {
    std::vector<engine::Node*> layers;
    collectLayers(engine::Director::getInstance()->getRunningScene(), layers);
    for (engine::Node* n : layers)
        if (T* hit = dynamic_cast<T*>(n)) return hit;
    return nullptr;
}

// Tilt toward the reachable ladder below the frog (climb), or to the place
// where the frog meets no ladder that holds on its way down (fall out). Reads
// what a player sees: the frog's and the ladders' places on the screen, how
// fast the frog falls, and whether a ladder looks solid. PLAY steers as the
// autoplay does (second jumps included): tilt and taps.
enum class Steer { NONE, CLIMB, FALL, PLAY };

inline bool looksSolid(const Ladder& l) {
    if (!l.node || l.type == LADDER_FAKE) return false;
    if (l.type == LADDER_BROKEN && l.hasStanded != 0.f) return false;
    if (l.type == LADDER_TWINKLING && l.node->getOpacity() < 51) return false;
    return true;
}

// The frog's motion as a player sees it against the ladders (the camera
// follows a rise, so the frog alone does not tell): its speed, units per frame
// (positive rising), and how much a rise slows and a fall speeds up per frame
// (learnt while watching; plain values to start with).
struct MotionSeen {
    float speed = 0.f;
    float riseSlowing = 0.5f;
    float gravity = 0.55f;
};

// Where the frog's feet stop if it heads for `x` from `frog`, moving as seen
// (the tilt carries it at most 20 units a frame, a third of the way each
// frame): the height of the first ladder line it comes down through while
// across that ladder, or -infinity when it falls past the bottom of the field,
// where the frog no longer lands. Ladders that may hold count (a faded one may
// come back); landings sit 10/35 of the frog's height above a ladder's top.
inline float landingOnTheWayTo(float x, const engine::Vec2& frog, const engine::Size& size, const MotionSeen& motion,
                               const std::vector<Ladder>& ladders) {
    struct Line {
        float x, half, y;
    };
    std::vector<Line> lines;
    for (const Ladder& l : ladders) {
        if (!l.node || l.type == LADDER_FAKE || (l.type == LADDER_BROKEN && l.hasStanded != 0.f)) continue;
        const engine::Vec2 at = l.node->getPosition();
        const float y = at.y + l.height / 2.f + size.height * 10.f / 35.f;
        // A little margin for the ladders that move.
        if (y >= 0.f) lines.push_back({at.x, l.width / 2.f + size.width / 2.f + 12.f, y});
    }
    engine::Vec2 p = frog;
    float v = motion.speed;
    for (int frame = 0; frame < 600 && p.y >= 0.f; ++frame) {
        v -= v > 0.f ? std::max(motion.riseSlowing, 0.1f) : std::max(motion.gravity, 0.1f);
        const float step = std::max(-20.f, std::min(20.f, (x - p.x) / 3.f));
        const engine::Vec2 next(p.x + step, p.y + v);
        // Only a fall lands.
        float hit = -1e9f;
        for (const Line& line : lines)
            if (v < 0.f && line.y < p.y && line.y >= next.y &&
                (std::fabs(line.x - p.x) <= line.half || std::fabs(line.x - next.x) <= line.half))
                hit = std::max(hit, line.y);
        if (hit > -1e9f) return hit;
        p = next;
    }
    return -1e9f;
}

inline engine::Acceleration tiltFor(Steer mode, const MotionSeen& motion = MotionSeen()) {
    engine::Acceleration a;
    auto* scene = dynamic_cast<GameScene*>(engine::Director::getInstance()->getRunningScene());
    if (mode == Steer::NONE || !scene || !scene->getFrog()) return a;
    const engine::Vec2 frog = scene->getFrog()->getPosition();
    const std::vector<Ladder> ladders = LadderManager::getInstance()->getLadders();
    float targetX = frog.x;
    if (mode == Steer::CLIMB) {
        const float reach = scene->getStartSpeed() > 0.f ? 380.f : 0.f;
        float best = 1e9f;
        for (const Ladder& l : ladders) {
            if (!looksSolid(l)) continue;
            const engine::Vec2 at = l.node->getPosition();
            const float top = at.y + l.height / 2.f;
            if (top > frog.y + reach - 20.f || top < frog.y - 700.f) continue;
            const float score = (frog.y - top) + std::fabs(at.x - frog.x) * 0.4f;
            if (score < best) {
                best = score;
                targetX = at.x;
            }
        }
    } else {
        // The place across the field (640 wide on every screen; the frog wraps
        // at its edges, so it stays a frog's width inside them) where the
        // first landing on the way is lowest, the nearest of equals. Each
        // bounce then starts lower, the camera never follows down, and the
        // frog drops out.
        engine::Size size = scene->getFrogSize();
        if (size.width <= 0.f) size = engine::Size(72.f, 84.f);
        float lowest = 1e9f;
        for (float x = size.width / 2.f + 10.f; x <= 640.f - size.width / 2.f - 10.f; x += 10.f) {
            const float hit = landingOnTheWayTo(x, frog, size, motion, ladders);
            if (hit < lowest - 1.f || (hit < lowest + 1.f && std::fabs(x - frog.x) < std::fabs(targetX - frog.x))) {
                lowest = std::min(lowest, hit);
                targetX = x;
            }
        }
    }
    a.x = std::max(-0.6, std::min(0.6, (targetX - frog.x) / 100.0));
    return a;
}

// The part of the design space the screen shows.
inline engine::Rect visibleRect() {
    engine::Director* d = engine::Director::getInstance();
    return engine::Rect(d->getVisibleOrigin(), d->getVisibleSize());
}

inline engine::Rect worldBox(engine::ui::Widget* w) {
    const engine::Vec2 a = w->convertToWorldSpace(engine::Vec2::ZERO);
    const engine::Vec2 b = w->convertToWorldSpace(engine::Vec2(w->getContentSize().width, w->getContentSize().height));
    return engine::Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
}

inline std::string describe(const engine::Rect& r) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.0f, %.0f) + %.0f x %.0f", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return text;
}

// What keeps the screen under `root` from working on this screen shape: a
// shown button whose centre lies off screen (no finger reaches it), or a
// layout root ("root", the panel that backs and dims the screen) that leaves
// part of the screen uncovered.
inline void collectScreenFaults(engine::Node* node, std::vector<std::string>& out, int depth = 0) {
    if (!node || depth > 12) return;
    if (auto* w = dynamic_cast<engine::ui::Widget*>(node)) {
        if (!w->isVisibleInTree()) return;
        const engine::Rect screen = visibleRect();
        const engine::Rect box = worldBox(w);
        if (w->getKind() == engine::ui::WidgetKind::BUTTON && w->isEnabled() &&
            !screen.containsPoint(engine::Vec2(box.getMidX(), box.getMidY())))
            out.push_back("button " + w->getName() + " at " + describe(box) + " is off the screen " + describe(screen));
        if (w->getKind() == engine::ui::WidgetKind::PANEL && w->getName() == "root" &&
            !(box.containsPoint(screen.origin) &&
              box.containsPoint(engine::Vec2(screen.getMaxX(), screen.getMaxY()))))
            out.push_back("root " + describe(box) + " does not cover the screen " + describe(screen));
    }
    for (engine::Node* child : node->getChildren()) collectScreenFaults(child, out, depth + 1);
}
inline std::vector<std::string> screenFaults(engine::Node* root) {
    std::vector<std::string> out;
    collectScreenFaults(root, out);
    return out;
}

class Player {
public:
    // Starts the program through the host hook on `dataDir`, as the Java host does.
    bool start(const std::string& dataDir, int width = 640, int height = 960) {
        ::setenv("RIBBO_DATA_DIR", dataDir.c_str(), 1);
        engine::UserDefault::getInstance().reload();
        engine::AudioEngine::getInstance()->reset();
        ribbo_game_install();
        engine::HostConfig config;
        config.sAssetRoot = RIBBO_ASSET_DIR;
        config.sDataDir = dataDir;
        config.bHeadless = true;
        config.nWidth = width;
        config.nHeight = height;
        m_bStarted = engine::AppHost::init(config);
        // Every picture load completes in the frame after it was asked for,
        // however busy the machine: the frames a loading scene takes, and so
        // the random draws before a run, are the same on every run of a seed.
        engine::TextureCache::getInstance()->setLockstep(true);
        // The kernel is made once per process; a later start in the same
        // process has it read this folder's progress as a new process would.
        if (m_bStarted) GameKernel::getInstance()->initData();
        return m_bStarted;
    }
    void stop() {
        engine::TextureCache::getInstance()->setLockstep(false);
        if (m_bStarted) engine::AppHost::exit();
        m_bStarted = false;
    }
    ~Player() { stop(); }

    // One frame of the host loop: the tilt reading, the engine's frame, the
    // Java side's and the engine's main-thread tasks.
    bool frame() {
        watchMotion();
        if (steer == Steer::PLAY) {
            const autoplay::SteeringStep step =
                m_playSteering.step(dynamic_cast<GameScene*>(engine::Director::getInstance()->getRunningScene()));
            engine::Acceleration a;
            a.x = step.tiltX;
            engine::Director::getInstance()->setCurrentAcceleration(a);
            if (step.wantsTap) {
                engine::Director::getInstance()->queueTouch(engine::TouchPhase::BEGAN, engine::Vec2(320.f, 560.f));
                engine::Director::getInstance()->queueTouch(engine::TouchPhase::ENDED, engine::Vec2(320.f, 560.f));
            }
        } else {
            engine::Director::getInstance()->setCurrentAcceleration(tiltFor(steer, m_motion));
        }
        if (!engine::AppHost::frame()) return false;
        jvmtest::runMainThreadTasks();
        ++m_nFrames;
        record();
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    bool runUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            if (!frame()) return false;
        }
        return done();
    }
    // Frames while the Java host's ad plays (it reports on its own thread).
    bool waitUntil(const std::function<bool()>& done, int millis) {
        for (int waited = 0; waited < millis; waited += 5) {
            if (done()) return true;
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // A finger on the widget's centre: down, and up in the same frame. Only
    // where a player's finger can be: the centre must lie on the screen (the
    // visible part of the design space). The screen it is on must hold
    // together on this shape too (see screenFaults).
    void tap(engine::Node* root, const std::string& name) {
        engine::ui::Widget* w = root ? engine::ui::findWidgetByName(root, name) : nullptr;
        ASSERT_NE(w, nullptr) << "no widget " << name;
        ASSERT_TRUE(w->isVisibleInTree()) << name << " is not shown";
        EXPECT_EQ(screenFaults(root), std::vector<std::string>{}) << "tapping " << name;
        const engine::Rect box = worldBox(w);
        const engine::Vec2 at(box.getMidX(), box.getMidY());
        ASSERT_TRUE(visibleRect().containsPoint(at))
            << name << " at " << describe(box) << " lies off the screen " << describe(visibleRect());
        tapAt(at);
    }
    void tapAt(const engine::Vec2& at) {
        engine::Director* d = engine::Director::getInstance();
        d->queueTouch(engine::TouchPhase::BEGAN, at);
        d->queueTouch(engine::TouchPhase::ENDED, at);
        frame();
    }

    // "scene" on every scene change, "+layer" / "-layer" as overlays come and go.
    const std::vector<std::string>& screens() const { return m_vScreens; }
    void clearScreens() { m_vScreens.clear(); }
    // Frames where the display disagreed with the run (see watchHud).
    const std::vector<std::string>& hudFaults() const { return m_vHudFaults; }
    long frameCount() const { return m_nFrames; }

    Steer steer = Steer::NONE;
    autoplay::PlaySteering m_playSteering;

private:
    // The frog's motion from frame to frame, against a ladder that stays put
    // (the camera follows a rise by moving the ladders down).
    void watchMotion() {
        auto* scene = dynamic_cast<GameScene*>(engine::Director::getInstance()->getRunningScene());
        engine::Node* frog = scene ? scene->getFrog() : nullptr;
        if (!frog) {
            // Between runs the ladder list may still name the last run's nodes: not looked at.
            m_pReference = nullptr;
            m_motion.speed = 0.f;
            return;
        }
        const std::vector<Ladder> ladders = LadderManager::getInstance()->getLadders();
        float scroll = 0.f;
        bool seen = false;
        engine::Node* reference = nullptr;
        for (const Ladder& l : ladders) {
            if (!l.node) continue;
            if (l.node == m_pReference) {
                scroll = l.node->getPosition().y - m_fReferenceY;
                seen = true;
            }
            if (!reference && l.type != LADDER_SINK && l.type != LADDER_MOVE) reference = l.node;
        }
        if (frog == m_pWatchedFrog && seen) {
            const float speed = frog->getPosition().y - m_fFrogY - scroll;
            const float change = m_motion.speed - speed;
            if (speed > 0.f && m_motion.speed > 0.f && change > 0.05f && change < 3.f)
                m_motion.riseSlowing = 0.8f * m_motion.riseSlowing + 0.2f * change;
            if (speed < 0.f && m_motion.speed < 0.f && change > 0.05f && change < 3.f)
                m_motion.gravity = 0.8f * m_motion.gravity + 0.2f * change;
            m_motion.speed = speed;
        } else {
            m_motion.speed = 0.f;
        }
        m_pWatchedFrog = frog;
        m_fFrogY = frog->getPosition().y;
        m_pReference = reference;
        if (reference) m_fReferenceY = reference->getPosition().y;
    }

    void record() {
        engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
        if (scene != m_pScene) {
            m_pScene = scene;
            m_vLayers.clear();
            const char* name = screenName(scene);
            m_vScreens.push_back(name ? name : "?");
        }
        std::vector<engine::Node*> nodes;
        collectLayers(scene, nodes);
        // Pointer and name: a layer gone from the tree is never dereferenced,
        // and a new layer made where an old one was still counts as new.
        std::vector<std::pair<engine::Node*, std::string>> now;
        for (engine::Node* n : nodes) now.emplace_back(n, screenName(n));
        for (const auto& layer : m_vLayers)
            if (std::find(now.begin(), now.end(), layer) == now.end()) m_vScreens.push_back("-" + layer.second);
        for (const auto& layer : now)
            if (std::find(m_vLayers.begin(), m_vLayers.end(), layer) == m_vLayers.end())
                m_vScreens.push_back("+" + layer.second);
        m_vLayers = now;
        watchHud(scene);
    }

    // The heads-up display as the player sees it, between overlays: the
    // lives icons match the lives, and each counter's backing shows with it.
    void watchHud(engine::Scene* running) {
        auto* scene = dynamic_cast<GameScene*>(running);
        if (!scene || !m_vLayers.empty()) return;
        PlayerInfoPanel& hud = scene->getPlayerInfoPanel();
        if (!hud.getRoot()) return;
        const int lives = GameKernel::getInstance()->getPlayerBlood();
        int shown = 0;
        for (int i = 0; i < 3; ++i) shown += hud.getLifeIcon(i) && hud.getLifeIcon(i)->isVisibleInTree() ? 1 : 0;
        std::string what;
        if (!hud.getRoot()->isVisible()) what = "HUD hidden";
        else if (shown != std::min(lives, 3)) what = std::to_string(shown) + " life icons for " + std::to_string(lives) + " lives";
        else {
            const char* pairs[3][2] = {{"blood_badge", "blood_number"}, {"sprint_badge", "sprint_number"}, {"invincible_badge", "invincilble_number"}};
            for (auto& pr : pairs) {
                engine::ui::Widget* badge = engine::ui::findWidgetByName(hud.getRoot(), pr[0]);
                engine::ui::Widget* count = engine::ui::findWidgetByName(hud.getRoot(), pr[1]);
                if (badge && count && badge->isVisibleInTree() != count->isVisibleInTree()) what = std::string(pr[0]) + " without its counter";
            }
        }
        if (!what.empty()) m_vHudFaults.push_back("frame " + std::to_string(m_nFrames) + ": " + what + (scene->getIsFrogDown() ? " (frog down)" : "") + (scene->getIsInCannon() ? " (in cannon)" : ""));
    }


    bool m_bStarted = false;
    long m_nFrames = 0;
    engine::Node* m_pWatchedFrog = nullptr;
    float m_fFrogY = 0.f;
    engine::Node* m_pReference = nullptr;
    float m_fReferenceY = 0.f;
    MotionSeen m_motion;
    engine::Scene* m_pScene = nullptr;
    std::vector<std::pair<engine::Node*, std::string>> m_vLayers;
    std::vector<std::string> m_vScreens;
    std::vector<std::string> m_vHudFaults;
};

// Effects and music started since the log was last cleared, by path.
inline int played(const std::string& path) {
    const auto& log = engine::AudioEngine::getInstance()->getLog();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const engine::AudioCall& c) {
        return (c.kind == engine::AudioCall::Kind::PLAY_EFFECT || c.kind == engine::AudioCall::Kind::PLAY_MUSIC) &&
               c.path == path;
    }));
}
inline std::string lastMusic() {
    const auto& log = engine::AudioEngine::getInstance()->getLog();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (it->kind == engine::AudioCall::Kind::PLAY_MUSIC) return it->path;
    return "";
}

// The stored settings as the file on disk holds them, read on their own: the
// header, the count, "key<TAB>value" lines and the closing FNV-1a 64 checksum
// of every byte before it. Empty (and `whole` false) when any check fails.
inline std::map<std::string, int> storedOnDisk(const std::string& dataDir, bool* whole = nullptr) {
    if (whole) *whole = false;
    std::ifstream in(dataDir + "/settings.txt", std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const size_t end = text.rfind("end ");
    if (text.compare(0, 17, "ribbo-settings 1\n") != 0 || end == std::string::npos) return {};
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < end; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    if (text.substr(end + 4, 16) != hex) return {};
    std::map<std::string, int> values;
    std::istringstream lines(text.substr(0, end));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    const size_t count = std::stoul(line.substr(6));
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) values[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
    }
    if (values.size() != count) return {};
    if (whole) *whole = true;
    return values;
}

}  // namespace playthrough
