/*
 * Counts 3, 2, 1 on one label through a single action sequence, then removes the label and calls
 * onFinished. The callback runs exactly once if the sequence completes, or before start returns
 * when no label can be made.
 */
#include "game/play/RebirthCountdown.h"

#include "engine/actions/Actions.h"
#include "engine/label/Label.h"
#include "game/screens/UIUtil.h"
#include "game/screens/VisibleRect.h"

// Three digits at one step each make the countdown last 3 seconds.
const float RebirthCountdown::s_fSTEP_TIME = 1.0f;
const int RebirthCountdown::s_nLABEL_ORDER = 100;

namespace {

engine::FiniteTimeAction* grow() {
    return engine::Spawn::create(engine::FadeIn::create(RebirthCountdown::s_fSTEP_TIME),
                                 engine::ScaleTo::create(RebirthCountdown::s_fSTEP_TIME, 1.2f));
}

// Resets the label between digits; left at scale 1.2 and full opacity, the next grow would show no
// change. The text pointer is kept until the action runs, so it must outlive it, as string
// literals do.
engine::FiniteTimeAction* next(engine::Label* label, const char* text) {
    return engine::CallFunc::create([label, text]() {
        label->setScale(1.0f);
        label->setOpacity(0);
        label->setString(text);
    });
}

}  // namespace

engine::Label* RebirthCountdown::start(engine::Node* parent, std::function<void()> onFinished) {
    engine::Label* label = parent ? UIUtil::createLabel("3", 100.f) : nullptr;
    if (!label) {
        if (onFinished) onFinished();
        return nullptr;
    }
    label->setColor(engine::Color3B::YELLOW);
    label->setPosition(VisibleRect::center());
    label->setOpacity(0);
    parent->addChild(label, s_nLABEL_ORDER);
    label->runAction(engine::Sequence::create(
        grow(), next(label, "2"), grow(), next(label, "1"), grow(), engine::CallFunc::create([label, onFinished]() {
            // The revival may replace the scene; keep the label until this step is over.
            engine::RefPtr<engine::Label> keep(label);
            label->removeFromParent();
            if (onFinished) onFinished();
        })));
    return label;
}
