#pragma once
// A player that plays the whole game by itself, through the input a person
// gives: taps at the positions of widgets found by name in the loaded
// layouts, and tilt through the engine's accelerometer readings. It looks at
// what is on screen (which screens and layers are up, their texts, the
// frog's and the ladders' nodes) and never changes the game's state itself.
//
// In a run it steers toward the next ladder it can reach, taps to shoot the
// cannon and for the second jump, uses the stored consumables, sometimes
// pauses; when the frog dies it sometimes revives (for crystals or through
// the simulated video), reads the results, sometimes visits the shops, and
// plays again. It prints one summary line per run.
//
// Every choice comes from its own random source seeded by the options, so a
// headless run (fixed frame time) with a given seed plays the same game.
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "game/autoplay/ScreenTaps.h"
#include "engine/core/Ref.h"
#include "game/autoplay/PlaySteering.h"

class GameScene;
namespace engine {
class Node;
class Scene;
namespace ui {
class Widget;
}
}  // namespace engine

namespace autoplay {

struct Options {
    uint64_t seed = 1;
    int runs = 0;           // stop the program after this many runs; 0 = play on
    // "run second height" lines, one every half second of play; "seen run what
    // height" the first time a ladder kind or pickup is on screen in a run;
    // "lost run height fell" or "lost run height hit monster|thorn|bomb|unknown"
    // for every life lost; at the end of a run,
    // "ladders run band n0 .. n6" (ladders that came onto the screen while the
    // frog climbed band, band*5000 .. band*5000+4999, by kind in the order
    // normal, boost, move, twinkling, broken, fake, sink).
    std::string tracePath;
    bool quiet = false;     // no per-action log lines, only the run summaries
    // The player's hands: the tilt and the taps of a frame are what the eyes
    // saw this many frames before (a person's reaction time, about 0.2 s), and
    // the tilt wanders off the wanted one by a slowly drifting error of this
    // spread (the accelerometer reads -1..1; the steering tilts at most 0.6).
    int reactionFrames = 12;
    float tiltError = 0.12f;
};

// One run as the summary reports it.
struct RunSummary {
    int number = 0;
    double seconds = 0.0;  // of play (frames in the play scene / 60)
    int score = 0;
    float height = 0.f;
    int crystals = 0;  // taken in this run
    int best = 0;
    std::vector<std::string> livesLost;  // "fell" or "hit", in order
    std::string revived;                 // "", "crystals", "video" (comma separated when several)
    std::string endedBy;                 // cause of the last life lost
};

std::string formatSummary(const RunSummary& run);

class AutoPlayer : public engine::Ref {
public:
    // Reads the wish for an autoplay from the environment the launcher sets:
    // RIBBO_AUTOPLAY=1, RIBBO_SEED=N, RIBBO_AUTOPLAY_RUNS=N, RIBBO_AUTOPLAY_TRACE=FILE,
    // RIBBO_AUTOPLAY_QUIET=1, RIBBO_AUTOPLAY_REACTION=FRAMES, RIBBO_AUTOPLAY_TILT_ERROR=SPREAD.
    // False when no autoplay is wanted.
    static bool optionsFromEnvironment(Options& out);
    // Starts playing from the next frame (one player per process).
    static AutoPlayer* start(const Options& options);
    static AutoPlayer* current();
    // Stops and forgets the player (tests).
    static void stop();

    const std::vector<RunSummary>& getRuns() const { return m_runs; }
    uint64_t getFrame() const { return m_nFrame; }

    ~AutoPlayer() override;

private:
    explicit AutoPlayer(const Options& options);
    void frame();

    // One handler per screen; each answers after deciding this frame's input.
    void onWelcome(engine::Scene* welcome);
    void onPlay(GameScene* scene);
    void onGuide(engine::Node* layer);
    void onPause(engine::Node* layer);
    void onRebirthOffer(engine::Node* layer);
    void onResults(engine::Node* layer);
    void onItemShop(engine::Node* layer);
    void onShop(engine::Node* layer);
    void onFreeCrystals(engine::Node* layer);
    void onSettings(engine::Node* layer);

    // Layer bookkeeping: frames since this layer came up, and the steps done on it.
    bool sameLayer(engine::Node* layer);
    bool tap(engine::Node* root, const std::string& widgetName);
    bool chance(double p);
    int pick(int lo, int hi);
    void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void beginRun(GameScene* scene);
    void noticeFirstSights(GameScene* scene, float height);
    std::string nearestHazard(GameScene* scene, const engine::Vec2& frog);
    void endRun();

    Options m_options;
    std::mt19937_64 m_random;
    FILE* m_pTrace = nullptr;
    uint64_t m_nFrame = 0;

    // The layer being handled and what has been done on it.
    engine::Node* m_pLayer = nullptr;
    int m_nLayerFrames = 0;
    int m_nLayerSteps = 0;
    int m_nLayerWait = 0;

    // The run.
    PlaySteering m_steering;
    GameScene* m_pRunScene = nullptr;
    bool m_bInRun = false;
    RunSummary m_run;
    int m_nPlayFrames = 0;
    int m_nStartCrystals = 0;
    int m_nLastLives = -1;
    int m_nRevivals = 0;
    int m_nPauseAt = -1;
    bool m_bWantsInvincible = false;
    CannonWatch m_cannon;
    int m_nCannonTapIn = -1;
    engine::Vec2 m_lastFrog;
    std::set<std::string> m_firstSeen;
    struct OnScreenLadder {
        LadderLook look = LadderLook::UNKNOWN;
        float x = 0.f;
        int kind = 0;  // ordinal in the tally
        int band = 0;  // where it came onto the screen
    };
    std::map<engine::Node*, OnScreenLadder> m_onScreenLadders;  // at the last look
    std::map<int, std::array<int, 7>> m_ladderTally;  // by height band: ladders come onto the screen, by kind
    std::deque<SteeringStep> m_reactions;  // what the eyes saw, waiting for the hands
    float m_fTiltError = 0.f;

    // Between runs.
    int m_nWelcomeVisits = 0;
    bool m_bResultsDone = false;
    int m_nShownScore = -1;
    int m_nScoreSteady = 0;
    bool m_bSkipCounting = false;
    std::vector<RunSummary> m_runs;
};

}  // namespace autoplay
