#pragma once
// The results layer: counts the run's score and crystals up, records a new
// best score, and leads home, into a new run or to the consumable shop.

#include "engine/scene/Scene.h"

namespace engine {
class EventListenerTouchOneByOne;
namespace ui {
class Text;
class Widget;
}  // namespace ui
}  // namespace engine

class AccountLayer : public engine::Layer {
public:
    ENGINE_CREATE_FUNC(AccountLayer)
    bool init() override;
    void update(float dt) override;

    void setFocus(bool focus);
    // Shows the final numbers at once (nothing when the counting is done).
    void stopResultShowing();

    // For tests and callers that need to know where the counting is.
    int getShownScore() const { return m_nShownScore; }
    int getShownGold() const { return m_nShownGold; }
    bool isIntroStarted() const { return m_bIntroDone; }
    bool isFinished() const { return m_bFinished; }

protected:
    AccountLayer() = default;

private:
    void startEntrance();
    void finish();
    void goHome();
    void playAgain();
    void openItemShop();

    int m_nShownScore = 0;
    int m_nShownGold = 0;
    engine::EventListenerTouchOneByOne* m_pTouchListener = nullptr;
    engine::ui::Widget* m_pLayout = nullptr;
    engine::ui::Text* m_pScoreText = nullptr;
    engine::ui::Text* m_pBestText = nullptr;
    engine::ui::Text* m_pGoldText = nullptr;
    bool m_bScoreDone = false;
    bool m_bGoldDone = false;
    bool m_bIntroDone = false;
    bool m_bFinished = false;
    int m_nFrameCount = 0;
};
