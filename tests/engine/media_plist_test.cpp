// The XML property-list reader shared by sheets and particle files: every
// value type, the lenient conversions readers rely on, and rejection of
// malformed documents with a reason.

#include <gtest/gtest.h>

#include <string>

#include "engine/media/Plist.h"

using engine::PlistValue;
using engine::parsePlist;

namespace {

// One document holds a member for each kind of value, and the lookups read them back by key. A
// lookup that finds nothing answers a none value, so absent keys can be checked the same way.
TEST(Plist, ReadsEveryValueType) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <!-- a comment between members -->
  <key>name</key><string>fire &amp; smoke</string>
  <key>count</key><integer> 250 </integer>
  <key>speed</key><real>-12.5e1</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>bytes</key><data>
     SGVs
     bG8=
  </data>
  <key>when</key><date>2026-12-23T05:00:00Z</date>
  <key>list</key><array><integer>1</integer><string>2</string><dict/></array>
  <key>empty</key><string/>
</dict>
</plist>)";
    PlistValue root;
    std::string error;
    ASSERT_TRUE(parsePlist(xml, root, error)) << error;
    ASSERT_TRUE(root.isDict());
    EXPECT_EQ(root["name"].asString(), "fire & smoke");
    // The type is checked apart from the number because asInt also converts reals and numeric
    // strings, so 250 alone would not prove that an integer was stored.
    EXPECT_EQ(root["count"].getType(), PlistValue::Type::INTEGER);
    EXPECT_EQ(root["count"].asInt(), 250);
    EXPECT_FLOAT_EQ(root["speed"].asFloat(), -125.f);
    EXPECT_EQ(root["speed"].asInt(), -125);
    EXPECT_TRUE(root["on"].asBool());
    // The fallback is true, so a false answer can only come from the stored value.
    EXPECT_FALSE(root["off"].asBool(true));
    // The base64 text is split over two indented lines: SGVs gives "Hel" and bG8= gives "lo", so
    // the reader has to skip the line break and spaces around them.
    const auto& bytes = root["bytes"].asData();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Hello");
    EXPECT_EQ(root["when"].getType(), PlistValue::Type::DATE);
    ASSERT_EQ(root["list"].asArray().size(), 3u);
    EXPECT_EQ(root["list"].asArray()[1].asInt(), 2) << "numeric strings convert";
    EXPECT_TRUE(root["list"].asArray()[2].isDict());
    EXPECT_TRUE(root.has("empty"));
    // An empty element still counts as a string that is present, so the fallback is not used.
    EXPECT_EQ(root["empty"].asString("fallback"), "");
    EXPECT_TRUE(root["absent"].isNone());
    EXPECT_EQ(root["absent"].asFloat(3.f), 3.f);
    EXPECT_EQ(root["name"].asFloat(7.f), 7.f) << "non-numeric text gives the fallback";
    EXPECT_TRUE(root["name"]["deeper"].isNone());
}

TEST(Plist, RejectsMalformedDocumentsWithAReason) {
    // The arrays are opened and closed equally often, so depth is the only thing wrong with this
    // document.
    std::string deep = "<plist>";
    for (int i = 0; i < 70; ++i) deep += "<array>";
    for (int i = 0; i < 70; ++i) deep += "</array>";
    deep += "</plist>";
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"unclosed element", "<plist><dict><key>a</key><string>x</string></plist>"},
        {"root is not a plist", "<dict/>"},
        {"empty plist", "<plist></plist>"},
        {"two top values", "<plist><dict/><dict/></plist>"},
        {"key followed by key", "<plist><dict><key>a</key><key>b</key><string/></dict></plist>"},
        {"value without key", "<plist><dict><string>x</string></dict></plist>"},
        {"unknown element", "<plist><dict><key>a</key><float>1</float></dict></plist>"},
        {"bad integer", "<plist><integer>12abc</integer></plist>"},
        {"integer out of range", "<plist><integer>99999999999999999999999</integer></plist>"},
        {"bad real", "<plist><real>1.2.3</real></plist>"},
        {"infinite real", "<plist><real>1e999</real></plist>"},
        {"bad base64", "<plist><data>@@@@</data></plist>"},
        {"nesting too deep", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Both are made anew for each case, so a message from an earlier case cannot satisfy the
        // check on error.
        PlistValue v;
        std::string error;
        EXPECT_FALSE(parsePlist(c.second, v, error));
        EXPECT_FALSE(error.empty());
        // After a failure the value must not be a dict that still carries members read before the
        // error.
        EXPECT_TRUE(v.isNone() || !v.isDict() || v.asDict().empty());
    }
}

}  // namespace
