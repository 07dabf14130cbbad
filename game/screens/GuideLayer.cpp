/*
 * Shows the how-to-play picture with a rocking phone and a written controls hint until the button
 * is pressed. init builds the layout and takes the focus; dismiss tells the kernel, runs the close
 * callback and removes the layer, once only.
 */
#include "game/screens/GuideLayer.h"

#include "engine/actions/Actions.h"
#include "engine/label/Label.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"
#include "game/screens/ScreenWidgets.h"
#include "game/screens/UIUtil.h"
#include "support/src/localization/QXLocalization.h"

using namespace engine;

bool GuideLayer::init() {
    if (!Layer::init()) return false;
    ui::Widget* layout = ui::loadLayout("layers/guide.json");
    if (!layout) return false;
    m_pLayout = layout;
    screens::bindButton(layout, "Button", [this] { dismiss(); });
    if (ui::Widget* phone = ui::findWidgetByName(layout, "phone")) {
        // Each round takes 1.2 s and ends at 0 degrees, so the next one starts without a jump. The
        // easing spans the whole round, not the single turns.
        phone->runAction(RepeatForever::create(EaseSineInOut::create(
            Sequence::create(RotateTo::create(0.3f, -40.f), RotateTo::create(0.3f, 0.f),
                             RotateTo::create(0.3f, 40.f), RotateTo::create(0.3f, 0.f)))));
    }
    addControlsHint(layout);
    setFocus(true);
    addChild(layout);
    return true;
}

// The picture shows a phone; on a computer the player also needs the keys and
// the click, so they are written under the button.
void GuideLayer::addControlsHint(ui::Widget* layout) {
    ui::Widget* button = ui::findWidgetByName(layout, "Button");
    Label* hint = UIUtil::createLabel(QXLocalizedString("controls_hint"), 24.f);
    if (!button || !hint) return;
    hint->setName(s_sCONTROLS_HINT);
    hint->setAlignment(TextHAlignment::CENTER, TextVAlignment::TOP);
    // Anchored at its top centre, so a text of several lines grows downwards, away from the
    // button.
    hint->setAnchorPoint(Vec2(0.5f, 1.f));
    const Size buttonSize = button->getContentSize();
    // The button's lower edge: at y 200 with anchor 0.5, height 80 and scale 1 it is 160, which
    // puts the top of the hint at 136.
    const float bottom = button->getPositionY() - button->getAnchorPoint().y * buttonSize.height * button->getScaleY();
    hint->setPosition(Vec2(button->getPositionX(), bottom - 24.f));
    button->getParent()->addChild(hint);
}

void GuideLayer::dismiss() {
    if (m_bDismissed) return;
    m_bDismissed = true;
    // The kernel call and the callback come first, while the layer is still in the scene; removal
    // is last.
    GameKernel::getInstance()->hasGuide();
    if (m_closeCallBack) m_closeCallBack();
    removeFromParent();
}

void GuideLayer::setFocus(bool focus) {
    if (focus) {
        if (!m_pTouchListener) m_pTouchListener = screens::addModalListener(this, false);
    } else {
        screens::removeModalListener(m_pTouchListener);
    }
}
