#pragma once
// The rebirth offer, opened by the play scene when the frog has no lives
// left: revive for crystals, revive by a reward video, or close towards the
// results layer. Lies over the play scene, which pauses itself.

#include <functional>

#include "engine/scene/Scene.h"

class GameSceneDelegate;

namespace engine {
class EventListenerTouchOneByOne;
class SkeletonAnimation;
namespace ui {
class Text;
class Widget;
}  // namespace ui
}  // namespace engine

class GameOverLayer : public engine::Layer {
public:
    using RemoveCallBack = std::function<void()>;

    ENGINE_CREATE_FUNC(GameOverLayer)
    bool init() override;
    ~GameOverLayer() override;
    void onExit() override;
    void update(float dt) override;

    virtual GameSceneDelegate* getGameScene() const { return m_pGameScene; }
    virtual void setGameScene(GameSceneDelegate* scene) { m_pGameScene = scene; }
    virtual RemoveCallBack getRemoveCallBack() const { return m_removeCallBack; }
    virtual void setRemoveCallBack(RemoveCallBack callback) { m_removeCallBack = std::move(callback); }

    void setFocus(bool focus);
    // Revives the frog: the scene's rebirth, the remove callback, then the
    // layer goes.
    void countingRebirth();

    // The open rebirth offer (cleared when it closes or leaves the scene graph).
    static GameOverLayer* s_pCurrentLayer;

    // Frame animation of the video button's decoration.
    static const char* const s_sTV_SHEET;

protected:
    GameOverLayer() = default;

private:
    void payToRebirth();
    void watchVideo();
    void closeOffer();
    void finishClosing();
    void startEntrance();
    void addTvAnimation(engine::ui::Widget* button);

    GameSceneDelegate* m_pGameScene = nullptr;
    RemoveCallBack m_removeCallBack;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
    engine::SkeletonAnimation* m_pFrogAnim = nullptr;
    engine::ui::Widget* m_pLayout = nullptr;
    engine::ui::Widget* m_pPanel = nullptr;
    engine::ui::Text* m_pTotalGoldText = nullptr;
    int m_nFrameCount = 0;
    // Once the frog is revived or the offer closes, the buttons do nothing more.
    bool m_bSettled = false;
};
