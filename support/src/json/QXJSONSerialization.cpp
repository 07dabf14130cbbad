#include "support/src/json/QXJSONSerialization.h"

#include <cjson/cJSON.h>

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
    JSONElement element = cJSON_CreateElementFromItem(root);
    cJSON_Delete(root);
    return element;
}

JSONElement::Array QXJSONSerialization::arrayWithData(const std::string& text, char** error) {
    return elementWithData(text, error).getArray();
}

JSONElement::Object QXJSONSerialization::objectWithData(const std::string& text, char** error) {
    return elementWithData(text, error).getObject();
}

std::string QXJSONSerialization::dataWithJSONElement(const JSONElement& element, char** /*error*/) {
    cJSON* item = cJSON_CreateItemFromElement(element);
    if (!item) return std::string();
    char* printed = cJSON_Print(item);
    std::string text = printed ? printed : "";
    if (printed) cJSON_free(printed);
    cJSON_Delete(item);
    return text;
}

std::string QXJSONSerialization::dataWithJSONArray(const JSONElement::Array& array, char** error) {
    return dataWithJSONElement(JSONElement(array), error);
}

std::string QXJSONSerialization::dataWithJSONObject(const JSONElement::Object& object, char** error) {
    return dataWithJSONElement(JSONElement(object), error);
}
