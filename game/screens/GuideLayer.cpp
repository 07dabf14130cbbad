#include "game/screens/GuideLayer.h"

#include "engine/actions/Actions.h"
#include "engine/ui/LayoutReader.h"
#include "engine/ui/Widget.h"
#include "game/play/GameKernel.h"
#include "game/screens/ScreenWidgets.h"

using namespace engine;

bool GuideLayer::init() {
    if (!Layer::init()) return false;
    ui::Widget* layout = ui::loadLayout("layers/guide.json");
    if (!layout) return false;
    m_pLayout = layout;
    screens::bindButton(layout, "Button", [this] { dismiss(); });
    if (ui::Widget* phone = ui::findWidgetByName(layout, "phone")) {
        phone->runAction(RepeatForever::create(EaseSineInOut::create(
            Sequence::create(RotateTo::create(0.3f, -40.f), RotateTo::create(0.3f, 0.f),
                             RotateTo::create(0.3f, 40.f), RotateTo::create(0.3f, 0.f)))));
    }
    setFocus(true);
    addChild(layout);
    return true;
}

void GuideLayer::dismiss() {
    if (m_bDismissed) return;
    m_bDismissed = true;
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
