#pragma once
// The title screen: title, a baby frog on the ground, drifting clouds and a
// menu panel with start, settings and shop. Tapping the frog offers a reward
// video. Before a menu action the title and the panel move out of the way;
// when a layer opened from here closes they come back. The back key asks
// whether to quit.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/events/Event.h"
#include "engine/scene/Scene.h"

namespace engine {
class EventListenerKeyboard;
class EventListenerTouchOneByOne;
class SkeletonAnimation;
namespace ui {
class Button;
class Widget;
}  // namespace ui
}  // namespace engine

class WelcomeScene : public engine::Scene {
public:
    ~WelcomeScene() override;
    using HideCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(WelcomeScene)
    bool init() override;
    void update(float dt) override;

    // true: the title leaves upwards and the panel drops out of view (0.2 s),
    // then `callback` runs. false: both come back (the callback is not used).
    void hideWidgets(bool hide, HideCallBack callback);
    virtual void onKeyReleased(engine::KeyCode code);

    // The three menu actions (the buttons' taps). While the widgets are away
    // or leaving, further menu taps do nothing.
    void onStartPressed();
    void onSettingsPressed();
    void onShopPressed();
    // The frog tap: true when `worldPoint` lies in the frog's 250 x 250 box
    // (and the video offer was asked for).
    bool onFrogTouched(const engine::Vec2& worldPoint);

    const std::vector<std::string>& getGamePreloadList() const { return m_vGamePreloadList; }
    engine::Layer* getContentLayer() const { return m_pContentLayer; }
    engine::ui::Widget* getLayout() const { return m_pLayout; }
    engine::ui::Widget* getPanel() const { return m_pPanel; }
    engine::Vec2 getPanelPosition() const { return m_panelPosition; }
    engine::ui::Button* getStartButton() const { return m_pStartButton; }
    engine::SkeletonAnimation* getTitleAnim() const { return m_pTitleAnim; }
    engine::SkeletonAnimation* getFrog() const { return m_pFrog; }
    bool isMenuBusy() const { return m_bIsMenuBusy; }

    static const char* const s_sLAYOUT;
    static const float s_fFROG_TAP_SIZE;  // 250

protected:
    WelcomeScene();

private:
    void runPanelEntrance();
    engine::Vec2 titleShownPosition() const;
    engine::Vec2 titleHiddenPosition() const;

    engine::Layer* m_pContentLayer = nullptr;
    engine::ui::Widget* m_pLayout = nullptr;
    engine::SkeletonAnimation* m_pTitleAnim = nullptr;
    engine::SkeletonAnimation* m_pFrog = nullptr;
    engine::ui::Widget* m_pPanel = nullptr;  // "black"
    engine::Vec2 m_panelPosition;
    engine::ui::Button* m_pStartButton = nullptr;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;  // retained
    engine::EventListenerKeyboard* m_pKeyListener = nullptr;         // retained
    float m_fPulseTimer = 0.f;
    bool m_bIsMenuBusy = false;
    std::vector<std::string> m_vGamePreloadList;
};
