// The JSON value model: views filled at construction, insert-on-lookup reads,
// parsing and printing through cJSON.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cjson/cJSON.h>

#include "support/src/json/QXJSONSerialization.h"

namespace {

// One row holds a JSON value and what each view of it must give, whichever kind the value has.
struct ViewCase {
    const char* json;  // the value of member "v"
    int type;
    int integer;
    double number;
    bool boolean;
    const char* text;
};

class JsonMemberViews : public ::testing::TestWithParam<ViewCase> {};

TEST_P(JsonMemberViews, EveryViewReadsWithoutCheckingTheKind) {
    const ViewCase& c = GetParam();
    // Wrapping the value as member "v" sends each row through the parser and the object map, the
    // way members are read in practice.
    auto object = QXJSONSerialization::objectWithData(std::string("{\"v\":") + c.json + "}");
    JSONElement v = object["v"];
    EXPECT_EQ(v.type(), c.type);
    EXPECT_EQ(v.getInteger(), c.integer);
    EXPECT_DOUBLE_EQ(v.getNumber(), c.number);
    EXPECT_EQ(v.getBoolean(), c.boolean);
    EXPECT_EQ(v.getString(), c.text);
}

// The rows fix the conversion rules. A string gives its leading number, so "12abc" reads 12, and
// it is true when that number is not zero, so "-7" is true. A number is true only above zero, so
// -2.5 is false and 0.5 is true although its integer view is 0. Integers are cut toward zero and
// stop at the int limits. Number texts keep six significant digits, so 1234567 reads 1.23457e+06.
// Null and containers read as zero, false and an empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonMemberViews,
    ::testing::Values(
        ViewCase{"\"42\"", JSONElement::JSON_STRING, 42, 42.0, true, "42"},
        ViewCase{"\"12abc\"", JSONElement::JSON_STRING, 12, 12.0, true, "12abc"},
        ViewCase{"\"abc\"", JSONElement::JSON_STRING, 0, 0.0, false, "abc"},
        ViewCase{"\"-7\"", JSONElement::JSON_STRING, -7, -7.0, true, "-7"},
        // Out-of-range digits in a text saturate instead of wrapping.
        ViewCase{"\"99999999999\"", JSONElement::JSON_STRING, INT_MAX, INT_MAX, true, "99999999999"},
        ViewCase{"2.5", JSONElement::JSON_NUMBER, 2, 2.5, true, "2.5"},
        ViewCase{"-2.5", JSONElement::JSON_NUMBER, -2, -2.5, false, "-2.5"},
        ViewCase{"-1", JSONElement::JSON_NUMBER, -1, -1.0, false, "-1"},
        ViewCase{"0.5", JSONElement::JSON_NUMBER, 0, 0.5, true, "0.5"},
        ViewCase{"1234567", JSONElement::JSON_NUMBER, 1234567, 1234567.0, true, "1.23457e+06"},
        ViewCase{"1e10", JSONElement::JSON_NUMBER, INT_MAX, 1e10, true, "1e+10"},
        ViewCase{"-1e10", JSONElement::JSON_NUMBER, INT_MIN, -1e10, false, "-1e+10"},
        ViewCase{"true", JSONElement::JSON_BOOLEAN, 1, 1.0, true, "1"},
        ViewCase{"false", JSONElement::JSON_BOOLEAN, 0, 0.0, false, "0"},
        ViewCase{"null", JSONElement::JSON_NULL, 0, 0.0, false, ""},
        ViewCase{"[1,2]", JSONElement::JSON_ARRAY, 0, 0.0, false, ""},
        ViewCase{"{\"a\":1}", JSONElement::JSON_OBJECT, 0, 0.0, false, ""}));

TEST(JsonElement, ConstructorsFillTheViews) {
    // An int makes an element of the same number kind as a double, with its text filled in at
    // construction.
    JSONElement fromInt(7);
    EXPECT_EQ(fromInt.type(), JSONElement::JSON_NUMBER);
    EXPECT_EQ(fromInt.getString(), "7");
    EXPECT_EQ(fromInt.getInteger(), 7);

    JSONElement fromDouble(1234567.0);
    EXPECT_EQ(fromDouble.getString(), "1.23457e+06");
    EXPECT_FALSE(JSONElement(0.0).getBoolean());

    JSONElement fromText("15 apples");
    EXPECT_EQ(fromText.getInteger(), 15);
    EXPECT_TRUE(fromText.getBoolean());
    // A null C string becomes an empty text. The cast selects the const char* constructor.
    EXPECT_EQ(JSONElement(static_cast<const char*>(nullptr)).getString(), "");

    EXPECT_EQ(JSONElement(true).getString(), "1");
    // Converting NaN to int is undefined in C++, so the integer view needs a case of its own that
    // gives 0.
    EXPECT_EQ(JSONElement(std::nan("")).getInteger(), 0);
    EXPECT_TRUE(JSONElement().isNull());
}

TEST(JsonElement, NumberTextsAreWhatADefaultStreamWrites) {
    // The values sit around the points where a default stream changes its format: 0.0001 is
    // written plainly but 1e-5 with an exponent, and 999999.5 has more digits than the six that
    // are kept. Negative zero, the infinities and NaN have texts of their own that must match as
    // well.
    const double values[] = {0.0,    -0.0,   0.5,     1.0 / 3, 123456.0, 1234567.0, 1e-5, 0.0001,
                             -2.5e300, 1e21, 99999.95, 999999.5, 42.0,   -7.25,     1e100,
                             HUGE_VAL, -HUGE_VAL, std::nan("")};
    for (double v : values) {
        // A new stream for each value has the default precision and flags, and nothing left over
        // from the value before.
        std::ostringstream out;
        out << v;
        EXPECT_EQ(JSONElement(v).getString(), out.str()) << v;
    }
}

TEST(JsonElement, CopiesAreDeepAndMovesTakeTheContainers) {
    // An array inside an object makes the copy go two levels deep, so a copy that shared its inner
    // containers would be noticed.
    JSONElement::Object members{{"list", JSONElement(JSONElement::Array{JSONElement(1), JSONElement("x")})}};
    JSONElement original(members);
    JSONElement copy = original;
    members["list"] = JSONElement(false);  // the element owns its own copy
    EXPECT_EQ(original.getObject()["list"].getArray().size(), 2u);
    EXPECT_EQ(copy.getObject()["list"].getArray()[1].getString(), "x");

    // The moves are chained through construction and then assignment. Each source is left alone
    // afterwards; what a moved-from element must still be is checked in
    // MovedFromAndSelfAssignmentStayValid.
    JSONElement moved = std::move(copy);
    EXPECT_EQ(moved.getObject().size(), 1u);
    JSONElement assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.isObject());
    EXPECT_EQ(assigned.getObject()["list"].getArray()[0].getInteger(), 1);
}

TEST(JsonParse, ArrayKeepsOrderAndKinds) {
    auto array = QXJSONSerialization::arrayWithData("[3, \"s\", true, null, {}]");
    ASSERT_EQ(array.size(), 5u);
    // Plain numbers stand here instead of the enum names, so renumbering the kinds fails this
    // test: number is 4, string 3, boolean 5, null 0 and object 1.
    const int kinds[] = {4, 3, 5, 0, 1};
    for (size_t i = 0; i < array.size(); ++i) EXPECT_EQ(array[i].type(), kinds[i]) << i;
}

TEST(JsonParse, RepeatedKeyKeepsTheLaterValue) {
    // The object map holds one value per key, so the second "k" overwrites the first and the size
    // is 1, not 2.
    auto object = QXJSONSerialization::objectWithData("{\"k\":1,\"k\":2}");
    ASSERT_EQ(object.size(), 1u);
    EXPECT_EQ(object["k"].getNumber(), 2.0);
}

TEST(JsonParse, AbsentKeysAndBadTextReadAsEmpty) {
    // Four texts are empty, cut off or not JSON, and must give a null element. The last one is a
    // complete object with text behind it and takes its own branch.
    for (const char* text : {"not json", "", "{\"a\":", "[1,2", "{} trailing?"}) {
        JSONElement element = QXJSONSerialization::elementWithData(text);
        if (std::string(text) == "{} trailing?") {
            // cJSON accepts a complete value followed by other text.
            EXPECT_TRUE(element.isObject());
            continue;
        }
        EXPECT_TRUE(element.isNull()) << text;
        // A failed parse can be read like any other element: its object view is an empty map, and
        // looking up a key there inserts a null element, whose views are 0, "" and false. Callers
        // can therefore read through bad input without checking first.
        auto object = element.getObject();
        EXPECT_TRUE(object.empty());
        JSONElement missing = object["anything"];
        EXPECT_TRUE(missing.isNull());
        EXPECT_EQ(missing.getInteger(), 0);
        EXPECT_EQ(missing.getString(), "");
        EXPECT_FALSE(missing.getBoolean());
    }
}

TEST(JsonParse, ErrorBufferHoldsTheTextFromWhereParsingStopped) {
    // Parsing stops at the question mark, where a value should begin. From there 301 characters
    // remain, the mark and 300 x, but the report is cut to 127, which with the terminating zero
    // makes 128 bytes.
    std::string text = "{\"a\": 1, \"b\": ?" + std::string(300, 'x');
    char* error = nullptr;
    JSONElement element = QXJSONSerialization::elementWithData(text, &error);
    EXPECT_TRUE(element.isNull());
    ASSERT_NE(error, nullptr);
    std::string reported(error);
    EXPECT_EQ(reported.size(), 127u);
    EXPECT_EQ(reported.substr(0, 4), "?xxx");
    // The caller owns the error text and releases it with free.
    std::free(error);

    // A successful parse does not write to the pointer. It must therefore start as null, or a
    // later check would take an old value for an error.
    char* untouched = nullptr;
    QXJSONSerialization::elementWithData("{\"ok\":true}", &untouched);
    EXPECT_EQ(untouched, nullptr);
}

TEST(JsonParse, ErrorTextsOfParallelParsesDoNotMix) {
    std::vector<std::thread> threads;
    // Each thread counts in its own slot, so no lock is needed, and the slots are read only after
    // the threads have been joined.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while earlier threads
        // are still running.
        threads.emplace_back([t, &good] {
            // No JSON value begins with @, so parsing stops exactly at the marker. Thread 2 must
            // get "@2@}" back, and an error position shared between threads would return another
            // thread's digit or no match.
            const std::string marker = "@" + std::to_string(t) + "@";
            for (int i = 0; i < 500; ++i) {
                char* error = nullptr;
                QXJSONSerialization::elementWithData("{\"k\": " + marker + "}", &error);
                if (error && std::string(error) == marker + "}") ++good[t];
                // Freeing a null pointer is allowed, so this also holds for a round in which no
                // error text was set.
                std::free(error);
                QXJSONSerialization::elementWithData("[1, 2, 3]");  // a success in between
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(good, std::vector<int>(4, 500));
}

TEST(JsonParse, NestingIsLimitedInsteadOfOverflowingTheStack) {
    // A recursive parser uses stack for each open bracket, and 100000 of them could exhaust it.
    // The parser has to give up at a depth limit and answer null, or an empty map for the object
    // form.
    std::string deep(100000, '[');
    EXPECT_TRUE(QXJSONSerialization::elementWithData(deep).isNull());
    EXPECT_TRUE(QXJSONSerialization::objectWithData(std::string(100000, '{')).empty());

    // A hundred levels must stay below the limit. Taking the first item 99 times leads to the
    // innermost array, whose only item is the 1.
    std::string hundred = std::string(100, '[') + "1" + std::string(100, ']');
    JSONElement element = QXJSONSerialization::elementWithData(hundred);
    for (int i = 0; i < 99; ++i) {
        // Stops the test at the level that went wrong, before at(0) could throw on an empty array.
        ASSERT_TRUE(element.isArray());
        element = element.getArray().at(0);
    }
    EXPECT_EQ(element.getArray().at(0).getInteger(), 1);
}

TEST(JsonPrint, ObjectsListKeysSortedBytewise) {
    JSONElement::Object object;
    object["b"] = JSONElement(1);
    object["a"] = JSONElement("x");
    object["B"] = JSONElement(true);
    // The members went in as b, a, B and come out as B, a, b, because 'B' is byte 0x42 and 'a' is
    // 0x61. The order of insertion is not kept.
    EXPECT_EQ(QXJSONSerialization::dataWithJSONObject(object), "{\n\t\"B\":\ttrue,\n\t\"a\":\t\"x\",\n\t\"b\":\t1\n}");
}

TEST(JsonPrint, KindsPrintAsCJsonWritesThem) {
    EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(JSONElement()), "null");
    EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(JSONElement(2.5)), "2.5");
    EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(JSONElement("q\"t")), "\"q\\\"t\"");
    // Arrays stay on one line with a comma and a space between items, while each object member
    // gets a line and a tab of its own.
    EXPECT_EQ(QXJSONSerialization::dataWithJSONArray({JSONElement(1), JSONElement(false), JSONElement()}),
              "[1, false, null]");
}

TEST(JsonPrint, RoundTripKeepsTheDocument) {
    const std::string text =
        "{\"list\":[1,\"two\",{\"deep\":[true,null]}],\"n\":-3.25,\"s\":\"\\u4e2d\\u6587\"}";
    JSONElement first = QXJSONSerialization::elementWithData(text);
    // The first printed text is the reference, not the input, since printing adds white space and
    // orders keys by byte. Printing is stable if parsing that text and printing again changes
    // nothing.
    std::string printed = QXJSONSerialization::dataWithJSONElement(first);
    JSONElement second = QXJSONSerialization::elementWithData(printed);
    EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(second), printed);
    EXPECT_EQ(second.getObject()["s"].getString(), "\xe4\xb8\xad\xe6\x96\x87");
    EXPECT_EQ(second.getObject()["list"].getArray()[2].getObject()["deep"].getArray()[0].type(),
              JSONElement::JSON_BOOLEAN);
}

// The printer writes what cJSON's formatted printer writes for the same tree.
TEST(JsonPrint, SameTextAsCJsonPrintsForTheSameTree) {
    // Builds a cJSON tree from the element and prints it with cJSON itself to get the expected
    // text. The text is copied into a string before the buffer and the tree are released, each
    // with cJSON's own function. A failed print gives null and becomes an empty text.
    auto cjsonText = [](const JSONElement& e) {
        cJSON* item = cJSON_CreateItemFromElement(e);
        char* printed = cJSON_Print(item);
        std::string text = printed ? printed : "";
        cJSON_free(printed);
        cJSON_Delete(item);
        return text;
    };
    // Even levels open an array and odd levels an object with the key "k", 60 levels around an
    // empty array. The second loop counts down so that each level is closed with its own bracket.
    std::string deep;
    for (int i = 0; i < 60; ++i) deep += i % 2 ? "{\"k\":" : "[";
    deep += "[]";
    for (int i = 59; i >= 0; --i) deep += i % 2 ? "}" : "]";
    // The documents cover what a printer can easily get wrong: empty containers at several depths,
    // control characters and escapes, an empty key, and numbers on both sides of the int range.
    // For 2147483648 the integer view stops at 2147483647, so the printer cannot rely on that
    // view.
    const std::vector<std::string> documents = {
        "{}", "[]", "{\"a\":{}}", "{\"a\":[]}", "[[],{}]", "[1,2,[3,{\"x\":1}]]", "[null,true,false]",
        "{\"b\":1,\"a\":[1,{\"z\":{},\"y\":[]}],\"c\":{\"d\":\"e\"}}",
        "[\"\\u0001\\u001f\\b\\f\\n\\r\\t\\\"\\\\/\\u007f\\u00e9 \\u4e2d\",\"\"]",
        "[0.1,-0,1e300,-1e-300,123456789012,3e9,-2147483648,2147483647,2147483648,1.5,0.30000000000000004,"
        "1e-7,100000000000000000000,5e-324,1.7976931348623157e308,0.1234567890123456789,-7]",
        "{\"\":\"empty key\",\"\\t\":\"tab key\",\"\u00e9\":1}", deep};
    for (const std::string& text : documents) {
        JSONElement e = QXJSONSerialization::elementWithData(text);
        // A text that failed to parse would print as null on both sides and pass unnoticed, so the
        // parse is checked first.
        ASSERT_FALSE(e.isNull()) << text;
        EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(e), cjsonText(e)) << text;
    }
    // Values only a program makes: integers, special numbers, zero bytes.
    JSONElement::Object made;
    made["int"] = JSONElement(INT_MIN);
    // JSON has no text for NaN or infinity, so these two can only come from code and need a case
    // of their own in the printer.
    made["nan"] = JSONElement(std::nan(""));
    made["inf"] = JSONElement(-HUGE_VAL);
    made["third"] = JSONElement(1.0 / 3);
    // The explicit length keeps the zero byte inside the string. cJSON works with zero-terminated
    // strings, so its text ends at "ab", and the printer has to stop there too. The key two lines'
    // worth of data later holds a zero for the same reason.
    made["zero byte"] = JSONElement(std::string("ab\0cd", 5));
    made[std::string("key\0tail", 8)] = JSONElement(true);
    made["list"] = JSONElement(JSONElement::Array{JSONElement(), JSONElement(JSONElement::Object{}), JSONElement(42)});
    JSONElement element(made);
    EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(element), cjsonText(element));
    for (const JSONElement& one : {JSONElement(), JSONElement(""), JSONElement(-0.0), JSONElement(false)})
        EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(one), cjsonText(one));
}

// The const access sees the same values the copying views give, copies nothing
// and finds members by key as the map's lookup would.
TEST(JsonElement, ConstAccessMatchesTheCopyingViews) {
    JSONElement e = QXJSONSerialization::elementWithData(
        "{\"z\":1,\"a\":[\"x\",2.5,{\"k\":\"v\"}],\"m\":\"42abc\",\"a\":[\"later\"],\"\u00e9\":true}");
    ASSERT_TRUE(e.isObject());
    const JSONElement::Object copy = e.getObject();
    // The loop below advances the map iterator once per member without testing for the end, so the
    // sizes must agree first. Walking in step also requires the members to be in the map's key
    // order.
    ASSERT_EQ(e.objectMembers().size(), copy.size());
    auto it = copy.begin();
    for (const JSONElement::Member& m : e.objectMembers()) {
        EXPECT_EQ(std::string(m.key()), it->first);
        EXPECT_EQ(m.value().getString(), it->second.getString());
        ++it;
    }
    // The rows cover each kind of value, a key of two UTF-8 bytes, and two absent keys, one of
    // them empty.
    struct Case {
        const char* key;
        bool present;
        int kind;
        int integer;
    } cases[] = {{"z", true, JSONElement::JSON_NUMBER, 1},   {"a", true, JSONElement::JSON_ARRAY, 0},
                 {"m", true, JSONElement::JSON_STRING, 42},  {"\xc3\xa9", true, JSONElement::JSON_BOOLEAN, 1},
                 {"absent", false, JSONElement::JSON_NULL, 0}, {"", false, JSONElement::JSON_NULL, 0}};
    for (const Case& c : cases) {
        // An absent key gives a null pointer from find but a null element from member, so member
        // can be chained without a test.
        EXPECT_EQ(e.find(c.key) != nullptr, c.present) << c.key;
        EXPECT_EQ(e.member(c.key).type(), c.kind) << c.key;
        EXPECT_EQ(e.member(c.key).getInteger(), c.integer) << c.key;
        // The map is const, so the expected text comes from count and at; operator[] would have to
        // insert the missing key.
        EXPECT_EQ(e.member(c.key).getString(), copy.count(c.key) ? copy.at(c.key).getString() : "") << c.key;
    }
    EXPECT_EQ(e.member("a").arrayItems().size(), 1u) << "the later of two equal keys wins";
    EXPECT_EQ(e.member("a").arrayItems()[0].stringView(), "later");
    EXPECT_EQ(e.member("m").stringView(), "42abc");
    EXPECT_TRUE(e.member("z").stringView().empty()) << "only strings have their own text";
    // Asking an element of the wrong kind for items, members or a key gives an empty result or
    // null, not an error.
    EXPECT_TRUE(JSONElement(3).arrayItems().empty());
    EXPECT_TRUE(JSONElement("s").objectMembers().empty());
    EXPECT_EQ(JSONElement(5).find("k"), nullptr);
}

// Moves leave the source a valid empty value of its kind; self-assignment and
// assigning a part of an element to the element keep the value.
TEST(JsonElement, MovedFromAndSelfAssignmentStayValid) {
    // The expected text is what the source prints after it has been moved from. Strings and
    // containers must come out empty but keep their kind, while a number still prints 2.5 because
    // it has no storage to give away.
    struct Case {
        const char* name;
        JSONElement value;
        std::string printed;
    } cases[] = {
        {"string", JSONElement("text"), "\"\""},
        {"array", JSONElement(JSONElement::Array{JSONElement(1)}), "[]"},
        {"object", JSONElement(JSONElement::Object{{"k", JSONElement(1)}}), "{\n}"},
        {"number", JSONElement(2.5), "2.5"},
    };
    for (Case& c : cases) {
        JSONElement taken(std::move(c.value));
        EXPECT_EQ(c.value.type(), taken.type()) << c.name;
        EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(c.value), c.printed) << c.name;
        // A moved-from element must accept a new value, not merely be destroyed.
        c.value = taken;  // usable again
        EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(c.value), QXJSONSerialization::dataWithJSONElement(taken))
            << c.name;
        // Source and target are the same object in both assignments. One that released its storage
        // before reading the source would lose the value here.
        JSONElement& self = c.value;
        c.value = self;
        c.value = std::move(self);
        EXPECT_EQ(QXJSONSerialization::dataWithJSONElement(c.value), QXJSONSerialization::dataWithJSONElement(taken))
            << c.name;
    }
    JSONElement nested = QXJSONSerialization::elementWithData("{\"inner\":{\"deep\":[1,2,3]}}");
    // Releasing the old contents of nested first would destroy the member being assigned, so the
    // new value has to be secured beforehand. Afterwards nested is the object that holds "deep".
    nested = nested.member("inner");  // the source lives inside the target
    EXPECT_EQ(nested.member("deep").arrayItems().size(), 3u);
    // Here the item is first copied into a temporary and then moved in, so the array it came from
    // may disappear during the assignment.
    nested = JSONElement(nested.member("deep").arrayItems()[2]);
    EXPECT_EQ(nested.getInteger(), 3);
}

}  // namespace
