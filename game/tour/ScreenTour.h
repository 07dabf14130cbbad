#pragma once
// The screen tour (the launcher's --tour DIR): the real game, headless and
// offscreen at fixed 1/60 s frames, walked through every screen and layer
// once, with one PNG of each written into a folder.
//
// It reaches the screens the way the game does: the logo ends by itself, the
// welcome scene's buttons, the shop's crystal button, the guide's button, the
// HUD's pause button, the rebirth offer's buttons and the results' item shop
// are tapped at their widgets' centres; a run is steered by tilt readings as
// a player steers it (autoplay::PlaySteering). Where a player would need luck
// or patience the tour arranges the state instead: crystals put into the
// kernel (to pay the revival, to fill the power gauge for super mode), lives
// taken to bring up the rebirth offer and kept full while a run is waited
// on, and the random source seeded so that each themed run gets the theme it
// is meant to show; those runs are started through the scene-change table's
// calls right after the seeding, so the theme is the new game's first draw.
//
// Everything is frame-exact: the random source is seeded, picture loads
// complete in the frame's timer phase however long decoding takes
// (TextureCache::setLockstep), and no step depends on the wall clock. Two
// tours of the same build at the same size write the same pictures.
//
// A picture is the frame drawn last when it is written (the tour runs in the
// frame's update phase, before that frame's own drawing); only the frames
// before pictures are drawn at all (Director::setRenderingEnabled), the rest
// are played and not drawn.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "game/autoplay/PlaySteering.h"
#include "game/autoplay/ScreenTaps.h"

class GameScene;
namespace engine {
class Node;
}

namespace tour {

// The pictures, in the order the tour takes them (file names without ".png").
const std::vector<std::string>& pictureNames();

// The launcher's wish for a tour (set before the engine starts; empty: none).
void requestTour(const std::string& dir);
const std::string& requestedDir();

class ScreenTour : public engine::Ref {
public:
    // Starts the tour from the next frame: pictures go to `dir` (made when
    // missing). One tour per process.
    static ScreenTour* start(const std::string& dir);
    static ScreenTour* current();
    // False once a screen was not reached in time or a picture not written;
    // also false before the tour has taken every picture.
    static bool succeeded();
    // The seed the tour gives the game's random source at start-up.
    static constexpr uint64_t kSeed = 20261224;

    ~ScreenTour() override;

private:
    struct Stage {
        std::string what;               // for the log and failures
        std::function<void()> enter;    // once, on the stage's first frame
        std::function<bool()> ready;    // waited for (none: ready at once)
        int settle = 0;                 // frames after ready before the picture / the next stage
        std::string picture;            // written when settled; empty: none
        int limit = 1800;               // frames `ready` may take
    };

    explicit ScreenTour(const std::string& dir);
    void buildStages();
    void frame();
    void fail(const std::string& why);
    bool shoot(const std::string& name);
    // Steers the running play scene for this frame (tilt, cannon and second-jump taps).
    void steer();
    bool tapWidget(engine::Node* root, const std::string& name);
    // Reseeds the random source so that the next new game draws `theme` (1 or 2).
    void seedForTheme(int theme);
    // A run's picture is due: an item and a monster on screen, the frog in play.
    bool fieldWorthShowing() const;
    GameScene* playScene() const;

    std::string m_sDir;
    std::vector<Stage> m_vStages;
    std::size_t m_nStage = 0;
    bool m_bEntered = false;
    int m_nWaited = 0;     // frames in this stage waiting for `ready`
    int m_nSettled = -1;   // frames since `ready` (-1: not yet)
    int m_nPictures = 0;
    int m_nFrame = 0;
    bool m_bSteering = false;
    bool m_bKeepAlive = false;  // lives kept full while a run is waited on
    autoplay::PlaySteering m_steering;
    GameScene* m_pSteered = nullptr;
    GameScene* m_pLeftScene = nullptr;  // the play scene a themed run replaces
    autoplay::CannonWatch m_cannon;
    uint64_t m_nThemeSeed = kSeed;
    bool m_bDone = false;
    bool m_bFailed = false;
};

}  // namespace tour
