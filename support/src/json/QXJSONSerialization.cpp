#include "support/src/json/QXJSONSerialization.h"

#include <cjson/cJSON.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kErrorBufferSize = 128;

void fillError(char** error, const char* from) {
    if (!error) return;
    char* buffer = static_cast<char*>(std::calloc(kErrorBufferSize, 1));
    if (!buffer) {
        *error = nullptr;
        return;
    }
    if (from) std::strncpy(buffer, from, kErrorBufferSize - 1);
    *error = buffer;
}

}  // namespace

JSONElement QXJSONSerialization::elementWithData(const std::string& text, char** error) {
    // cJSON_ParseWithOpts reports where parsing stopped through its own
    // out-argument, so no global error pointer is shared between threads.
    // Its nesting limit (1000) keeps deep documents from exhausting the stack.
    const char* end = nullptr;
    cJSON* root = cJSON_ParseWithOpts(text.c_str(), &end, 0);
    if (!root) {
        fillError(error, end ? end : text.c_str());
        return JSONElement();
    }
    // The element takes over the strings cJSON decoded; the rest goes.
    JSONElement element = JSONElement::fromItem<true>(root);
    cJSON_Delete(root);
    return element;
}

JSONElement::Array QXJSONSerialization::arrayWithData(const std::string& text, char** error) {
    return elementWithData(text, error).takeArray();
}

JSONElement::Object QXJSONSerialization::objectWithData(const std::string& text, char** error) {
    return elementWithData(text, error).takeObject();
}

namespace {

// Writes what cJSON's formatted printer writes for the same tree, straight
// from the element: objects open with a line break, each member on its own
// line indented by tabs with a tab after the colon; arrays stay on one line
// with ", " between items; numbers in the shortest of 15 or 17 significant
// digits that reads back as the same value (within cJSON's tolerance), NaN
// and infinities as null; strings with cJSON's escapes.
class Printer {
public:
    explicit Printer(std::string& out) : m_out(out) {
        const struct lconv* locale = std::localeconv();
        m_cDecimalPoint = locale && locale->decimal_point && locale->decimal_point[0] ? locale->decimal_point[0] : '.';
    }

    void value(const JSONElement& e) {
        switch (e.type()) {
            case JSONElement::JSON_STRING:
                text(e.stringView());
                break;
            case JSONElement::JSON_NUMBER:
                number(e.getNumber());
                break;
            case JSONElement::JSON_BOOLEAN:
                m_out += e.getBoolean() ? "true" : "false";
                break;
            case JSONElement::JSON_ARRAY: {
                ++m_nDepth;
                m_out += '[';
                bool first = true;
                for (const JSONElement& item : e.arrayItems()) {
                    if (!first) m_out += ", ";
                    first = false;
                    value(item);
                }
                m_out += ']';
                --m_nDepth;
                break;
            }
            case JSONElement::JSON_OBJECT: {
                ++m_nDepth;
                m_out += "{\n";
                const JSONElement::Members& members = e.objectMembers();
                for (std::size_t i = 0; i < members.size(); ++i) {
                    m_out.append(m_nDepth, '\t');
                    text(members[i].key());
                    m_out += ":\t";
                    value(members[i].value());
                    if (i + 1 < members.size()) m_out += ',';
                    m_out += '\n';
                }
                m_out.append(m_nDepth - 1, '\t');
                m_out += '}';
                --m_nDepth;
                break;
            }
            default:
                m_out += "null";
                break;
        }
    }

private:
    static bool closeEnough(double a, double b) {
        const double largest = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
        return std::fabs(a - b) <= largest * DBL_EPSILON;
    }

    void number(double d) {
        if (std::isnan(d) || std::isinf(d)) {
            m_out += "null";
            return;
        }
        char buffer[32];
        int length = std::snprintf(buffer, sizeof buffer, "%1.15g", d);
        double back = 0;
        if (std::sscanf(buffer, "%lg", &back) != 1 || !closeEnough(back, d))
            length = std::snprintf(buffer, sizeof buffer, "%1.17g", d);
        if (length <= 0 || length >= static_cast<int>(sizeof buffer)) {
            m_out += "null";
            return;
        }
        if (m_cDecimalPoint != '.')
            for (int i = 0; i < length; ++i)
                if (buffer[i] == m_cDecimalPoint) buffer[i] = '.';
        m_out.append(buffer, static_cast<std::size_t>(length));
    }

    // The text up to its first zero byte, as a C string reaches.
    void text(std::string_view bytes) {
        m_out += '"';
        std::size_t plain = 0;  // start of the run copied as is
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c >= 32 && c != '"' && c != '\\') continue;
            if (c == 0) {
                bytes = bytes.substr(0, i);
                break;
            }
            m_out.append(bytes.data() + plain, i - plain);
            plain = i + 1;
            switch (c) {
                case '"': m_out += "\\\""; break;
                case '\\': m_out += "\\\\"; break;
                case '\b': m_out += "\\b"; break;
                case '\f': m_out += "\\f"; break;
                case '\n': m_out += "\\n"; break;
                case '\r': m_out += "\\r"; break;
                case '\t': m_out += "\\t"; break;
                default: {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    m_out += escape;
                    break;
                }
            }
        }
        m_out.append(bytes.data() + plain, bytes.size() - plain);
        m_out += '"';
    }

    std::string& m_out;
    std::size_t m_nDepth = 0;
    char m_cDecimalPoint = '.';
};

}  // namespace

std::string QXJSONSerialization::dataWithJSONElement(const JSONElement& element, char** /*error*/) {
    std::string text;
    Printer(text).value(element);
    return text;
}

std::string QXJSONSerialization::dataWithJSONArray(const JSONElement::Array& array, char** error) {
    return dataWithJSONElement(JSONElement(array), error);
}

std::string QXJSONSerialization::dataWithJSONObject(const JSONElement::Object& object, char** error) {
    return dataWithJSONElement(JSONElement(object), error);
}
