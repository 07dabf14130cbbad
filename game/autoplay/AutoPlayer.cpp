#include "game/autoplay/AutoPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/events/Event.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/autoplay/ScreenTaps.h"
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

using engine::Director;
using engine::Node;
using engine::Vec2;
namespace ui = engine::ui;

namespace autoplay {
namespace {

AutoPlayer* g_pPlayer = nullptr;

// Frames a layer is given to slide in before the player reads and taps it,
// and how long a tap may go unanswered before it is tried again.
constexpr int kSettleFrames = 45;
constexpr int kRetryFrames = 240;
// Frames the results are watched at most before they are read.
constexpr int kResultsFrames = 1800;
// A point of the results screen outside its panel and buttons.
const Vec2 kResultsBlankPoint(320.f, 20.f);

// The number a text widget shows (0 when it shows none).
int shownNumber(Node* root, const std::string& name) {
    auto* text = dynamic_cast<ui::Text*>(visibleWidget(root, name));
    return text ? std::atoi(text->getString().c_str()) : 0;
}

template <class T>
T* findLayer(Node* root) {
    if (!root) return nullptr;
    T* found = nullptr;
    std::vector<Node*> todo{root};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        if (auto* t = dynamic_cast<T*>(n)) {
            if (t->isVisible()) found = t;
            continue;  // its own sub-layers are its business
        }
        for (Node* c : n->getChildren()) todo.push_back(c);
    }
    return found;
}

bool envFlag(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

std::string formatSummary(const RunSummary& run) {
    char head[256];
    std::snprintf(head, sizeof head, "autoplay: run %d: %.1f s, score %d, height %.0f, crystals %d, best %d",
                  run.number, run.seconds, run.score, static_cast<double>(run.height), run.crystals, run.best);
    std::string out = head;
    out += ", lives lost:";
    if (run.livesLost.empty()) out += " none";
    for (std::size_t i = 0; i < run.livesLost.size(); ++i) out += (i ? ", " : " ") + run.livesLost[i];
    out += ", revived: " + (run.revived.empty() ? std::string("no") : run.revived);
    out += ", ended by: " + (run.endedBy.empty() ? std::string("-") : run.endedBy);
    return out;
}

bool AutoPlayer::optionsFromEnvironment(Options& out) {
    if (!envFlag("RIBBO_AUTOPLAY")) return false;
    if (const char* s = std::getenv("RIBBO_SEED")) out.seed = std::strtoull(s, nullptr, 10);
    if (const char* r = std::getenv("RIBBO_AUTOPLAY_RUNS")) out.runs = std::atoi(r);
    if (const char* t = std::getenv("RIBBO_AUTOPLAY_TRACE")) out.tracePath = t;
    out.quiet = envFlag("RIBBO_AUTOPLAY_QUIET");
    if (const char* r = std::getenv("RIBBO_AUTOPLAY_REACTION")) out.reactionFrames = std::max(0, std::atoi(r));
    if (const char* e = std::getenv("RIBBO_AUTOPLAY_TILT_ERROR")) out.tiltError = std::max(0.f, std::strtof(e, nullptr));
    return true;
}

AutoPlayer* AutoPlayer::start(const Options& options) {
    stop();
    g_pPlayer = new AutoPlayer(options);
    Director::getInstance()->getScheduler()->scheduleUpdate(g_pPlayer, engine::Scheduler::PRIORITY_ENGINE_ANIMATION - 1,
                                                            [](float) {
                                                                if (g_pPlayer) g_pPlayer->frame();
                                                            });
    return g_pPlayer;
}

AutoPlayer* AutoPlayer::current() { return g_pPlayer; }

void AutoPlayer::stop() {
    if (!g_pPlayer) return;
    Director::getInstance()->getScheduler()->unscheduleUpdate(g_pPlayer);
    AutoPlayer* p = g_pPlayer;
    g_pPlayer = nullptr;
    p->release();
}

AutoPlayer::AutoPlayer(const Options& options) : m_options(options), m_random(options.seed) {
    if (!m_options.tracePath.empty()) {
        m_pTrace = std::fopen(m_options.tracePath.c_str(), "w");
        if (!m_pTrace) std::fprintf(stderr, "autoplay: cannot write %s\n", m_options.tracePath.c_str());
    }
    say("playing with seed %llu", static_cast<unsigned long long>(options.seed));
}

AutoPlayer::~AutoPlayer() {
    if (m_pTrace) std::fclose(m_pTrace);
}

void AutoPlayer::say(const char* fmt, ...) {
    if (m_options.quiet) return;
    std::va_list ap;
    va_start(ap, fmt);
    std::printf("autoplay: ");
    std::vprintf(fmt, ap);
    std::printf("\n");
    std::fflush(stdout);
    va_end(ap);
}

bool AutoPlayer::chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < p; }

int AutoPlayer::pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_random); }

bool AutoPlayer::tap(Node* root, const std::string& widgetName) { return tapWidget(root, widgetName); }

bool AutoPlayer::sameLayer(Node* layer) {
    if (layer == m_pLayer) {
        ++m_nLayerFrames;
        return true;
    }
    m_pLayer = layer;
    m_nLayerFrames = 0;
    m_nLayerSteps = 0;
    m_nLayerWait = kSettleFrames;
    return false;
}

void AutoPlayer::frame() {
    ++m_nFrame;
    Director* d = Director::getInstance();
    engine::Scene* scene = d->getRunningScene();
    if (!scene || d->isInTransition()) return;

    // Topmost first: the free-crystal layer opens over the shops and the rebirth offer.
    if (Node* l = findLayer<GoldForFreeLayer>(scene)) return onFreeCrystals(l);
    if (Node* l = findLayer<ItemShopLayer>(scene)) return onItemShop(l);
    if (Node* l = findLayer<ShoppingLayer>(scene)) return onShop(l);
    if (Node* l = findLayer<SettingLayer>(scene)) return onSettings(l);
    if (Node* l = findLayer<AccountLayer>(scene)) return onResults(l);
    if (Node* l = findLayer<GameOverLayer>(scene)) return onRebirthOffer(l);
    if (Node* l = findLayer<PauseLayer>(scene)) return onPause(l);
    auto* game = dynamic_cast<GameScene*>(scene);
    if (game) {
        if (Node* l = findLayer<GuideLayer>(scene)) onGuide(l);
        return onPlay(game);
    }
    if (m_bInRun) endRun();
    if (dynamic_cast<WelcomeScene*>(scene)) return onWelcome(scene);
    if (!sameLayer(scene)) say("screen: %s", dynamic_cast<LoadingScene*>(scene) ? "loading" : dynamic_cast<LogoScene*>(scene) ? "logo" : "other");  // nothing to press
}

void AutoPlayer::onWelcome(engine::Scene* welcome) {
    if (!sameLayer(welcome)) {
        ++m_nWelcomeVisits;
        // The first visit starts at once; later ones sometimes look at the shop or the settings.
        m_nLayerSteps = 0;
        m_nLayerWait = kSettleFrames + 15;
    }
    if (m_nLayerFrames < m_nLayerWait) return;
    if (m_nLayerSteps == 0) {
        m_nLayerSteps = 1;
        if (m_nWelcomeVisits > 1 && chance(0.35)) {
            if (tap(welcome, "shop")) {
                say("welcome: shop");
                m_nLayerWait = m_nLayerFrames + kRetryFrames;
                return;
            }
        } else if (m_nWelcomeVisits > 1 && chance(0.1)) {
            if (tap(welcome, "set")) {
                say("welcome: settings");
                m_nLayerWait = m_nLayerFrames + kRetryFrames;
                return;
            }
        }
    }
    if (tap(welcome, "start")) say("welcome: start");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

void AutoPlayer::onGuide(Node* layer) {
    // The guide lies over a running field: only its button is this player's business here.
    static Node* s_pSeen = nullptr;
    static int s_nFrames = 0;
    if (layer != s_pSeen) {
        s_pSeen = layer;
        s_nFrames = 0;
    }
    if (++s_nFrames == kSettleFrames + 30 || s_nFrames % kRetryFrames == 0) {
        if (tap(layer, "Button")) say("guide: understood");
    }
}

void AutoPlayer::beginRun(GameScene* scene) {
    m_pRunScene = scene;
    m_bInRun = true;
    m_steering.reset();
    m_run = RunSummary();
    m_run.number = static_cast<int>(m_runs.size()) + 1;
    m_nPlayFrames = 0;
    GameKernel* kernel = GameKernel::getInstance();
    m_nStartCrystals = kernel->getPlayerGold();
    m_nLastLives = kernel->getPlayerBlood();
    m_nRevivals = 0;
    m_nPauseAt = chance(0.2) ? pick(600, 3000) : -1;
    m_bWantsInvincible = chance(0.3);
    m_cannon.reset();
    m_nCannonTapIn = -1;
    m_bResultsDone = false;
    m_firstSeen.clear();
    m_onScreenLadders.clear();
    m_ladderTally.clear();
    m_reactions.clear();
    m_fTiltError = 0.f;
    say("run %d begins", m_run.number);
}

void AutoPlayer::endRun() {
    if (!m_bInRun) return;
    m_bInRun = false;
    if (m_pTrace) {
        for (const auto& band : m_ladderTally) {
            std::fprintf(m_pTrace, "ladders %d %d", m_run.number, band.first);
            for (int n : band.second) std::fprintf(m_pTrace, " %d", n);
            std::fprintf(m_pTrace, "\n");
        }
        std::fflush(m_pTrace);
    }
    m_pRunScene = nullptr;
}

void AutoPlayer::onPlay(GameScene* scene) {
    if (scene != m_pRunScene) beginRun(scene);
    sameLayer(scene);
    ++m_nPlayFrames;
    GameKernel* kernel = GameKernel::getInstance();
    const Vec2 frog = scene->getFrog() ? scene->getFrog()->convertToWorldSpaceAR(Vec2::ZERO) : Vec2::ZERO;

    // The tally a player keeps: lives lost and how (a fall off the bottom, or a hit).
    // The kernel's counts are read for the report only.
    const int lives = kernel->getPlayerBlood();
    if (lives < m_nLastLives) {
        const bool fell = frog.y < 0.f || m_lastFrog.y < 0.f;
        for (int i = lives; i < m_nLastLives; ++i) {
            m_run.livesLost.push_back(fell ? "fell" : "hit");
            if (m_pTrace)
                std::fprintf(m_pTrace, "lost %d %.0f %s\n", m_run.number, static_cast<double>(kernel->getCurrentHeight()),
                             fell ? "fell" : ("hit " + nearestHazard(scene, m_lastFrog)).c_str());
        }
        say("life lost (%s at %.0f, %.0f), %d left", fell ? "fell" : "hit", static_cast<double>(frog.x), static_cast<double>(frog.y), lives);
    }
    m_nLastLives = lives;
    m_lastFrog = frog;
    if (m_pTrace && m_nPlayFrames % 30 == 0)
        std::fprintf(m_pTrace, "%d %.2f %.0f\n", m_run.number, m_nPlayFrames / 60.0,
                     static_cast<double>(kernel->getCurrentHeight()));

    // What a player notices first: each ladder kind and each pickup, at the height it is first seen.
    if (m_pTrace && m_nPlayFrames % 2 == 0) noticeFirstSights(scene, kernel->getCurrentHeight());

    // The tilt for this frame. The choice of a ladder and the wish to tap are
    // what was seen a reaction time ago; steering toward the chosen ladder
    // follows the frog as it moves (a person tracks a moving thing smoothly)
    // and is held a little off.
    m_reactions.push_back(m_steering.step(scene));
    SteeringStep step;
    if (static_cast<int>(m_reactions.size()) > m_options.reactionFrames) {
        step = m_reactions.front();
        m_reactions.pop_front();
    }
    if (m_options.tiltError > 0.f) {
        // A drift that forgets itself in about half a second, of spread tiltError.
        constexpr float kKeep = 0.967f;
        const float kick = m_options.tiltError * std::sqrt(1.f - kKeep * kKeep);
        m_fTiltError = kKeep * m_fTiltError + kick * std::normal_distribution<float>(0.f, 1.f)(m_random);
    }
    float tilt = step.tiltX;
    if (step.hasTarget && m_options.reactionFrames > 0) {
        // As the steering does it: a tilt in proportion to the way left, gentler
        // when nearly over the ladder, never beyond its largest tilt.
        constexpr float kMaxTilt = 0.6f;
        const float away = step.target.x - frog.x;
        tilt = away / 100.f * (std::abs(away) < 12.f ? 0.5f : 1.f);
        tilt = std::max(-kMaxTilt, std::min(kMaxTilt, tilt));
    }
    engine::Acceleration reading;
    reading.x = step.hasTarget ? tilt + m_fTiltError : 0.f;
    Director::getInstance()->setCurrentAcceleration(reading);

    // The cannon: once it stands still at the bottom edge, shoot after a moment.
    if (Node* cannon = scene->getCannonLayer()) {
        const int still = m_cannon.update(cannon);
        if (still == 5 && std::abs(frog.x - m_cannon.position().x) < 2.f) m_nCannonTapIn = pick(5, 90);
        if (m_nCannonTapIn > 0 && --m_nCannonTapIn == 0) {
            tapAt(kFieldPoint);
            say("cannon: fire");
        }
    }

    if (step.wantsTap) {
        // No ladder to land on: the second jump first, a stored rush when that is spent.
        tapAt(kFieldPoint);
        if (frog.y < 200.f && shownNumber(scene, "sprint_number") > 0 && chance(0.5)) {
            if (tap(scene, "sprint")) say("uses a rush");
        }
    }
    if (lives == 1 && shownNumber(scene, "blood_number") > 0 && m_nPlayFrames % 60 == 0 && chance(0.5)) {
        if (tap(scene, "blood")) say("uses a recovery");
    }
    if (m_bWantsInvincible && m_nPlayFrames > 900 && shownNumber(scene, "invincilble_number") > 0) {
        m_bWantsInvincible = false;
        if (tap(scene, "invincible")) say("uses an invincibility");
    }
    if (m_nPauseAt > 0 && m_nPlayFrames == m_nPauseAt) {
        if (tap(scene, "pause")) say("pause");
    }
}

std::string AutoPlayer::nearestHazard(GameScene* scene, const Vec2& frog) {
    // What hit the frog, as a player would guess it: the monster, thorn or bomb
    // on screen nearest to where the frog was.
    std::string what = "unknown";
    float best = 250.f;
    for (Node* layer : {scene->getLadderLayer(), scene->getFrontLayer()}) {
        if (!layer) continue;
        for (Node* n : layer->getChildren()) {
            if (!n->isVisible()) continue;
            const std::string look = pickupLookOf(n);
            if (look != "monster" && look != "thorn" && look != "bomb") continue;
            const float d = n->convertToWorldSpaceAR(Vec2::ZERO).distance(frog);
            if (d < best) {
                best = d;
                what = look;
            }
        }
    }
    return what;
}

void AutoPlayer::noticeFirstSights(GameScene* scene, float height) {
    auto note = [&](const std::string& what) {
        if (what.empty() || !m_firstSeen.insert(what).second) return;
        std::fprintf(m_pTrace, "seen %d %s %.0f\n", m_run.number, what.c_str(), static_cast<double>(height));
    };
    const float top = Director::getInstance()->getVisibleSize().height;
    auto onScreen = [top](Node* n) {
        const Vec2 at = n->convertToWorldSpaceAR(Vec2::ZERO);
        return n->isVisible() && at.y >= 0.f && at.y <= top;
    };
    const int band = static_cast<int>(height / 5000.f);
    // A moving ladder looks like a plain one; it gives itself away by sliding
    // sideways between two looks (plain ladders never change their x). The
    // bound on the slide keeps a node that took a dropped one's place from
    // counting. A ladder is tallied in the band where it came onto the screen,
    // as plain until it is seen sliding.
    std::map<Node*, OnScreenLadder> now;
    for (Node* n : scene->getLadderLayer()->getChildren()) {
        if (!onScreen(n)) continue;
        const LadderLook look = ladderLookOf(n);
        if (look == LadderLook::UNKNOWN) {
            note(pickupLookOf(n));
            continue;
        }
        note(ladderLookName(look));
        const float x = n->convertToWorldSpaceAR(Vec2::ZERO).x;
        const auto before = m_onScreenLadders.find(n);
        OnScreenLadder seen;
        if (before == m_onScreenLadders.end() || before->second.look != look) {
            // The ordinal in the tally: normal, boost, move, twinkling, broken, fake, sink.
            seen.kind = look == LadderLook::NORMAL ? 0 : look == LadderLook::BOOST ? 1 : static_cast<int>(look) + 1;
            seen.band = band;
            ++m_ladderTally[band][static_cast<size_t>(seen.kind)];
        } else {
            seen = before->second;
            const float dx = std::abs(x - seen.x);
            if (look == LadderLook::NORMAL && seen.kind == 0 && dx > 0.5f && dx < 80.f) {
                note("move");
                --m_ladderTally[seen.band][0];
                ++m_ladderTally[seen.band][2];
                seen.kind = 2;
            }
        }
        seen.look = look;
        seen.x = x;
        now[n] = seen;
    }
    m_onScreenLadders.swap(now);
    if (Node* front = scene->getFrontLayer())
        for (Node* n : front->getChildren())
            if (onScreen(n)) note(pickupLookOf(n));
}

void AutoPlayer::onPause(Node* layer) {
    if (!sameLayer(layer)) m_nLayerWait = pick(30, 120);
    if (m_nLayerFrames < m_nLayerWait) return;
    if (tap(layer, "continue")) say("pause: continue");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

void AutoPlayer::onRebirthOffer(Node* layer) {
    if (!sameLayer(layer)) m_run.endedBy = m_run.livesLost.empty() ? "-" : m_run.livesLost.back();
    if (m_nLayerFrames < m_nLayerWait) return;
    if (m_nLayerSteps == 0) {
        m_nLayerSteps = 1;
        const int cost = shownNumber(layer, "number");
        const int have = shownNumber(layer, "allnumber");
        if (m_nRevivals < 2 && cost > 0 && have >= cost && chance(0.5)) {
            if (tap(layer, "button")) {
                ++m_nRevivals;
                m_run.revived += m_run.revived.empty() ? "crystals" : ",crystals";
                say("rebirth offer: pays %d of %d crystals", cost, have);
                m_nLayerWait = m_nLayerFrames + kRetryFrames;
                return;
            }
        }
        if (m_nRevivals < 2 && chance(0.3) && tap(layer, "watchmovie")) {
            ++m_nRevivals;
            m_run.revived += m_run.revived.empty() ? "video" : ",video";
            say("rebirth offer: watches the video");
            // The simulated video takes its time; give up on it after a while.
            m_nLayerWait = m_nLayerFrames + 900;
            return;
        }
    }
    if (tap(layer, "close")) say("rebirth offer: close");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

void AutoPlayer::onResults(Node* layer) {
    if (!sameLayer(layer)) {
        m_nLayerWait = kResultsFrames;
        m_nShownScore = -1;
        m_nScoreSteady = 0;
        // An impatient player taps the counting short.
        m_bSkipCounting = chance(0.5);
    }
    // The counting has ended once the score has stood still for half a second.
    const int shown = shownNumber(layer, "fraction");
    m_nScoreSteady = shown == m_nShownScore ? m_nScoreSteady + 1 : 0;
    m_nShownScore = shown;
    if (m_bSkipCounting && m_nLayerFrames == kSettleFrames) tapAt(kResultsBlankPoint);
    if (m_nLayerFrames < m_nLayerWait && m_nScoreSteady < 30) return;
    if (!m_bResultsDone) {
        m_bResultsDone = true;
        GameKernel* kernel = GameKernel::getInstance();
        m_run.seconds = m_nPlayFrames / 60.0;
        // What the results screen shows, checked against the run's record.
        m_run.score = shownNumber(layer, "fraction");
        m_run.best = shownNumber(layer, "fraction_best");
        m_run.crystals = shownNumber(layer, "fraction_gold");
        m_run.height = kernel->getCurrentHeight();
        if (m_run.score != kernel->getScore())
            std::printf("autoplay: results show score %d, the run made %d\n", m_run.score, kernel->getScore());
        if (m_run.endedBy.empty() && !m_run.livesLost.empty()) m_run.endedBy = m_run.livesLost.back();
        m_runs.push_back(m_run);
        std::printf("%s\n", formatSummary(m_run).c_str());
        std::fflush(stdout);
        if (m_pTrace) std::fflush(m_pTrace);
        endRun();
        if (m_options.runs > 0 && static_cast<int>(m_runs.size()) >= m_options.runs) {
            Director::getInstance()->end();
            return;
        }
        m_nLayerSteps = chance(0.2) ? 1 : 2;
    }
    if (m_nLayerSteps == 1) {
        m_nLayerSteps = 2;
        if (tap(layer, "shop")) {
            say("results: item shop");
            m_nLayerWait = m_nLayerFrames + kRetryFrames;
            return;
        }
    }
    const bool home = chance(0.2);
    if (tap(layer, home ? "home" : "again")) say("results: %s", home ? "home" : "again");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

void AutoPlayer::onItemShop(Node* layer) {
    if (!sameLayer(layer)) m_nLayerSteps = pick(0, 2);  // purchases to try
    if (m_nLayerFrames < m_nLayerWait) return;
    if (m_nLayerSteps > 0) {
        --m_nLayerSteps;
        const int item = pick(1, ItemShopLayer::s_nITEM_COUNT);
        if (tap(layer, "button_" + std::to_string(item))) say("item shop: buys item %d", item);
        m_nLayerWait = m_nLayerFrames + 60;
        return;
    }
    if (tap(layer, "close")) say("item shop: close");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

void AutoPlayer::onShop(Node* layer) {
    if (!sameLayer(layer)) m_nLayerSteps = pick(1, 2);  // upgrades to try
    if (m_nLayerFrames < m_nLayerWait) return;
    if (m_nLayerSteps > 0) {
        --m_nLayerSteps;
        const int row = pick(1, ShoppingLayer::s_nROW_COUNT);
        if (tap(layer, "Button_" + std::to_string(row))) say("shop: upgrades row %d", row);
        m_nLayerWait = m_nLayerFrames + 60;
        return;
    }
    if (tap(layer, "close")) say("shop: close");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

void AutoPlayer::onFreeCrystals(Node* layer) {
    if (!sameLayer(layer)) m_nLayerSteps = chance(0.5) ? 1 : 0;
    if (m_nLayerFrames < m_nLayerWait) return;
    if (m_nLayerSteps > 0) {
        --m_nLayerSteps;
        if (tap(layer, "button_get")) {
            say("free crystals: watches the video");
            m_nLayerWait = m_nLayerFrames + 600;
            return;
        }
    }
    if (tap(layer, "button_close")) say("free crystals: close");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

void AutoPlayer::onSettings(Node* layer) {
    sameLayer(layer);
    if (m_nLayerFrames < m_nLayerWait) return;
    if (tap(layer, "close")) say("settings: close");
    m_nLayerWait = m_nLayerFrames + kRetryFrames;
}

}  // namespace autoplay

