#pragma once
// Builds a widget tree from a layout file (docs/LAYOUT_FORMAT.md).
//
// A file that is not JSON, has the wrong "format", a version this reader does
// not know, or no usable root is rejected: nothing is built and getError()
// says why (also logged). Problems inside an accepted file (a widget without
// a name or kind, an unknown kind, a member of the wrong type, a missing
// picture) are logged and collected in getWarnings(); the affected widget
// (with its children) is skipped, or the member takes its default, and the
// rest of the tree loads.

#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace engine {
namespace ui {

class Widget;

class LayoutReader {
public:
    // Deeper widgets are reported and skipped.
    static constexpr int kMaxDepth = 64;
    static constexpr int kFormatVersion = 1;

    // Docking uses the Director's visible size unless one is set here.
    LayoutReader();
    void setVisibleSize(const Size& size) { m_visibleSize = size; }
    const Size& getVisibleSize() const { return m_visibleSize; }

    // The auto-released root, or null. The file is found through the search paths.
    Widget* readFile(const std::string& path);
    // `sourceName` only labels the messages.
    Widget* readString(const std::string& json, const std::string& sourceName = "(text)");

    const std::string& getError() const { return m_sError; }
    const std::vector<std::string>& getWarnings() const { return m_vWarnings; }
    std::size_t getWidgetCount() const { return m_uWidgets; }

private:
    struct Context;
    Widget* readWidget(const void* json, Widget* parent, int depth, bool dockChildren, const std::string& path);
    void warn(const std::string& message);
    bool fail(const std::string& message);

    Size m_visibleSize;
    Size m_designSize{640.f, 960.f};
    std::string m_sSource;
    std::string m_sError;
    std::vector<std::string> m_vWarnings;
    std::size_t m_uWidgets = 0;
};

// The usual entry: an auto-released root widget, or null (reason logged).
Widget* loadLayout(const std::string& path);

}  // namespace ui
}  // namespace engine
