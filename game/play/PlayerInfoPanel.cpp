/*
 * Binds the run's display to widgets looked up by name in a layout file, then pushes values and
 * visibility into them. load has to succeed first, because the other methods work through the
 * pointers it stores and do nothing for those that are null. Button presses travel the other way,
 * through the actions handed to setActions. Visibility has two independent levels: the root as a
 * whole, and the buttons with their counters beneath it.
 */
#include "game/play/PlayerInfoPanel.h"

#include <cstdio>

#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"
#include "game/screens/MusicManager.h"

using engine::ui::findWidgetByName;

namespace {

void setNumber(engine::ui::Text* text, int value) {
    if (!text) return;
    // Sixteen bytes hold any 32-bit int: the longest, -2147483648, takes 11 characters and the
    // terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    text->setString(buffer);
}

void attach(engine::ui::Button* button, PlayerInfoPanel::Action action) {
    if (!button) return;
    button->addClickEventListener([action](engine::Ref*) {
        // Calling an empty std::function would throw, so a button given no action only plays its
        // sound. The sound follows the action and does not depend on its outcome.
        if (action) action();
        MusicManager::getInstance()->play("music/button.mp3", false);
    });
}

// With enable false the widget's enabled state is left as it was; the counters use this, since
// only the buttons take presses.
void showControl(engine::ui::Widget* widget, bool shown, bool enable) {
    if (!widget) return;
    widget->setVisible(shown);
    if (enable) widget->setEnabled(shown);
}

}  // namespace

// Call this before setActions, which attaches only to buttons already found. The root is stored
// but not added to any parent here; the caller does that through getRoot.
bool PlayerInfoPanel::load() {
    engine::ui::LayoutReader reader;
    engine::ui::Widget* root = reader.readFile("layers/player_info.json");
    if (!root) return false;
    m_pPlayerInfo = root;
    m_pPauseButton = findWidgetByName<engine::ui::Button>(root, "pause");
    m_pBloodButton = findWidgetByName<engine::ui::Button>(root, "blood");
    m_pSprintButton = findWidgetByName<engine::ui::Button>(root, "sprint");
    m_pInvincibleButton = findWidgetByName<engine::ui::Button>(root, "invincible");
    m_pScoreText = findWidgetByName<engine::ui::Text>(root, "score_number");
    m_pBloodNumberText = findWidgetByName<engine::ui::Text>(root, "blood_number");
    m_pSprintNumberText = findWidgetByName<engine::ui::Text>(root, "sprint_number");
    // The lookup string has to match the widget's name in the layout letter for letter, so a
    // change here needs the same change there.
    m_pInvincibleNumberText = findWidgetByName<engine::ui::Text>(root, "invincilble_number");
    m_pCrystalImage = findWidgetByName<engine::ui::ImageView>(root, "crystal");
    m_pCrystalPanel = findWidgetByName(root, "Panel_14");
    m_pPowerBar = findWidgetByName<engine::ui::LoadingBar>(root, "crystal_ProgressBar");
    // Index 0 is "blood_3", so as lives drop "blood_1" goes out first and "blood_3" last.
    m_pLives[0] = findWidgetByName(root, "blood_3");
    m_pLives[1] = findWidgetByName(root, "blood_2");
    m_pLives[2] = findWidgetByName(root, "blood_1");
    const char* const badges[] = {"blood_badge", "sprint_badge", "invincible_badge"};
    for (int i = 0; i < 3; ++i) m_pCounterBadges[i] = findWidgetByName(root, badges[i]);
    for (engine::ui::Button* button : {m_pPauseButton, m_pBloodButton, m_pSprintButton, m_pInvincibleButton}) {
        if (!button) continue;
        button->setPressedActionEnabled(true);
        button->setZoomScale(-0.1f);
    }
    return true;
}

void PlayerInfoPanel::setActions(Action onPause, Action onBlood, Action onSprint, Action onInvincible) {
    attach(m_pPauseButton, std::move(onPause));
    attach(m_pBloodButton, std::move(onBlood));
    attach(m_pSprintButton, std::move(onSprint));
    attach(m_pInvincibleButton, std::move(onInvincible));
}

void PlayerInfoPanel::updateTexts(int score, int bloodItems, int rushItems, int unbeatableItems) {
    setNumber(m_pScoreText, score);
    setNumber(m_pBloodNumberText, bloodItems);
    setNumber(m_pSprintNumberText, rushItems);
    setNumber(m_pInvincibleNumberText, unbeatableItems);
}

void PlayerInfoPanel::showLives(int lives) {
    // Always the three icons, whatever the count (a revival below the screen
    // holds four lives for one frame).
    for (int i = 0; i < 3; ++i) {
        // With 2 lives, indexes 0 and 1 are shown and index 2 is hidden; 0 or less hides all
        // three, and 4 looks the same as 3.
        if (m_pLives[i]) m_pLives[i]->setVisible(i < lives);
    }
}

void PlayerInfoPanel::setGaugePercent(float percent) {
    if (m_pPowerBar) m_pPowerBar->setPercent(percent);
}

// A result of 0 means either an empty bar or no bar at all.
float PlayerInfoPanel::getGaugePercent() const { return m_pPowerBar ? m_pPowerBar->getPercent() : 0.f; }

void PlayerInfoPanel::setControlsShown(bool shown) {
    for (engine::ui::Widget* button : {static_cast<engine::ui::Widget*>(m_pPauseButton),
                                       static_cast<engine::ui::Widget*>(m_pBloodButton),
                                       static_cast<engine::ui::Widget*>(m_pSprintButton),
                                       static_cast<engine::ui::Widget*>(m_pInvincibleButton)})
        showControl(button, shown, true);
    // The casts give the list a single element type, which the loop needs in order to deduce it:
    // the texts and the badges are held as different pointer types.
    for (engine::ui::Widget* counter : {static_cast<engine::ui::Widget*>(m_pBloodNumberText),
                                        static_cast<engine::ui::Widget*>(m_pSprintNumberText),
                                        static_cast<engine::ui::Widget*>(m_pInvincibleNumberText),
                                        m_pCounterBadges[0], m_pCounterBadges[1], m_pCounterBadges[2]})
        showControl(counter, shown, false);
}

// Changes the root alone. Controls hidden by setControlsShown keep their own flags and stay hidden
// when the root is shown again.
void PlayerInfoPanel::setVisible(bool visible) {
    if (m_pPlayerInfo) m_pPlayerInfo->setVisible(visible);
}

bool PlayerInfoPanel::isVisible() const { return m_pPlayerInfo && m_pPlayerInfo->isVisible(); }
