#pragma once

#include <functional>

#include "engine/scene/Scene.h"
#include "game/screens/SoundSwitches.h"

namespace engine {
class EventListenerTouchOneByOne;
namespace ui {
class Widget;
}
}  // namespace engine

// The modal layer over a paused run: continue, again, home, and the music and
// sound switches. The play scene decides what continue and again do through
// the two callbacks; home leaves for the welcome scene.
class PauseLayer : public engine::Layer {
public:
    using CallBack = std::function<void()>;

    static PauseLayer* create();
    bool init() override;
    ~PauseLayer() override;

    // Set a switch and show its state; a change starts or stops the music.
    void setMusicStatus(bool on);
    void setVolumnStatus(bool on);

    // True: a swallowing listener claims every touch that begins, so nothing
    // under the layer is reached. Registered once however often it is asked.
    void setFocus(bool focus);
    bool hasFocus() const { return m_pTouchListener != nullptr; }

    void setResumeGameCallBack(CallBack callBack) { m_resumeGameCallBack = std::move(callBack); }
    CallBack getResumeGameCallBack() const { return m_resumeGameCallBack; }
    void setRestartGameCallBack(CallBack callBack) { m_restartGameCallBack = std::move(callBack); }
    CallBack getRestartGameCallBack() const { return m_restartGameCallBack; }

    engine::ui::Widget* getLayout() const { return m_pLayout; }

protected:
    PauseLayer() = default;

private:
    void onHome();
    void onContinue();
    void onAgain();

    engine::ui::Widget* m_pLayout = nullptr;
    SoundSwitches m_switches;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;  // retained (the node's cleanup may drop the dispatcher's hold)
    CallBack m_resumeGameCallBack;
    CallBack m_restartGameCallBack;
};
