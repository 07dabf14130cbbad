/*
 * Parses layout JSON with cJSON and builds the widget tree it describes, parents before children.
 * Reading a file resolves and loads its text, then follows the same path as reading a string: the
 * header members are checked, then one recursive function creates a widget by kind, applies the
 * members common to all kinds, attaches it and descends into its children. Problems in the header
 * or root end the read with an error; problems deeper down become warnings and the read goes on.
 * The warnings, error, widget count and design size live in the reader and are reset for each
 * read, so they describe the latest one.
 */
#include "engine/ui/LayoutReader.h"

#include <cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widget.h"

namespace engine {
namespace ui {
namespace {

// Limits what is printed, not what is kept: messages 1 to 200 reach stderr, number 201 is replaced
// there by a single closing note, and later ones are silent, while all of them are still stored.
constexpr std::size_t kMaxWarnings = 200;
// Coordinates and sizes beyond this are treated as malformed (they cannot be
// meant, and would overflow float maths further on).
constexpr double kMaxCoordinate = 1e7;

// Names match by exact case, and null means absent. A member written as JSON null is found, so it
// counts as present with the wrong type.
const cJSON* member(const cJSON* obj, const char* name) { return cJSON_GetObjectItemCaseSensitive(obj, name); }

// Leaves `out` untouched on failure. The limit applies to the magnitude, so 1e7 admits -1e7 to 1e7
// inclusive.
bool finiteNumber(const cJSON* item, double limit, double& out) {
    if (!cJSON_IsNumber(item)) return false;
    const double v = item->valuedouble;
    if (!std::isfinite(v) || std::fabs(v) > limit) return false;
    out = v;
    return true;
}

// Exactly `n` finite numbers.
bool numberArray(const cJSON* item, int n, double limit, double* out) {
    // The size must match before any element is written, because `out` has room for just the count
    // the caller asked for. A bad later element leaves the earlier ones written, so callers pass a
    // scratch buffer and copy from it on success.
    if (!cJSON_IsArray(item) || cJSON_GetArraySize(item) != n) return false;
    for (int i = 0; i < n; ++i) {
        if (!finiteNumber(cJSON_GetArrayItem(item, i), limit, out[i])) return false;
    }
    return true;
}

// Infinity would pass this test, as its floor equals itself, so callers check for finite values
// first.
bool isIntegral(double v) { return std::floor(v) == v; }

// Words for the "but is ..." part of a warning. The null pointer is tested first so that an absent
// member reads as "missing" and not as "invalid".
const char* typeName(const cJSON* item) {
    if (!item) return "missing";
    if (cJSON_IsString(item)) return "a string";
    if (cJSON_IsNumber(item)) return "a number";
    if (cJSON_IsBool(item)) return "a boolean";
    if (cJSON_IsArray(item)) return "an array";
    if (cJSON_IsObject(item)) return "an object";
    if (cJSON_IsNull(item)) return "null";
    return "invalid";
}

}  // namespace

// Typed member access for one widget, reporting members of the wrong shape.
struct LayoutReader::Context {
    // The readers below share one contract: an absent member returns false silently, a malformed
    // one warns and returns false, and `out` is written just before returning true. Callers
    // therefore preload `out` with the default and can ignore the result.
    LayoutReader& reader;
    const cJSON* obj;
    std::string where;  // "widget \"name\" (path)"

    // Looks the member up again in `obj` to name its actual type, so it must be called on the
    // context whose object holds that member.
    void bad(const char* name, const char* expected) {
        reader.warn(where + ": member \"" + name + "\" should be " + expected + " but is " +
                    typeName(member(obj, name)) + "; default used");
    }
    bool has(const char* name) const { return member(obj, name) != nullptr; }
    bool vec2(const char* name, Vec2& out, double limit = kMaxCoordinate) {
        const cJSON* m = member(obj, name);
        if (!m) return false;
        double v[2];
        if (!numberArray(m, 2, limit, v)) {
            bad(name, "[x, y] (two numbers)");
            return false;
        }
        out = Vec2(static_cast<float>(v[0]), static_cast<float>(v[1]));
        return true;
    }
    bool size(const char* name, Size& out) {
        const cJSON* m = member(obj, name);
        if (!m) return false;
        double v[2];
        // Zero is accepted, so an empty box is valid. The sign needs its own test because the
        // limit is on the magnitude alone.
        if (!numberArray(m, 2, kMaxCoordinate, v) || v[0] < 0 || v[1] < 0) {
            bad(name, "[w, h] (two numbers, not negative)");
            return false;
        }
        out = Size(static_cast<float>(v[0]), static_cast<float>(v[1]));
        return true;
    }
    bool number(const char* name, double& out, double lo, double hi) {
        const cJSON* m = member(obj, name);
        if (!m) return false;
        double v;
        // The huge limit leaves the real range check to `lo` and `hi`, both inclusive, so the
        // message can quote them.
        if (!finiteNumber(m, 1e300, v) || v < lo || v > hi) {
            char expected[96];
            std::snprintf(expected, sizeof expected, "a number from %g to %g", lo, hi);
            bad(name, expected);
            return false;
        }
        out = v;
        return true;
    }
    // The range is checked before the cast, so `lo` and `hi` must themselves fit an int; otherwise
    // the conversion could be undefined. A value such as 3.5 is refused, not rounded.
    bool integer(const char* name, int& out, double lo, double hi) {
        double v;
        if (!number(name, v, lo, hi)) return false;
        if (!isIntegral(v)) {
            bad(name, "an integer");
            return false;
        }
        out = static_cast<int>(v);
        return true;
    }
    bool boolean(const char* name, bool& out) {
        const cJSON* m = member(obj, name);
        if (!m) return false;
        if (!cJSON_IsBool(m)) {
            bad(name, "true or false");
            return false;
        }
        out = cJSON_IsTrue(m);
        return true;
    }
    bool string(const char* name, std::string& out) {
        const cJSON* m = member(obj, name);
        if (!m) return false;
        if (!cJSON_IsString(m) || !m->valuestring) {
            bad(name, "a string");
            return false;
        }
        out = m->valuestring;
        return true;
    }
    // [r, g, b] or, when alpha is wanted, [r, g, b] / [r, g, b, a]; channels 0..255.
    bool color(const char* name, Color4B& out, bool withAlpha, const cJSON* from = nullptr) {
        // `from` redirects the lookup to another object while messages keep this context's label.
        const cJSON* m = from ? member(from, name) : member(obj, name);
        if (!m) return false;
        const int n = cJSON_IsArray(m) ? cJSON_GetArraySize(m) : 0;
        // Alpha is preset to 255, so three channels give an opaque colour.
        double v[4] = {0, 0, 0, 255};
        // The count test comes first and short-circuits, which keeps a longer array from
        // overrunning the four slots of `v`.
        bool ok = (n == 3 || (withAlpha && n == 4)) && numberArray(m, n, 1e300, v);
        for (int i = 0; ok && i < n; ++i) ok = v[i] >= 0 && v[i] <= 255;
        if (!ok) {
            reader.warn(where + ": member \"" + name + "\" should be " +
                        (withAlpha ? "[r, g, b] or [r, g, b, a]" : "[r, g, b]") +
                        " with channels 0..255; default used");
            return false;
        }
        // Fractions are cut off, so 127.9 becomes 127. The range check above is what keeps these
        // casts within a byte.
        out = Color4B(static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                      static_cast<uint8_t>(v[3]));
        return true;
    }
    bool color3(const char* name, Color3B& out) {
        Color4B c;
        // Alpha is not allowed here, so a four-element array is reported and the default stays.
        if (!color(name, c, false)) return false;
        out = Color3B(c.r, c.g, c.b);
        return true;
    }
    // One of `choices` (null-terminated); the index.
    bool choice(const char* name, const char* const* choices, int& out) {
        std::string s;
        const cJSON* m = member(obj, name);
        if (!m) return false;
        if (cJSON_IsString(m) && m->valuestring) {
            for (int i = 0; choices[i]; ++i) {
                // The match is exact and the result is the position in the list, so a caller that
                // casts it to an enum depends on the list's order.
                if (std::strcmp(m->valuestring, choices[i]) == 0) {
                    out = i;
                    return true;
                }
            }
        }
        // Reached both for a value of another type and for an unlisted string. For left and right
        // it builds: one of "left", "right".
        std::string expected = "one of";
        for (int i = 0; choices[i]; ++i) expected += std::string(i ? ", \"" : " \"") + choices[i] + "\"";
        bad(name, expected.c_str());
        return false;
    }
};

// The visible size is sampled once, here. If it changes while a reader is kept, setVisibleSize()
// has to be called before the next read.
LayoutReader::LayoutReader() : m_visibleSize(Director::getInstance()->getVisibleSize()) {}

void LayoutReader::warn(const std::string& message) {
    if (m_vWarnings.size() < kMaxWarnings) {
        std::fprintf(stderr, "ui: layout %s: %s\n", m_sSource.c_str(), message.c_str());
    } else if (m_vWarnings.size() == kMaxWarnings) {
        std::fprintf(stderr, "ui: layout %s: more problems; not shown\n", m_sSource.c_str());
    }
    // Stored even when printing has stopped; the size of this list is also the counter that
    // decides what is printed.
    m_vWarnings.push_back(message);
}

// Records the reason for getError(). It builds and frees nothing, so the callers return null
// themselves.
bool LayoutReader::fail(const std::string& message) {
    m_sError = message;
    std::fprintf(stderr, "ui: layout %s rejected: %s\n", m_sSource.c_str(), message.c_str());
    return false;
}

Widget* LayoutReader::readFile(const std::string& path) {
    // The source name is set before anything can fail, since each message is labelled with it. The
    // rest is cleared here as well as in readString(), because the two early returns never get
    // that far.
    m_sSource = path;
    m_sError.clear();
    m_vWarnings.clear();
    m_uWidgets = 0;
    FileUtils& files = FileUtils::getInstance();
    const std::string full = files.fullPathForFilename(path);
    if (full.empty()) {
        fail("file not found");
        return nullptr;
    }
    const std::string text = files.getStringFromFile(full);
    if (text.empty()) {
        fail("file is empty or unreadable");
        return nullptr;
    }
    return readString(text, path);
}

Widget* LayoutReader::readString(const std::string& json, const std::string& sourceName) {
    m_sSource = sourceName;
    m_sError.clear();
    m_vWarnings.clear();
    m_uWidgets = 0;
    // Restored for each read so that a design size from an earlier document cannot affect the
    // docking in this one.
    m_designSize = Size(640.f, 960.f);

    cJSON* doc = cJSON_ParseWithLength(json.data(), json.size());
    if (!doc) {
        const char* at = cJSON_GetErrorPtr();
        // cJSON keeps its error position in a library-wide pointer, so it is turned into an offset
        // just when it lies within this text. Otherwise -1 drops the position from the message.
        long offset = (at && at >= json.data() && at <= json.data() + json.size()) ? static_cast<long>(at - json.data())
                                                                                  : -1;
        fail(offset >= 0 ? "not valid JSON (near byte " + std::to_string(offset) + ")" : "not valid JSON");
        return nullptr;
    }
    // Frees the parsed tree on every return below. The widgets are given std::string copies or
    // numbers, so none of the code after the build needs the tree.
    struct DocGuard {
        cJSON* d;
        ~DocGuard() { cJSON_Delete(d); }
    } guard{doc};

    if (!cJSON_IsObject(doc)) {
        fail("the top level is not an object");
        return nullptr;
    }
    const cJSON* format = member(doc, "format");
    if (!cJSON_IsString(format) || !format->valuestring || std::strcmp(format->valuestring, "ribbo-layout") != 0) {
        fail("\"format\" is not \"ribbo-layout\"");
        return nullptr;
    }
    const cJSON* version = member(doc, "version");
    if (!version) {
        warn("no \"version\"; read as version 1");
    } else if (!cJSON_IsNumber(version) || !std::isfinite(version->valuedouble) || !isIntegral(version->valuedouble) ||
               version->valuedouble < 1) {
        fail("\"version\" is not a positive integer");
        return nullptr;
    } else if (version->valuedouble > kFormatVersion) {
        // A version above the supported one is refused outright. Capping at 1e15 keeps the cast to
        // long long in range for a value such as 1e300.
        fail("version " + std::to_string(static_cast<long long>(std::fmin(version->valuedouble, 1e15))) +
             " is newer than this reader (" + std::to_string(kFormatVersion) + ")");
        return nullptr;
    }
    if (const cJSON* design = member(doc, "designSize")) {
        double v[2];
        // Unlike a widget's size, zero is refused here. On failure the 640 x 960 set at the start
        // stays in force.
        if (numberArray(design, 2, kMaxCoordinate, v) && v[0] > 0 && v[1] > 0) {
            m_designSize = Size(static_cast<float>(v[0]), static_cast<float>(v[1]));
        } else {
            warn("\"designSize\" should be [w, h] (two positive numbers); 640 x 960 used");
        }
    }
    const cJSON* root = member(doc, "root");
    if (!cJSON_IsObject(root)) {
        fail(root ? "\"root\" is not a widget object" : "no \"root\" widget");
        return nullptr;
    }
    // The root has no parent, and false means its own "dock" is checked but never shifts it.
    Widget* widget = readWidget(root, nullptr, 0, false, "root");
    if (!widget) {
        fail("the root widget could not be built (see the messages above)");
        return nullptr;
    }
    return widget;
}

Widget* LayoutReader::readWidget(const void* jsonPtr, Widget* parent, int depth, bool dockChildren,
                                 const std::string& path) {
    // The parameter is an untyped pointer so that the header does not need cJSON's types.
    const cJSON* obj = static_cast<const cJSON*>(jsonPtr);
    if (!cJSON_IsObject(obj)) {
        warn(path + " is " + typeName(obj) + ", not a widget object; skipped");
        return nullptr;
    }
    // The root is at depth 0, so depth 64 is still built and 65 is not. Testing before any child
    // is visited also bounds the recursion.
    if (depth > kMaxDepth) {
        warn(path + " is nested deeper than " + std::to_string(kMaxDepth) + " widgets; skipped with its children");
        return nullptr;
    }
    const cJSON* nameItem = member(obj, "name");
    if (!cJSON_IsString(nameItem) || !nameItem->valuestring) {
        warn(path + " has no \"name\" string; skipped with its children");
        return nullptr;
    }
    const std::string name = nameItem->valuestring;
    // The path tells apart widgets that share a name, as in: widget "ok" (root.children[2]).
    Context ctx{*this, obj, "widget \"" + name + "\" (" + path + ")"};
    const cJSON* kindItem = member(obj, "kind");
    if (!cJSON_IsString(kindItem) || !kindItem->valuestring) {
        warn(ctx.where + " has no \"kind\" string; skipped with its children");
        return nullptr;
    }
    const std::string kind = kindItem->valuestring;

    Widget* w = nullptr;
    // Shared with the lambda below, which captures it by reference: it has to hold the name being
    // checked at the moment of the call. An empty name means no picture was asked for and gives no
    // warning.
    std::string picture;
    // Members naming pictures that could not be loaded, checked once built.
    auto pictureMissing = [&](const char* memberName, bool loaded) {
        if (!picture.empty() && !loaded) {
            warn(ctx.where + ": picture \"" + picture + "\" (" + memberName +
                 ") is missing; the widget keeps its size and draws nothing for it");
        }
    };
    if (kind == "Panel") {
        Layout* panel = Layout::create();
        if (!panel) return nullptr;
        panel->setName(name);
        Color3B bg;
        if (ctx.color3("backgroundColor", bg)) panel->setBackGroundColor(bg);
        int bgOpacity;
        if (ctx.integer("backgroundOpacity", bgOpacity, 0, 255))
            panel->setBackGroundColorOpacity(static_cast<uint8_t>(bgOpacity));
        picture.clear();
        if (ctx.string("backgroundImage", picture) && !picture.empty()) {
            panel->setBackGroundImage(picture);
            pictureMissing("backgroundImage", panel->getBackGroundImage() != nullptr);
        }
        bool clip = false;
        if (ctx.boolean("clipping", clip)) panel->setClippingEnabled(clip);
        w = panel;
    } else if (kind == "Button") {
        Button* button = Button::create();
        if (!button) return nullptr;
        button->setName(name);
        std::string normal, pressed, disabled;
        ctx.string("normal", normal);
        ctx.string("pressed", pressed);
        ctx.string("disabled", disabled);
        // Absent pressed and disabled pictures show the normal one.
        button->loadTextures(normal, pressed, disabled);
        // One load covers all three pictures, so the shared name is set again before each check to
        // make the warning quote the right file.
        picture = normal;
        pictureMissing("normal", button->getNormalPicture() != nullptr);
        picture = pressed;
        pictureMissing("pressed", button->getPressedPicture() != nullptr);
        picture = disabled;
        pictureMissing("disabled", button->getDisabledPicture() != nullptr);
        std::string titleFont = Text::kDefaultFont;
        ctx.string("titleFont", titleFont);
        double titleSize = 24;
        ctx.number("titleSize", titleSize, 1, 512);
        button->setTitleFontName(titleFont);
        button->setTitleFontSize(static_cast<float>(titleSize));
        std::string title;
        if (ctx.string("title", title)) button->setTitleText(title);
        Color3B titleColor;
        if (ctx.color3("titleColor", titleColor)) button->setTitleColor(titleColor);
        bool enabled = true;
        if (ctx.boolean("enabled", enabled)) button->setEnabled(enabled);
        w = button;
    } else if (kind == "Text") {
        Text* text = Text::create();
        if (!text) return nullptr;
        text->setName(name);
        static const char* const kH[] = {"left", "center", "right", nullptr};
        static const char* const kV[] = {"top", "center", "bottom", nullptr};
        // Both default to index 1, the centre. The index is cast straight to the alignment enum,
        // so the order of these lists must follow the enumerators.
        int h = 1, v = 1;
        ctx.choice("hAlign", kH, h);
        ctx.choice("vAlign", kV, v);
        text->setTextHorizontalAlignment(static_cast<TextHAlignment>(h));
        text->setTextVerticalAlignment(static_cast<TextVAlignment>(v));
        std::string font = Text::kDefaultFont;
        ctx.string("font", font);
        double fontSize = 24;
        ctx.number("fontSize", fontSize, 1, 512);
        text->setFontSize(static_cast<float>(fontSize));
        text->setFontName(font);
        // The member's presence turns the outline on: an empty object gives a black outline of
        // width 1. The second context reads inside the nested object and adds "outline" to its
        // messages, while a wrong type is reported through the outer one, which owns the member.
        if (const cJSON* outline = member(obj, "outline")) {
            Context sub{*this, outline, ctx.where + " outline"};
            if (!cJSON_IsObject(outline)) {
                ctx.bad("outline", "{\"width\", \"color\"}");
            } else {
                int width = 1;
                sub.integer("width", width, 0, 64);
                Color4B color = Color4B::BLACK;
                sub.color("color", color, true);
                text->enableOutline(color, width);
            }
        }
        if (const cJSON* shadow = member(obj, "shadow")) {
            Context sub{*this, shadow, ctx.where + " shadow"};
            if (!cJSON_IsObject(shadow)) {
                ctx.bad("shadow", "{\"offset\", \"color\"}");
            } else {
                Vec2 offset(0.f, -2.f);
                // Read as a vector because the offset may be negative, which the size reader would
                // refuse. Each component is limited to 256 either way.
                sub.vec2("offset", offset, 256);
                Color4B color = Color4B::BLACK;
                sub.color("color", color, true);
                text->enableShadow(color, Size(offset.x, offset.y), 0);
            }
        }
        std::string content;
        if (ctx.string("text", content)) text->setString(content);
        w = text;
    } else if (kind == "ImageView") {
        ImageView* image = ImageView::create();
        if (!image) return nullptr;
        image->setName(name);
        picture.clear();
        if (ctx.string("image", picture) && !picture.empty()) {
            image->loadTexture(picture);
            pictureMissing("image", image->getPicture() != nullptr);
        }
        w = image;
    } else if (kind == "LoadingBar") {
        LoadingBar* bar = LoadingBar::create();
        if (!bar) return nullptr;
        bar->setName(name);
        picture.clear();
        if (ctx.string("image", picture) && !picture.empty()) {
            bar->loadTexture(picture);
            pictureMissing("image", bar->getPicture() != nullptr);
        }
        // The percent is clamped rather than rejected, as the bar itself does.
        if (const cJSON* p = member(obj, "percent")) {
            double v;
            // The first clamp keeps the double within what a float can hold; the bar then narrows
            // it to 0..100. So 1e200 becomes 1e9 and ends as 100.
            if (finiteNumber(p, 1e300, v)) bar->setPercent(static_cast<float>(std::fmax(-1e9, std::fmin(v, 1e9))));
            else ctx.bad("percent", "a number");
        }
        static const char* const kDirections[] = {"left", "right", nullptr};
        int d = 0;
        if (ctx.choice("direction", kDirections, d))
            bar->setDirection(d == 0 ? LoadingBar::Direction::LEFT : LoadingBar::Direction::RIGHT);
        w = bar;
    } else {
        warn(ctx.where + " has the unknown kind \"" + kind + "\"; skipped with its children");
        return nullptr;
    }
    // Reached after a widget has been created, so skipped entries are not counted.
    ++m_uWidgets;

    // ---- the common members ------------------------------------------------
    Vec2 anchor;
    if (ctx.vec2("anchor", anchor, 1e3)) w->setAnchorPoint(anchor);

    // A child's fractions refer to its parent's size, which is already final here because children
    // are read last.
    const Size parentSize = parent ? parent->getContentSize() : m_visibleSize;
    bool fillVisible = false;
    // Read for the root alone; on a nested widget the member has no effect.
    if (!parent) ctx.boolean("fillVisible", fillVisible);
    Size size, percentSize;
    Vec2 percent;
    if (fillVisible) {
        ctx.size("size", size);  // the design-space size; only checked
        w->setContentSize(m_visibleSize);
    } else if (parent && ctx.size("percentSize", percentSize)) {
        w->setContentSize(Size(parentSize.width * percentSize.width, parentSize.height * percentSize.height));
    } else if (ctx.size("size", size)) {
        w->setContentSize(size);
    }

    Vec2 position;
    if (parent && ctx.vec2("percentPosition", percent)) {
        // Follows the parent's size, so it needs no docking.
        position = Vec2(parentSize.width * percent.x, parentSize.height * percent.y);
    } else {
        // Also the fallback when "percentPosition" is malformed. Without either, the widget sits
        // at the default position plus any docking.
        ctx.vec2("position", position);
        if (const cJSON* dock = member(obj, "dock")) {
            static const char* const kH[] = {"none", "left", "center", "right"};
            static const char* const kV[] = {"none", "bottom", "center", "top"};
            // -1 marks an unrecognised word, so "none" at index 0 remains a valid choice.
            int h = -1, v = -1;
            if (cJSON_IsArray(dock) && cJSON_GetArraySize(dock) == 2) {
                const cJSON* dh = cJSON_GetArrayItem(dock, 0);
                const cJSON* dv = cJSON_GetArrayItem(dock, 1);
                for (int i = 0; i < 4; ++i) {
                    if (cJSON_IsString(dh) && dh->valuestring && std::strcmp(dh->valuestring, kH[i]) == 0) h = i;
                    if (cJSON_IsString(dv) && dv->valuestring && std::strcmp(dv->valuestring, kV[i]) == 0) v = i;
                }
            }
            if (h < 0 || v < 0) {
                ctx.bad("dock", "[h, v] with h none/left/center/right and v none/bottom/center/top");
            } else if (dockChildren) {
                // Positions are authored in design space, so docking moves them by the space
                // gained. With a 640 x 960 design shown at 720 x 1280 the extras are 80 and 320:
                // centre adds 40 and 160, right and top add 80 and 320. A smaller visible area
                // gives negative shifts. Left, bottom and none stay put.
                const float extraW = m_visibleSize.width - m_designSize.width;
                const float extraH = m_visibleSize.height - m_designSize.height;
                if (h == 2) position.x += extraW / 2.f;
                if (h == 3) position.x += extraW;
                if (v == 2) position.y += extraH / 2.f;
                if (v == 3) position.y += extraH;
            }
        }
    }
    w->setPosition(position);

    if (const cJSON* scale = member(obj, "scale")) {
        double s[2];
        // A single number scales both axes; the pair is tried when the member is not a usable
        // number.
        if (finiteNumber(scale, 1e6, s[0])) {
            w->setScale(static_cast<float>(s[0]));
        } else if (numberArray(scale, 2, 1e6, s)) {
            w->setScale(static_cast<float>(s[0]), static_cast<float>(s[1]));
        } else {
            ctx.bad("scale", "a number or [sx, sy]");
        }
    }
    double rotation;
    if (ctx.number("rotation", rotation, -1e6, 1e6)) w->setRotation(static_cast<float>(rotation));
    bool visible = true;
    if (ctx.boolean("visible", visible)) w->setVisible(visible);
    int opacity;
    if (ctx.integer("opacity", opacity, 0, 255)) w->setOpacity(static_cast<uint8_t>(opacity));
    Color3B color;
    if (ctx.color3("color", color)) w->setColor(color);
    int z = 0;
    // A malformed value leaves z at 0, so the widget is still attached.
    ctx.integer("z", z, -1e9, 1e9);
    int tag;
    // These bounds are the full range of a 32-bit int, so the cast cannot overflow.
    if (ctx.integer("tag", tag, -2147483648.0, 2147483647.0)) w->setTag(tag);
    bool touch;
    if (ctx.boolean("touchEnabled", touch)) w->setTouchEnabled(touch);

    // The widget joins its parent before its own children are read, so the tree grows from the top
    // down. The root has nothing to join and just records its order.
    if (parent) parent->addChild(w, z);
    else w->setLocalZOrder(z);

    if (const cJSON* children = member(obj, "children")) {
        if (!cJSON_IsArray(children)) {
            ctx.bad("children", "an array of widgets");
        } else {
            int index = 0;
            // Follows the sibling links, since indexed access in cJSON walks the list from its
            // start each time. The index also advances past skipped entries, so the paths in
            // messages match positions in the file.
            for (const cJSON* child = children->child; child; child = child->next, ++index) {
                // The result is ignored on purpose: a built child has attached itself, and a null
                // one leaves its siblings unaffected.
                readWidget(child, w, depth + 1, fillVisible, path + ".children[" + std::to_string(index) + "]");
            }
        }
    }
    return w;
}

// The reader ends with this call, so the error and warnings remain in the log alone. Use a
// LayoutReader directly to inspect them.
Widget* loadLayout(const std::string& path) {
    LayoutReader reader;
    return reader.readFile(path);
}

}  // namespace ui
}  // namespace engine
