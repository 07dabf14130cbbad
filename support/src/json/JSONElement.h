#pragma once
// The support library's JSON value. Besides its kind, an element carries a
// number, a boolean and a text view filled when it is made, so readers ask
// for the view they want without checking the kind: a number sent as a string
// still reads as a number, and a missing or mistyped value reads as 0, false
// or empty text.

#include <map>
#include <string>
#include <vector>

struct cJSON;
class JSONElement;
cJSON* cJSON_CreateItemFromElement(const JSONElement& element);

class JSONElement {
public:
    enum {
        JSON_NULL = 0,
        JSON_OBJECT = 1,
        JSON_ARRAY = 2,
        JSON_STRING = 3,
        JSON_NUMBER = 4,
        JSON_BOOLEAN = 5,
    };

    using Array = std::vector<JSONElement>;
    using Object = std::map<std::string, JSONElement>;

    JSONElement();
    JSONElement(const char* text);
    JSONElement(const std::string& text);
    JSONElement(int value);
    JSONElement(double value);
    JSONElement(bool value);
    JSONElement(const Array& array);
    JSONElement(Array&& array);
    JSONElement(const Object& object);
    JSONElement(Object&& object);

    JSONElement(const JSONElement& other);
    JSONElement(JSONElement&& other) noexcept;
    JSONElement& operator=(const JSONElement& other);
    JSONElement& operator=(JSONElement&& other) noexcept;
    ~JSONElement();

    int type() const { return m_nType; }
    bool isNull() const { return m_nType == JSON_NULL; }
    bool isObject() const { return m_nType == JSON_OBJECT; }
    bool isArray() const { return m_nType == JSON_ARRAY; }
    bool isString() const { return m_nType == JSON_STRING; }
    bool isNumber() const { return m_nType == JSON_NUMBER; }
    bool isBoolean() const { return m_nType == JSON_BOOLEAN; }

    double getNumber() const { return m_dNumber; }
    // Truncated toward zero; saturates at the int range, NaN reads as 0.
    int getInteger() const;
    bool getBoolean() const { return m_bBoolean; }
    std::string getString() const { return m_sText; }
    Array getArray() const { return m_vArray; }
    Object getObject() const { return m_mObject; }

private:
    friend cJSON* cJSON_CreateItemFromElement(const JSONElement& element);

    double m_dNumber;
    bool m_bBoolean;
    std::string m_sText;
    Object m_mObject;
    Array m_vArray;
    int m_nType;
};

// Bridges between the model and cJSON.
JSONElement cJSON_CreateElementFromItem(const cJSON* item);
// A new cJSON item the caller deletes with cJSON_Delete.
cJSON* cJSON_CreateItemFromElement(const JSONElement& element);
