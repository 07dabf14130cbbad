#include "support/src/json/JSONElement.h"

#include <cjson/cJSON.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <charconv>

namespace {

// The leading decimal integer as atoi reads it, but clamped to the int range
// instead of overflowing.
int leadingInteger(const std::string& text) {
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// What a default-formatted output stream writes (general notation, 6
// significant digits), without the stream's cost and independent of the
// process's locale.
std::string streamText(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

}  // namespace

JSONElement::JSONElement() : m_dNumber(0), m_bBoolean(false), m_nType(JSON_NULL) {}

JSONElement::JSONElement(const char* text) : JSONElement(std::string(text ? text : "")) {}

JSONElement::JSONElement(const std::string& text)
    : m_dNumber(0), m_bBoolean(false), m_sText(text), m_nType(JSON_STRING) {
    int n = leadingInteger(text);
    m_dNumber = n;
    m_bBoolean = n != 0;
}

JSONElement::JSONElement(int value)
    : m_dNumber(value), m_bBoolean(value != 0), m_sText(std::to_string(value)), m_nType(JSON_NUMBER) {}

JSONElement::JSONElement(double value)
    : m_dNumber(value), m_bBoolean(value > 0), m_sText(streamText(value)), m_nType(JSON_NUMBER) {}

JSONElement::JSONElement(bool value)
    : m_dNumber(value ? 1.0 : 0.0), m_bBoolean(value), m_sText(value ? "1" : "0"), m_nType(JSON_BOOLEAN) {}

JSONElement::JSONElement(const Array& array)
    : m_dNumber(0), m_bBoolean(false), m_vArray(array), m_nType(JSON_ARRAY) {}

JSONElement::JSONElement(Array&& array)
    : m_dNumber(0), m_bBoolean(false), m_vArray(std::move(array)), m_nType(JSON_ARRAY) {}

JSONElement::JSONElement(Object&& object)
    : m_dNumber(0), m_bBoolean(false), m_mObject(std::move(object)), m_nType(JSON_OBJECT) {}

JSONElement::JSONElement(const Object& object)
    : m_dNumber(0), m_bBoolean(false), m_mObject(object), m_nType(JSON_OBJECT) {}

JSONElement::JSONElement(const JSONElement& other) = default;

JSONElement::JSONElement(JSONElement&& other) noexcept
    : m_dNumber(other.m_dNumber),
      m_bBoolean(other.m_bBoolean),
      m_sText(std::move(other.m_sText)),
      m_mObject(std::move(other.m_mObject)),
      m_vArray(std::move(other.m_vArray)),
      m_nType(other.m_nType) {}

JSONElement& JSONElement::operator=(const JSONElement& other) = default;

JSONElement& JSONElement::operator=(JSONElement&& other) noexcept {
    if (this != &other) {
        m_dNumber = other.m_dNumber;
        m_bBoolean = other.m_bBoolean;
        m_sText = std::move(other.m_sText);
        m_mObject = std::move(other.m_mObject);
        m_vArray = std::move(other.m_vArray);
        m_nType = other.m_nType;
    }
    return *this;
}

JSONElement::~JSONElement() = default;

int JSONElement::getInteger() const {
    if (std::isnan(m_dNumber)) return 0;
    if (m_dNumber >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (m_dNumber <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(m_dNumber);
}

JSONElement cJSON_CreateElementFromItem(const cJSON* item) {
    if (!item) return JSONElement();
    if (cJSON_IsBool(item)) return JSONElement(cJSON_IsTrue(item) != 0);
    if (cJSON_IsNumber(item)) return JSONElement(item->valuedouble);
    if (cJSON_IsString(item)) return JSONElement(std::string(item->valuestring ? item->valuestring : ""));
    if (cJSON_IsArray(item)) {
        JSONElement::Array array;
        array.reserve(static_cast<size_t>(cJSON_GetArraySize(item)));
        for (const cJSON* child = item->child; child; child = child->next)
            array.push_back(cJSON_CreateElementFromItem(child));
        return JSONElement(std::move(array));
    }
    if (cJSON_IsObject(item)) {
        JSONElement::Object object;
        for (const cJSON* child = item->child; child; child = child->next) {
            // A repeated key: the later value wins.
            object[child->string ? child->string : ""] = cJSON_CreateElementFromItem(child);
        }
        return JSONElement(std::move(object));
    }
    return JSONElement();
}

cJSON* cJSON_CreateItemFromElement(const JSONElement& element) {
    switch (element.type()) {
        case JSONElement::JSON_STRING:
            return cJSON_CreateString(element.m_sText.c_str());
        case JSONElement::JSON_NUMBER:
            return cJSON_CreateNumber(element.getNumber());
        case JSONElement::JSON_BOOLEAN:
            return cJSON_CreateBool(element.getBoolean());
        case JSONElement::JSON_ARRAY: {
            cJSON* array = cJSON_CreateArray();
            for (const JSONElement& child : element.m_vArray)
                cJSON_AddItemToArray(array, cJSON_CreateItemFromElement(child));
            return array;
        }
        case JSONElement::JSON_OBJECT: {
            cJSON* object = cJSON_CreateObject();
            for (const auto& member : element.m_mObject)
                cJSON_AddItemToObject(object, member.first.c_str(), cJSON_CreateItemFromElement(member.second));
            return object;
        }
        default:
            return cJSON_CreateNull();
    }
}
