#pragma once
// JSON text <-> JSONElement, using cJSON for the text itself.

#include <string>

#include "support/src/json/JSONElement.h"

class QXJSONSerialization {
public:
    // Parses text; unparsable (or nested deeper than cJSON's limit of 1000)
    // gives a JSON_NULL element. When error is not null and parsing fails it
    // receives a new 128-byte buffer (free() it) with at most 127 bytes of the
    // input from where parsing stopped.
    static JSONElement elementWithData(const std::string& text, char** error = nullptr);
    static JSONElement::Array arrayWithData(const std::string& text, char** error = nullptr);
    static JSONElement::Object objectWithData(const std::string& text, char** error = nullptr);

    // cJSON's formatted printer; objects list their keys sorted bytewise.
    static std::string dataWithJSONElement(const JSONElement& element, char** error = nullptr);
    static std::string dataWithJSONArray(const JSONElement::Array& array, char** error = nullptr);
    static std::string dataWithJSONObject(const JSONElement::Object& object, char** error = nullptr);
};
