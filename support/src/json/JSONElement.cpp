/*
 * Implements a JSON value as a tagged union: the kind says which union slot is alive, and
 * constructing, copying, moving and releasing must change both together. Text and keys live in
 * cJSON's allocator so that strings from a parsed tree can be adopted and later freed with
 * cJSON_free. The fromItem template builds elements from a cJSON tree by recursion, either copying
 * strings or taking them over while dismantling the tree. Object members end up sorted and unique,
 * which the binary search in find depends on. Views of another kind, such as a string's number,
 * are computed on request.
 */
#include "support/src/json/JSONElement.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <iterator>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <utility>

namespace {

// The leading decimal integer as atoi reads it (spaces, a sign, digits), but
// clamped to the int range instead of overflowing.
int leadingInteger(std::string_view text) {
    // Text without a leading number gives 0; " -12abc" gives -12.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The limit is one above INT_MAX so that "-2147483648" is read in full and negated to
        // exactly INT_MIN. Stopping here also keeps value far from overflowing long long, however
        // many digits follow.
        if (value > static_cast<long long>(INT_MAX) + 1) break;  // saturated either way
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// What a default-formatted output stream writes (general notation, 6
// significant digits), without the stream's cost and independent of the
// process's locale.
std::string streamText(double value) {
    // Infinities and NaN are spelled out here, sign included, so to_chars handles finite values
    // alone.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[32];
    // Six significant digits drop trailing zeros and switch to an exponent for large values: 3.0
    // gives "3", 1234567.0 gives "1.23457e+06". The longest such text is well below 32 bytes, so
    // the result needs no error check.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// Bytewise, as std::string compares.
bool keyLess(const JSONElement::Member& a, const JSONElement::Member& b) { return a.key() < b.key(); }

// Sorted by key; of equal keys the last one stays (a later value replaces an
// earlier one).
void sortUnique(JSONElement::Members& members) {
    bool sorted = true;
    // The comparison is strict, so equal neighbours also count as unsorted and reach the duplicate
    // removal below.
    for (std::size_t i = 1; i < members.size() && sorted; ++i) sorted = members[i - 1].key() < members[i].key();
    if (sorted) return;
    if (members.size() <= 32) {
        // Insertion sort: stable, and no scratch buffer for the small objects
        // documents are made of.
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (!keyLess(members[i], members[i - 1])) continue;
            JSONElement::Member moving = std::move(members[i]);
            std::size_t j = i;
            // Strictly-less keeps equal keys in their incoming order, which the duplicate removal
            // relies on to find the latest value at the end of each run.
            for (; j > 0 && keyLess(moving, members[j - 1]); --j) members[j] = std::move(members[j - 1]);
            members[j] = std::move(moving);
        }
    } else {
        std::stable_sort(members.begin(), members.end(), keyLess);
    }
    // Compacts in place: out is the next slot to keep. Keys a, a, b skip index 0, move index 1 to
    // slot 0 and index 2 to slot 1, then the leftover tail is erased.
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i].key() == members[i + 1].key()) continue;  // a later one follows
        if (out != i) members[out] = std::move(members[i]);
        ++out;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(out), members.end());
}


// A zero-terminated copy from cJSON's allocator, so parsed and made texts are
// freed alike.
char* copyBytes(const char* bytes, std::size_t length) {
    // The extra byte holds the terminator, so even an empty text gets a real block. A zero length
    // skips memcpy because bytes may then be null, as in a default string_view.
    auto* copy = static_cast<char*>(cJSON_malloc(length + 1));
    if (!copy) throw std::bad_alloc();
    if (length) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace

namespace qx_json_detail {
namespace {
// Allocation and release both choose their path by this size, so they must keep using the same
// limit. With 32-byte elements, a list with capacity for 2048 takes 65536 bytes and gets mapped
// pages.
constexpr std::size_t kOwnPagesFrom = 64 * 1024;
}
void* allocateBlock(std::size_t bytes) {
    if (bytes < kOwnPagesFrom) return ::operator new(bytes);
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not null; it becomes bad_alloc, which is what containers
    // expect from an allocator.
    if (block == MAP_FAILED) throw std::bad_alloc();
    return block;
}
// bytes must be the size given to allocateBlock: it decides between operator delete and munmap,
// and munmap needs it as the length.
void freeBlock(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kOwnPagesFrom)
        ::operator delete(block);
    else
        ::munmap(block, bytes);
}
}  // namespace qx_json_detail

// ---- members -------------------------------------------------------------------

JSONElement::Member::Member(std::string_view key, JSONElement value)
    : m_pKey(copyBytes(key.data(), key.size())), m_uKeyLength(key.size()), m_value(std::move(value)) {}

JSONElement::Member::Member(const Member& other)
    : m_pKey(other.m_pKey ? copyBytes(other.m_pKey, other.m_uKeyLength) : nullptr),
      m_uKeyLength(other.m_uKeyLength),
      m_value(other.m_value) {}

// Being noexcept lets a growing vector move members instead of deep-copying them. The key pointer
// changes owner, so the source must forget it or both destructors would free it.
JSONElement::Member::Member(Member&& other) noexcept
    : m_pKey(other.m_pKey), m_uKeyLength(other.m_uKeyLength), m_value(std::move(other.m_value)) {
    other.m_pKey = nullptr;
    other.m_uKeyLength = 0;
}

JSONElement::Member& JSONElement::Member::operator=(const Member& other) {
    // The copy is completed before anything here changes, so a failed allocation leaves this
    // member as it was.
    if (this != &other) *this = Member(other);
    return *this;
}

JSONElement::Member& JSONElement::Member::operator=(Member&& other) noexcept {
    if (this != &other) {
        if (m_pKey) cJSON_free(m_pKey);
        m_pKey = other.m_pKey;
        m_uKeyLength = other.m_uKeyLength;
        other.m_pKey = nullptr;
        other.m_uKeyLength = 0;
        m_value = std::move(other.m_value);
    }
    return *this;
}

JSONElement::Member::~Member() {
    if (m_pKey) cJSON_free(m_pKey);
}

// ---- elements ------------------------------------------------------------------

JSONElement::JSONElement(const char* text) : JSONElement() {
    // A null pointer makes an empty string element, not a JSON null.
    m_nType = JSON_STRING;
    if (text)
        setText(text, std::strlen(text));
    else
        setText("", 0);
}

JSONElement::JSONElement(const std::string& text) : JSONElement() {
    m_nType = JSON_STRING;
    setText(text.data(), text.size());
}

// The text is copied even from an rvalue: a std::string's buffer cannot be handed over to an
// element that frees its text with cJSON_free.
JSONElement::JSONElement(std::string&& text) : JSONElement(static_cast<const std::string&>(text)) {}

JSONElement::JSONElement(int value) : JSONElement() {
    m_nType = JSON_NUMBER;
    m_dNumber = value;
    // Remembered because it changes the other views: getString prints the plain integer and
    // getBoolean accepts negative values.
    m_bFromInteger = true;
}

JSONElement::JSONElement(double value) : JSONElement() {
    m_nType = JSON_NUMBER;
    m_dNumber = value;
}

JSONElement::JSONElement(bool value) : JSONElement() {
    m_nType = JSON_BOOLEAN;
    // Stored in the number slot, so getNumber can return it as 1 or 0 without a conversion.
    m_dNumber = value ? 1.0 : 0.0;
}

JSONElement::JSONElement(const Array& array) : m_nType(JSON_NULL), m_bFromInteger(false), m_bInlineText(false) {
    // The union's list has no automatic construction, so placement new starts its lifetime; the
    // kind is set once the list exists.
    new (&m_items) Items(array.begin(), array.end());
    m_nType = JSON_ARRAY;
}

JSONElement::JSONElement(Array&& array) : m_nType(JSON_NULL), m_bFromInteger(false), m_bInlineText(false) {
    // Array and Items use different allocators, so the block cannot be taken over; the elements
    // are moved one by one into a new one.
    new (&m_items) Items(std::make_move_iterator(array.begin()), std::make_move_iterator(array.end()));
    m_nType = JSON_ARRAY;
    array.clear();
}

JSONElement::JSONElement(const Object& object) : m_nType(JSON_NULL), m_bFromInteger(false), m_bInlineText(false) {
    new (&m_members) Members();
    m_nType = JSON_OBJECT;
    m_members.reserve(object.size());
    for (const auto& entry : object) m_members.emplace_back(entry.first, entry.second);  // a map is sorted already
}

JSONElement::JSONElement(Object&& object) : m_nType(JSON_NULL), m_bFromInteger(false), m_bInlineText(false) {
    new (&m_members) Members();
    m_nType = JSON_OBJECT;
    m_members.reserve(object.size());
    // Map keys are const and have to be copied; the values are moved. Map order is the bytewise
    // order find needs, and its keys are unique, so no sorting follows.
    for (auto& entry : object) m_members.emplace_back(entry.first, std::move(entry.second));
    object.clear();
}

// Overwrites the union without freeing what it held and leaves the kind to the caller, so it
// belongs on an element that owns nothing. 22 bytes still fit inline with the terminator; 23 go to
// the heap.
void JSONElement::setText(const char* bytes, std::size_t length) {
    if (length <= kInlineText) {
        if (length) std::memcpy(m_inline.bytes, bytes, length);
        m_inline.bytes[length] = '\0';
        m_inline.length = static_cast<unsigned char>(length);
        m_bInlineText = true;
        return;
    }
    m_text.bytes = copyBytes(bytes, length);
    m_text.length = length;
    m_bInlineText = false;
}

// Only on an element holding nothing (a number slot).
void JSONElement::copyFrom(const JSONElement& other) {
    m_bFromInteger = other.m_bFromInteger;
    switch (other.m_nType) {
        case JSON_STRING:
            m_text = Text{nullptr, 0};
            m_bInlineText = false;
            m_nType = JSON_STRING;
            // A string emptied by a move has neither inline text nor a pointer, and its copy stays
            // that way without allocating. Otherwise setText chooses the storage anew, so a short
            // text adopted from cJSON becomes inline in the copy.
            if (other.m_bInlineText || other.m_text.bytes) {
                const std::string_view text = other.stringView();
                setText(text.data(), text.size());
            }
            break;
        case JSON_ARRAY:
            new (&m_items) Items(other.m_items);
            m_nType = JSON_ARRAY;
            break;
        case JSON_OBJECT:
            new (&m_members) Members(other.m_members);
            m_nType = JSON_OBJECT;
            break;
        default:
            m_dNumber = other.m_dNumber;
            m_nType = other.m_nType;
            break;
    }
}

// Only on an element holding nothing; other keeps its kind, emptied.
void JSONElement::takeFrom(JSONElement& other) noexcept {
    m_bFromInteger = other.m_bFromInteger;
    m_nType = other.m_nType;
    switch (other.m_nType) {
        case JSON_STRING:
            m_bInlineText = other.m_bInlineText;
            if (m_bInlineText)
                m_inline = other.m_inline;
            else
                m_text = other.m_text;
            // Ownership of a heap text has passed on; clearing the pointer keeps the source's
            // release from freeing it too.
            other.m_text = Text{nullptr, 0};
            other.m_bInlineText = false;
            break;
        case JSON_ARRAY:
            new (&m_items) Items(std::move(other.m_items));
            // The source keeps its kind, so its list stays a live object that its own release will
            // still destroy.
            other.m_items.clear();
            break;
        case JSON_OBJECT:
            new (&m_members) Members(std::move(other.m_members));
            other.m_members.clear();
            break;
        default:
            m_dNumber = other.m_dNumber;
            break;
    }
}

// Ends the lifetime of whichever union slot the kind names. Resetting to a null element afterwards
// makes a second call harmless and gives copyFrom and takeFrom the empty state they require.
void JSONElement::release() noexcept {
    switch (m_nType) {
        case JSON_STRING:
            if (!m_bInlineText && m_text.bytes) cJSON_free(m_text.bytes);
            m_bInlineText = false;
            break;
        case JSON_ARRAY:
            m_items.~Items();
            break;
        case JSON_OBJECT:
            m_members.~Members();
            break;
        default:
            break;
    }
    m_dNumber = 0;
    m_nType = JSON_NULL;
}

JSONElement::JSONElement(const JSONElement& other) : m_dNumber(0), m_nType(JSON_NULL), m_bFromInteger(false), m_bInlineText(false) {
    copyFrom(other);
}

JSONElement::JSONElement(JSONElement&& other) noexcept : m_dNumber(0), m_nType(JSON_NULL), m_bFromInteger(false), m_bInlineText(false) {
    takeFrom(other);
}

JSONElement& JSONElement::operator=(const JSONElement& other) {
    if (this != &other) {
        // Copying first also means that a failed allocation leaves this element unchanged.
        JSONElement copy(other);  // other may live inside this element
        *this = std::move(copy);
    }
    return *this;
}

JSONElement& JSONElement::operator=(JSONElement&& other) noexcept {
    if (this != &other) {
        JSONElement old(std::move(*this));  // released last: other may live inside it
        // Moving out left this element with its old kind and an emptied container, which still has
        // to be destroyed before takeFrom builds over the same storage.
        release();
        takeFrom(other);
    }
    return *this;
}

JSONElement::~JSONElement() { release(); }

const JSONElement::Items& JSONElement::emptyItems() {
    // A single static list, so arrayItems can return a reference that stays valid for elements of
    // other kinds.
    static const Items empty;
    return empty;
}

const JSONElement::Members& JSONElement::emptyMembers() {
    static const Members empty;
    return empty;
}

// Fractions and exponents are not read: "3.75" gives 3 and "1e3" gives 1.
double JSONElement::stringNumber() const { return leadingInteger(stringView()); }

int JSONElement::getInteger() const {
    if (m_nType == JSON_STRING) return leadingInteger(stringView());
    const double n = getNumber();
    // NaN would fail both range checks below and reach the cast. Converting NaN or an out-of-range
    // double to int is undefined, so all of these cases are settled first.
    if (std::isnan(n)) return 0;
    if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (n <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(n);
}

bool JSONElement::getBoolean() const {
    switch (m_nType) {
        case JSON_NUMBER:
            // The two number forms differ below zero: an element made from the int -1 is true, one
            // made from -1.0 is false. Numbers converted from cJSON are doubles and follow the
            // second rule.
            return m_bFromInteger ? m_dNumber != 0 : m_dNumber > 0;
        case JSON_BOOLEAN:
            return m_dNumber != 0;
        case JSON_STRING:
            return leadingInteger(stringView()) != 0;
        default:
            return false;
    }
}

std::string JSONElement::getString() const {
    switch (m_nType) {
        case JSON_STRING:
            return std::string(stringView());
        case JSON_NUMBER:
            // The cast loses nothing, since the value came from an int. The flag shows in the
            // text: the int 1000000 gives "1000000", the double 1000000.0 gives "1e+06".
            return m_bFromInteger ? std::to_string(static_cast<int>(m_dNumber)) : streamText(m_dNumber);
        case JSON_BOOLEAN:
            return m_dNumber != 0 ? "1" : "0";
        default:
            return std::string();
    }
}

JSONElement::Array JSONElement::getArray() const {
    const Items& items = arrayItems();
    return Array(items.begin(), items.end());
}

JSONElement::Object JSONElement::getObject() const {
    Object object;
    // Members are already in map order, so the end is the right hint each time and no insertion
    // has to search the tree.
    for (const Member& m : objectMembers()) object.emplace_hint(object.end(), std::string(m.key()), m.m_value);
    return object;
}

JSONElement::Array JSONElement::takeArray() {
    if (m_nType != JSON_ARRAY) return Array();
    // The children are moved out but the list keeps its length, now full of emptied elements, so
    // the element should not be read as data afterwards.
    return Array(std::make_move_iterator(m_items.begin()), std::make_move_iterator(m_items.end()));
}

JSONElement::Object JSONElement::takeObject() {
    Object object;
    if (m_nType != JSON_OBJECT) return object;
    for (Member& m : m_members) object.emplace_hint(object.end(), std::string(m.key()), std::move(m.m_value));
    return object;
}

const JSONElement* JSONElement::find(std::string_view key) const {
    const Members& list = objectMembers();
    // Binary search, valid because members are sorted by the same bytewise comparison. Other kinds
    // search the empty list and get null.
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const Member& m, std::string_view k) { return m.key() < k; });
    return it != list.end() && it->key() == key ? &it->m_value : nullptr;
}

const JSONElement& JSONElement::member(std::string_view key) const {
    // Shared by all failed lookups. A stored JSON null looks the same through this method; find
    // tells the two apart.
    static const JSONElement none;
    const JSONElement* found = find(key);
    return found ? *found : none;
}

namespace {
// The child after `child`. When adopting, the converted child (whose texts
// are ours now and whose own children are gone) is freed on the way, so the
// tree is taken apart in the same walk that reads it; the parent's list stays
// whole (it starts at the next child) should anything fail half way.
template <bool adopt, typename Parent>
cJSON* next(Parent* parent, cJSON* child) {
    cJSON* following = child->next;
    if constexpr (adopt) {
        parent->child = following;
        if (following) following->prev = nullptr;
        // cJSON_Delete also frees the siblings reachable through next, so the child is cut loose
        // first; otherwise the unread rest of the list would go with it.
        child->next = child->prev = nullptr;
        cJSON_Delete(child);
    }
    return following;
}
}  // namespace

template <bool adopt, typename Item>
JSONElement JSONElement::fromItem(Item* item) {
    if (!item) return JSONElement();
    // The low byte holds the kind; cJSON keeps flags such as cJSON_IsReference in the bits above
    // it.
    switch (item->type & 0xff) {
        case cJSON_False:
            return JSONElement(false);
        case cJSON_True:
            return JSONElement(true);
        case cJSON_Number:
            return JSONElement(item->valuedouble);
        case cJSON_String: {
            JSONElement text;
            // The text slot is made a valid empty string before the kind says string, so release
            // finds a null pointer rather than leftover bytes.
            text.m_text = Text{nullptr, 0};
            text.m_nType = JSON_STRING;
            const char* bytes = item->valuestring ? item->valuestring : "";
            if constexpr (adopt) {
                // A reference item does not own its string, so that text is copied below instead.
                // An adopted text stays on the heap even when short enough to be inline.
                if (item->valuestring && !(item->type & cJSON_IsReference)) {
                    text.m_text = Text{item->valuestring, std::strlen(item->valuestring)};
                    item->valuestring = nullptr;  // ours now
                    return text;
                }
            }
            text.setText(bytes, std::strlen(bytes));
            return text;
        }
        case cJSON_Array: {
            // Counting first lets the list reserve its exact size, so it does not regrow and move
            // elements while filling.
            std::size_t n = 0;
            for (auto* child = item->child; child; child = child->next) ++n;
            JSONElement result;
            new (&result.m_items) Items();
            result.m_nType = JSON_ARRAY;
            result.m_items.reserve(n);
            for (auto* child = item->child; child;) {
                result.m_items.push_back(fromItem<adopt>(child));
                child = next<adopt>(item, child);
            }
            return result;
        }
        case cJSON_Object: {
            std::size_t n = 0;
            for (auto* child = item->child; child; child = child->next) ++n;
            JSONElement result;
            Members* list = new (&result.m_members) Members();
            result.m_nType = JSON_OBJECT;
            list->reserve(n);
            for (auto* child = item->child; child;) {
                Member m;
                if constexpr (adopt) {
                    // A key flagged constant is not the item's to give away; it falls through to
                    // the copy below, as does every key when not adopting. A missing key becomes
                    // empty text.
                    if (child->string && !(child->type & cJSON_StringIsConst)) {
                        m.m_pKey = child->string;
                        m.m_uKeyLength = std::strlen(child->string);
                        child->string = nullptr;  // ours now
                    }
                }
                if (!m.m_pKey) {
                    const char* key = child->string ? child->string : "";
                    m.m_uKeyLength = std::strlen(key);
                    m.m_pKey = copyBytes(key, m.m_uKeyLength);
                }
                // Must come before next, which frees the child when adopting.
                m.m_value = fromItem<adopt>(child);
                list->push_back(std::move(m));
                child = next<adopt>(item, child);
            }
            // Restores the order and uniqueness find needs: {"b":1,"a":2,"b":3} ends as a=2, b=3.
            sortUnique(*list);
            return result;
        }
        // JSON null lands here, as do cJSON's raw and invalid items.
        default:
            return JSONElement();
    }
}

// The template's body is in this source file, so the adopting form is instantiated explicitly for
// callers elsewhere to link against.
template JSONElement JSONElement::fromItem<true, cJSON>(cJSON* item);

// The copying form: the tree is left untouched and stays the caller's, and a null item gives a
// null element.
JSONElement cJSON_CreateElementFromItem(const cJSON* item) { return JSONElement::fromItem<false>(item); }

// Builds an independent tree by recursion; each child item passes to its parent, so deleting the
// root frees it all. Object members are added in key order, not the order of the source document.
cJSON* cJSON_CreateItemFromElement(const JSONElement& element) {
    switch (element.type()) {
        case JSONElement::JSON_STRING:
            return cJSON_CreateString(element.textOrEmpty());
        case JSONElement::JSON_NUMBER:
            return cJSON_CreateNumber(element.getNumber());
        case JSONElement::JSON_BOOLEAN:
            return cJSON_CreateBool(element.getBoolean());
        case JSONElement::JSON_ARRAY: {
            cJSON* array = cJSON_CreateArray();
            for (const JSONElement& child : element.arrayItems())
                cJSON_AddItemToArray(array, cJSON_CreateItemFromElement(child));
            return array;
        }
        case JSONElement::JSON_OBJECT: {
            cJSON* object = cJSON_CreateObject();
            for (const JSONElement::Member& member : element.objectMembers())
                cJSON_AddItemToObject(object, member.key().data(), cJSON_CreateItemFromElement(member.value()));
            return object;
        }
        default:
            return cJSON_CreateNull();
    }
}
