#pragma once

#include <functional>

namespace engine {
class Node;
namespace ui {
class Button;
class ImageView;
class LoadingBar;
class Text;
class Widget;
}  // namespace ui
}  // namespace engine

// The run's heads-up display: the "layers/player_info.json" tree with the
// score, the lives, the power gauge, the pause button and the three
// consumable buttons with their counters. The scene's node tree owns the
// widgets; this keeps pointers to them. A widget the layout lacks is null and
// every step below passes over it.
class PlayerInfoPanel {
public:
    using Action = std::function<void()>;

    // Reads the layout; false (and nothing built) when it cannot be read.
    bool load();
    engine::ui::Widget* getRoot() const { return m_pPlayerInfo; }

    // Each button runs its action, then plays the button sound. A missing
    // button gets no action.
    void setActions(Action onPause, Action onBlood, Action onSprint, Action onInvincible);

    // Score and the three consumable counts, as "%d".
    void updateTexts(int score, int bloodItems, int rushItems, int unbeatableItems);
    // The first `lives` of "blood_3", "blood_2", "blood_1" shown, the rest hidden.
    void showLives(int lives);
    void setGaugePercent(float percent);
    float getGaugePercent() const;

    // The four buttons hidden and disabled (false) or shown and enabled
    // (true), with the three counters (and their backings) hidden or shown alike.
    void setControlsShown(bool shown);
    void setVisible(bool visible);
    bool isVisible() const;

    engine::ui::Button* getPauseButton() const { return m_pPauseButton; }
    engine::ui::Button* getBloodButton() const { return m_pBloodButton; }
    engine::ui::Button* getSprintButton() const { return m_pSprintButton; }
    engine::ui::Button* getInvincibleButton() const { return m_pInvincibleButton; }
    engine::ui::Text* getScoreText() const { return m_pScoreText; }
    engine::ui::Text* getBloodNumberText() const { return m_pBloodNumberText; }
    engine::ui::Text* getSprintNumberText() const { return m_pSprintNumberText; }
    engine::ui::Text* getInvincibleNumberText() const { return m_pInvincibleNumberText; }
    // Where taken crystals sparkle.
    engine::ui::ImageView* getCrystalImage() const { return m_pCrystalImage; }
    engine::ui::Widget* getCrystalPanel() const { return m_pCrystalPanel; }
    engine::ui::LoadingBar* getPowerBar() const { return m_pPowerBar; }
    engine::ui::Widget* getLifeIcon(int index) const { return m_pLives[index]; }

private:
    engine::ui::Widget* m_pPlayerInfo = nullptr;
    engine::ui::Text* m_pScoreText = nullptr;
    engine::ui::Text* m_pBloodNumberText = nullptr;
    engine::ui::Text* m_pSprintNumberText = nullptr;
    engine::ui::Text* m_pInvincibleNumberText = nullptr;
    engine::ui::Button* m_pPauseButton = nullptr;
    engine::ui::Button* m_pBloodButton = nullptr;
    engine::ui::Button* m_pSprintButton = nullptr;
    engine::ui::Button* m_pInvincibleButton = nullptr;
    engine::ui::ImageView* m_pCrystalImage = nullptr;
    engine::ui::Widget* m_pCrystalPanel = nullptr;
    engine::ui::LoadingBar* m_pPowerBar = nullptr;
    engine::ui::Widget* m_pLives[3] = {nullptr, nullptr, nullptr};
    // The round backings of the three counters, where the layout has them;
    // they come and go with their counters.
    engine::ui::Widget* m_pCounterBadges[3] = {nullptr, nullptr, nullptr};
};
