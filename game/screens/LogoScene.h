#pragma once
// The first scene: the maker's animated logo with its sound. The end of the
// animation or a tap, whichever comes first, goes on to the welcome preload.

#include "engine/scene/Scene.h"

namespace engine {
class EventListenerTouchOneByOne;
class Sprite;
}

class LogoScene : public engine::Scene {
public:
    ~LogoScene() override;
    ENGINE_CREATE_FUNC(LogoScene)
    bool init() override;
    void onEnter() override;
    void onExit() override;

    // Builds the welcome preload list and switches to a loading scene that
    // ends in the welcome scene.
    void showWelcomeScene();
    // The logo sound, straight through the engine's audio (not gated by the
    // sound switch).
    void playEffect();

    static const int s_nFRAME_COUNT;     // 72
    static const float s_fFRAME_DELAY;   // 0.04 s
    engine::EventListenerTouchOneByOne* getTouchListener() const { return m_pTouchListener; }
    engine::Sprite* getLogo() const { return m_pLogo; }
    bool isSwitching() const { return m_bIsSwitching; }

protected:
    LogoScene() = default;

private:
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;  // retained while registered
    engine::Sprite* m_pLogo = nullptr;                               // child of the scene
    bool m_bIsSwitching = false;
};
