#pragma once
// The support library's JSON value. Besides its kind, an element offers a
// number, a boolean and a text view, so readers ask for the view they want
// without checking the kind: a number sent as a string still reads as a
// number, and a missing or mistyped value reads as 0, false or empty text.
//
// Copies are deep; moves take over the containers (the moved-from element
// keeps its kind with empty containers and text).
//
// Storage is compact (32 bytes): an element holds its number, or its text
// when it is a string, or its list or its members; the views
// of other kinds (a number's text, a string's number) are worked out when
// asked for. Parsing takes over the strings cJSON decoded instead of copying.
// Members are kept sorted by key (bytewise, the later of two equal keys
// winning), which is the order getObject's map and the printer use.
//
// getArray / getObject / getString answer copies. Readers that only look use
// the const access instead: arrayItems(), objectMembers(), member(key),
// find(key) and stringView(), which copy nothing.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct cJSON;
class JSONElement;

namespace qx_json_detail {
// Storage of the model's lists: blocks of 64 KB and more are mapped pages of
// their own. Freeing such a block through the C heap merges every small free
// chunk the heap holds (all of a parsed tree's freed nodes), which made
// dropping a large document cost more than parsing it.
void* allocateBlock(std::size_t bytes);
void freeBlock(void* block, std::size_t bytes) noexcept;
template <typename T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <typename U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { freeBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const BlockAllocator<U>&) const noexcept { return true; }
    template <typename U>
    bool operator!=(const BlockAllocator<U>&) const noexcept { return false; }
};
}  // namespace qx_json_detail
class QXJSONSerialization;
cJSON* cJSON_CreateItemFromElement(const JSONElement& element);
JSONElement cJSON_CreateElementFromItem(const cJSON* item);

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
    class Member;
    // What the const access answers: the stored lists themselves.
    using Items = std::vector<JSONElement, qx_json_detail::BlockAllocator<JSONElement>>;
    using Members = std::vector<Member, qx_json_detail::BlockAllocator<Member>>;

    JSONElement() noexcept : m_dNumber(0), m_nType(JSON_NULL), m_bFromInteger(false), m_bInlineText(false) {}
    JSONElement(const char* text);
    JSONElement(const std::string& text);
    JSONElement(std::string&& text);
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

    // A string's number is its leading decimal integer, as atoi reads it.
    double getNumber() const {
        if (m_nType == JSON_NUMBER || m_nType == JSON_BOOLEAN) return m_dNumber;
        return m_nType == JSON_STRING ? stringNumber() : 0;
    }
    // Truncated toward zero; saturates at the int range, NaN reads as 0.
    int getInteger() const;
    bool getBoolean() const;
    std::string getString() const;
    Array getArray() const;
    Object getObject() const;

    // ---- const access, nothing copied ----------------------------------------
    // The elements of an array (empty for other kinds).
    const Items& arrayItems() const { return m_nType == JSON_ARRAY ? m_items : emptyItems(); }
    // The members of an object in key order (empty for other kinds).
    const Members& objectMembers() const { return m_nType == JSON_OBJECT ? m_members : emptyMembers(); }
    // The member under key, or null when there is none (or this is no object).
    const JSONElement* find(std::string_view key) const;
    // The member under key, or a null element, as the map's lookup reads.
    const JSONElement& member(std::string_view key) const;
    // A string's own text (empty for other kinds; getString gives every
    // kind's text view).
    std::string_view stringView() const {
        if (m_nType != JSON_STRING) return std::string_view();
        if (m_bInlineText) return std::string_view(m_inline.bytes, m_inline.length);
        return m_text.bytes ? std::string_view(m_text.bytes, m_text.length) : std::string_view();
    }

private:
    friend cJSON* cJSON_CreateItemFromElement(const JSONElement& element);
    friend JSONElement cJSON_CreateElementFromItem(const cJSON* item);
    friend class QXJSONSerialization;
    friend class Member;

    // Converts a cJSON tree; with adopt, the tree's strings and keys are
    // taken over (the tree must be deleted next).
    template <bool adopt, typename Item>
    static JSONElement fromItem(Item* item);
    // The list or the members, taken out of an element about to go.
    Array takeArray();
    Object takeObject();
    static const Items& emptyItems();
    static const Members& emptyMembers();
    double stringNumber() const;
    void release() noexcept;
    void copyFrom(const JSONElement& other);
    void takeFrom(JSONElement& other) noexcept;
    void setText(const char* bytes, std::size_t length);
    const char* textOrEmpty() const { return m_bInlineText ? m_inline.bytes : m_text.bytes ? m_text.bytes : ""; }

    struct Text {
        char* bytes;         // zero-terminated, owned (cJSON's allocator); null: empty
        std::size_t length;
    };
    static constexpr std::size_t kInlineText = 22;  // short texts made or copied live in the element itself
    struct InlineText {
        char bytes[kInlineText + 1];  // zero-terminated
        unsigned char length;
    };
    union {
        double m_dNumber;    // numbers and booleans
        Text m_text;         // strings
        InlineText m_inline; // strings of up to kInlineText bytes
        Items m_items;       // arrays
        Members m_members;   // objects, sorted by key
    };
    unsigned char m_nType;
    bool m_bFromInteger;     // a number made from an int: its text is the decimal integer
    bool m_bInlineText;      // a string held in m_inline
};

class JSONElement::Member {
public:
    Member(std::string_view key, JSONElement value);
    Member(const Member& other);
    Member(Member&& other) noexcept;
    Member& operator=(const Member& other);
    Member& operator=(Member&& other) noexcept;
    ~Member();

    std::string_view key() const { return std::string_view(m_pKey ? m_pKey : "", m_uKeyLength); }
    const JSONElement& value() const { return m_value; }

private:
    friend class JSONElement;
    Member() = default;
    char* m_pKey = nullptr;  // zero-terminated, owned (cJSON's allocator)
    std::size_t m_uKeyLength = 0;
    JSONElement m_value;
};

// Bridges between the model and cJSON.
JSONElement cJSON_CreateElementFromItem(const cJSON* item);
// A new cJSON item the caller deletes with cJSON_Delete.
cJSON* cJSON_CreateItemFromElement(const JSONElement& element);
