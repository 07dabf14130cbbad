// The SVG template language of the picture pipeline: numbers, variables, includes, loops
// and the errors that must stop a build instead of producing a wrong picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/art/Template.h"

namespace {

art::Vars sampleVars() {
    art::Vars v;
    v.num["t"] = 0.25;
    v.num["k"] = 3;
    v.num["w"] = 640;
    v.str["name"] = "leaf";
    v.str["which"] = "b";
    return v;
}

TEST(ArtTemplate, ExpandsExpressionsVariablesIncludesAndLoops) {
    struct Case { const char* text; const char* want; };
    const Case cases[] = {
        {"x={{1 + 2 * 3}}", "x=7"},
        {"{{(1 + 2) * 3}}", "9"},
        {"{{-2 ^ 2}}", "-4"},                         // unary minus binds looser than the power
        {"{{7 % 3}} {{-1 % 3}}", "1 2"},              // modulo stays positive for wrapping
        {"{{10 / 4}}", "2.5"},
        {"{{1 / 3}}", "0.3333"},
        {"{{w / 2 - k}}", "317"},
        {"{{t * 360}}", "90"},
        {"{{sind(90)}} {{cosd(180)}}", "1 -1"},
        {"{{sin(pi)}}", "0"},                        // no "-0" in coordinates
        {"{{min(2, 5)}} {{max(2, 5)}} {{clamp(9, 0, 4)}}", "2 5 4"},
        {"{{tri(0.25)}} {{tri(0.5)}} {{tri(1)}}", "0.5 1 0"},
        {"{{step(0.5, t)}} {{mix(10, 20, t)}}", "0 12.5"},
        {"{{smooth(0, 1, 0.5)}}", "0.5"},
        {"<{{$name}}>", "<leaf>"},
        {"{{$k}}", "3"},                              // numbers can be used as strings
        {"{{for j = 0 .. 3}}[{{j}}]{{end}}", "[0][1][2]"},
        {"{{for j = 0 .. 2}}{{for q = 0 .. j + 1}}{{j}}{{q}},{{end}}{{end}}", "00,10,11,"},
        {"{{for j = 0 .. 0}}never{{end}}done", "done"},
        {"a{{@part_a.svgf}}b", "a<g id=\"leaf\">6</g>b"},
        {"{{@part_$which.svgf}}", "<b/>"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::string err;
        std::string out = art::expandTemplate(text, sampleVars(), RIBBO_TEST_DATA_DIR "/art", err);
        EXPECT_EQ(out, c.want) << c.text;
        EXPECT_EQ(err, "") << c.text;
    }
}

TEST(ArtTemplate, HashIsFixedAndSpreadOverTheUnitInterval) {
    std::string err;
    double lo = 1, hi = 0;
    for (int i = 0; i < 200; ++i) {
        art::Vars v;
        v.num["i"] = i;
        double a = art::evalExpr("hash(i)", v, err), b = art::evalExpr("hash(i)", v, err);
        EXPECT_EQ(a, b);
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 1);
        lo = std::min(lo, a);
        hi = std::max(hi, a);
    }
    EXPECT_EQ(err, "");
    // Scattered stars must really scatter.
    EXPECT_LT(lo, 0.05);
    EXPECT_GT(hi, 0.95);
}

TEST(ArtTemplate, MistakesAreReportedNotDrawn) {
    const char* bad[] = {
        "{{nope + 1}}",          // unknown variable
        "{{$nope}}",             // unknown string variable
        "{{1 +}}",               // incomplete expression
        "{{1 2}}",               // trailing text
        "{{sin(1, 2)}}",         // wrong argument count
        "{{frobnicate(1)}}",     // unknown function
        "{{1 + 2",               // unclosed
        "{{for j = 0 .. 2}}x",   // loop without end
        "{{@missing.svgf}}",     // include that does not exist
        "{{@part_$nope.svgf}}",  // include picked by an unknown variable
    };
    for (const char* text : bad) {
        std::string err;
        art::expandTemplate(text, sampleVars(), RIBBO_TEST_DATA_DIR "/art", err);
        EXPECT_NE(err, "") << text;
    }
}

TEST(ArtTemplate, NumbersPrintShortAndStable) {
    EXPECT_EQ(art::formatNumber(2), "2");
    EXPECT_EQ(art::formatNumber(-0.00001), "0");
    EXPECT_EQ(art::formatNumber(0.5), "0.5");
    EXPECT_EQ(art::formatNumber(-12.34567), "-12.3457");
    EXPECT_EQ(art::formatNumber(1e6), "1000000");
}

}  // namespace
