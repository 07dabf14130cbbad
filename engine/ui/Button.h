#pragma once
// A button: normal, pressed and disabled pictures (pressed and disabled fall
// back to the normal one), an optional title, a click callback. Touch-enabled
// from the start.
//
// The pressed action: while a claimed touch is down inside the button, its
// face (the picture and the title, renderers inside the button) is scaled to
// 1 + zoom scale about the button's centre, and back to 1 on release. The
// button node's own scale is never touched, so actions on the button (a
// pulse) keep working.

#include <string>

#include "engine/ui/Widget.h"

namespace engine {
class Label;
class Sprite;
namespace ui {

class Button : public Widget {
public:
    static constexpr WidgetKind kKind = WidgetKind::BUTTON;
    ENGINE_CREATE_FUNC(Button)
    // Pictures as in loadTextures.
    static Button* create(const std::string& normal, const std::string& pressed = "",
                          const std::string& disabled = "");
    bool init() override;
    WidgetKind getKind() const override { return kKind; }

    // Empty names fall back to the normal picture. Names starting with '#' are
    // sprite frames. A missing picture is logged; the button keeps its size.
    void loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled);
    void loadTextureNormal(const std::string& normal);
    void loadTexturePressed(const std::string& pressed);
    void loadTextureDisabled(const std::string& disabled);

    void setTitleText(const std::string& text);
    std::string getTitleText() const;
    void setTitleFontName(const std::string& fontFile);
    void setTitleFontSize(float size);
    void setTitleColor(const Color3B& color);
    Label* getTitleRenderer() const { return m_pTitle; }

    void setPressedActionEnabled(bool enabled);
    bool isPressedActionEnabled() const { return m_bPressedActionEnabled; }
    // -0.1 shrinks the face by a tenth while pressed.
    void setZoomScale(float scale);
    float getZoomScale() const { return m_fZoomScale; }

    // Which picture shows now (tests): the disabled one while disabled, the
    // pressed one while highlighted, else the normal one. Null when missing.
    Sprite* getShownPicture() const;
    Sprite* getNormalPicture() const { return m_pNormal; }
    Sprite* getPressedPicture() const { return m_pPressed; }
    Sprite* getDisabledPicture() const { return m_pDisabled; }

    void draw(DrawList& list, const VisitState& state) override;

protected:
    Button() = default;
    void onPressStateChanged() override;
    void onSizeChanged() override;
    Size getRendererSize() const override;
    void setPicture(Sprite*& slot, const std::string& name);
    void ensureTitle();

    Sprite* m_pNormal = nullptr;    // renderers (retained through the widget)
    Sprite* m_pPressed = nullptr;
    Sprite* m_pDisabled = nullptr;
    Label* m_pTitle = nullptr;
    std::string m_sTitleFont = "fonts/zh_CN.ttf";
    float m_fTitleSize = 24.f;
    bool m_bPressedActionEnabled = false;
    float m_fZoomScale = 0.1f;
};

}  // namespace ui
}  // namespace engine
