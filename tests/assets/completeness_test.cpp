// Checks a built asset folder against assets/manifest.json (and manifest_audio.json when it
// exists): every named file resolves through the search paths, sheets hold their frames at
// the sizes the rules measure, skeletons hold their animations, layouts hold their widgets,
// and the geometry the gameplay depends on holds (frog box, ladder sizes, tiling backgrounds).
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <png.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tools/art/SpinePose.h"

namespace fs = std::filesystem;

namespace {

// The two roots have separate jobs: the manifests are read from kSources, while every asset path
// is joined to kAssets, the built tree. A change to the manifest therefore takes effect at once,
// but a picture has to be built before these tests can see it.
const std::string kAssets = RIBBO_ASSET_DIR;
const std::string kSources = RIBBO_ASSET_SOURCE_DIR;

// A file that cannot be opened gives an empty string, not an error. The callers turn that into a
// failure: parseJson returns null for it and loadAtlas finds no pages.
std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

using Json = std::shared_ptr<cJSON>;
// The pointer is null when the text is not JSON. The tree is released with the last Json copy, so
// a raw cJSON pointer taken from it is only borrowed and must not outlive its document.
Json parseJson(const std::string& path) {
    std::string t = readText(path);
    return Json(cJSON_Parse(t.c_str()), cJSON_Delete);
}
// A missing key, or a null object, gives null. cJSON's loops and type checks accept null, so an
// optional manifest section can be walked without a test first: it simply has no items.
const cJSON* get(const cJSON* o, const char* k) { return cJSON_GetObjectItemCaseSensitive(o, k); }

// The order is the precedence: a file in audio/ hides one of the same name under images/1136x640/.
// The last, empty entry lets a name that is already a path from the asset root resolve to itself.
const std::vector<std::string> kSearch = {"audio/", "images/1136x640/", ""};

// The first search location holding the name, as a path relative to the asset root; "" if none.
std::string resolve(const std::string& name) {
    for (auto& p : kSearch)
        if (fs::is_regular_file(kAssets + "/" + p + name)) return p + name;
    return "";
}

struct Png { int w = 0, h = 0; std::vector<uint8_t> px; };
// With pixels false only the header is read, which is enough for size checks and leaves px empty.
// libpng's state must then be freed by hand, because png_image_finish_read, which otherwise
// releases it, is not called.
bool readPng(const std::string& path, Png& out, bool pixels) {
    png_image im;
    std::memset(&im, 0, sizeof im);
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, path.c_str())) return false;
    out.w = int(im.width);
    out.h = int(im.height);
    if (!pixels) { png_image_free(&im); return true; }
    // The format is set after the header read, since that read fills in the file's own format.
    // Asking for RGBA makes libpng convert each kind of PNG to four bytes per pixel, and the
    // stride of 0 means packed rows from the top, so a 2x3 picture takes 24 bytes.
    im.format = PNG_FORMAT_RGBA;
    out.px.resize(size_t(out.w) * out.h * 4);
    return png_image_finish_read(&im, nullptr, out.px.data(), 0, nullptr) != 0;
}

// ---- plist ------------------------------------------------------------------------------
pugi::xml_node dictValue(pugi::xml_node dict, const std::string& key) {
    // A plist dict holds keys and values as alternating siblings, so the value is the element
    // right after the matching key. When nothing matches, the null node returned reads as empty
    // text and an empty name, so callers can chain .text() or .name() without a check.
    for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key"))
        if (key == k.text().get()) return k.next_sibling();
    return {};
}
// For "{{2,4},{30,40}}" this stores 2, 4, 30, 40 and returns true. Fewer than four numbers, or the
// empty text of a missing key, returns false.
bool parseRect(const std::string& s, int r[4]) {
    return std::sscanf(s.c_str(), "{{%d,%d},{%d,%d}}", &r[0], &r[1], &r[2], &r[3]) == 4;
}
bool parseSize(const std::string& s, int r[2]) { return std::sscanf(s.c_str(), "{%d,%d}", &r[0], &r[1]) == 2; }
bool parsePoint(const std::string& s, double r[2]) { return std::sscanf(s.c_str(), "{%lf,%lf}", &r[0], &r[1]) == 2; }

// rect is the place in the texture and src the place of the same pixels inside the untrimmed
// picture, both as x, y, width, height. size is the untrimmed picture, and offset is the distance
// from its centre to the centre of src, with y up.
struct Frame { int rect[4]; int src[4]; int size[2]; double offset[2]; bool rotated; };
struct Sheet { std::string texture; int texSize[2] = {0, 0}; std::map<std::string, Frame> frames; };

// On failure err says why and the sheet may be partly filled, so use it only after a true result.
bool loadSheet(const std::string& path, Sheet& sheet, std::string& err) {
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) { err = "not XML"; return false; }
    pugi::xml_node root = doc.child("plist").child("dict");
    pugi::xml_node frames = dictValue(root, "frames"), meta = dictValue(root, "metadata");
    if (!frames || !meta) { err = "no frames or metadata"; return false; }
    // The loop below reads the keys of format 2. Refusing other formats here gives a clear message
    // instead of a complaint about missing frame fields.
    if (std::string(dictValue(meta, "format").text().get()) != "2") { err = "format is not 2"; return false; }
    sheet.texture = dictValue(meta, "textureFileName").text().get();
    if (!parseSize(dictValue(meta, "size").text().get(), sheet.texSize)) { err = "bad metadata size"; return false; }
    for (pugi::xml_node k = frames.child("key"); k; k = k.next_sibling("key")) {
        pugi::xml_node d = k.next_sibling("dict");
        Frame f{};
        if (!parseRect(dictValue(d, "frame").text().get(), f.rect) ||
            !parseRect(dictValue(d, "sourceColorRect").text().get(), f.src) ||
            !parseSize(dictValue(d, "sourceSize").text().get(), f.size) ||
            !parsePoint(dictValue(d, "offset").text().get(), f.offset)) {
            err = std::string("frame ") + k.text().get() + " lacks frame/offset/sourceColorRect/sourceSize";
            return false;
        }
        // Plist booleans are empty elements, true or false, so the value is the element's name and
        // not its text. An absent key has an empty name and counts as not rotated.
        f.rotated = std::string(dictValue(d, "rotated").name()) == "true";
        sheet.frames[k.text().get()] = f;
    }
    return true;
}

// An untrimmed picture of a frame, rebuilt from the sheet texture.
Png framePicture(const Png& tex, const Frame& f) {
    // Needs a texture read with its pixels and a frame that is not rotated, because width and
    // height are copied as they stand. The canvas starts fully transparent, so the trimmed border
    // comes back as clear pixels.
    Png out;
    out.w = f.size[0];
    out.h = f.size[1];
    out.px.assign(size_t(out.w) * out.h * 4, 0);
    for (int y = 0; y < f.rect[3]; ++y)
        for (int x = 0; x < f.rect[2]; ++x) {
            // With rect at 100,50 and src at 10,20, the first pixel moves from 100,50 in the
            // texture to 10,20 in the picture. Pixels that would fall outside either image are
            // skipped by the next line, so a bad rectangle cannot read or write past a buffer's
            // end.
            int sx = f.rect[0] + x, sy = f.rect[1] + y, dx = f.src[0] + x, dy = f.src[1] + y;
            if (sx >= tex.w || sy >= tex.h || dx >= out.w || dy >= out.h) continue;
            std::memcpy(&out.px[(size_t(dy) * out.w + dx) * 4], &tex.px[(size_t(sy) * tex.w + sx) * 4], 4);
        }
    return out;
}

// How row a of p differs from row b of q: the mean difference (0..255, colour weighted by
// alpha) and the number of pixels that differ sharply (a thin stem that does not meet itself
// shows only in the second figure).
struct RowDiff { double mean = 0; int sharp = 0; };
// Only the width common to both pictures is compared. Colours are multiplied by alpha first, so
// the hidden colour of a clear pixel counts for nothing. One opaque white pixel against a clear
// one in rows 640 wide adds 4 x 255 = 1020, a mean of 1020 / 2560, about 0.4, which is easy to
// miss, but its worst channel is 255, so sharp becomes 1.
RowDiff rowDifference(const Png& p, int a, const Png& q, int b) {
    RowDiff d;
    double sum = 0;
    for (int x = 0; x < p.w && x < q.w; ++x) {
        const uint8_t* u = &p.px[(size_t(a) * p.w + x) * 4];
        const uint8_t* v = &q.px[(size_t(b) * q.w + x) * 4];
        double worst = std::fabs(double(u[3]) - v[3]);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(u[c] * u[3] / 255.0 - v[c] * v[3] / 255.0));
        for (int c = 0; c < 3; ++c) sum += std::fabs(u[c] * u[3] / 255.0 - v[c] * v[3] / 255.0);
        sum += std::fabs(double(u[3]) - v[3]);
        if (worst > 96) ++d.sharp;
    }
    d.mean = sum / (4.0 * std::min(p.w, q.w));
    return d;
}

// ---- the manifest -----------------------------------------------------------------------
class Assets : public ::testing::Test {
protected:
    // The manifests are parsed once and shared by all tests of the fixture, which only read them.
    // The audio manifest is optional: while audio stays null, the audio checks are skipped.
    static void SetUpTestSuite() {
        manifest = parseJson(kSources + "/manifest.json");
        if (fs::exists(kSources + "/manifest_audio.json")) audio = parseJson(kSources + "/manifest_audio.json");
    }
    static Json manifest, audio;
    // A fatal failure in SetUp keeps the test body from running, so the tests can use manifest
    // without checking it for null.
    void SetUp() override { ASSERT_TRUE(manifest) << "assets/manifest.json is missing or not JSON"; }
};
Json Assets::manifest, Assets::audio;

// Null gives an empty list and items that are not strings are passed over, so this also serves for
// optional lists.
std::vector<std::string> strings(const cJSON* arr) {
    std::vector<std::string> v;
    const cJSON* it;
    cJSON_ArrayForEach(it, arr) if (cJSON_IsString(it)) v.push_back(it->valuestring);
    return v;
}

TEST_F(Assets, EveryNamedFileResolvesThroughTheSearchPaths) {
    // Pictures are a plain array of names, while the other sections are objects whose keys are the
    // names. A skeleton's key has no extension and stands for two files, the .json and the .atlas.
    std::vector<std::string> visual = strings(get(manifest.get(), "pictures"));
    const cJSON* it;
    cJSON_ArrayForEach(it, get(manifest.get(), "sheets")) visual.push_back(it->string);
    cJSON_ArrayForEach(it, get(manifest.get(), "skeletons")) {
        visual.push_back(std::string(it->string) + ".json");
        visual.push_back(std::string(it->string) + ".atlas");
    }
    cJSON_ArrayForEach(it, get(manifest.get(), "particles")) visual.push_back(it->string);
    cJSON_ArrayForEach(it, get(manifest.get(), "layouts")) visual.push_back(it->string);
    // A missing section adds no names and would pass unnoticed in the loop below. The floor of 148
    // names catches a manifest that lost some of its entries.
    EXPECT_GE(visual.size(), 76u + 11 + 42 + 8 + 11);
    for (auto& name : visual) {
        std::string r = resolve(name);
        EXPECT_FALSE(r.empty()) << name << " does not resolve";
        // Visual assets live under images/1136x640; anything under audio/ would hide them.
        if (!r.empty() && name.rfind("images/", 0) != 0) {
            // rfind with position 0 tests for a prefix. Names that start with images/ are exempt
            // because they spell out their own folder.
            EXPECT_EQ(r.rfind("images/1136x640/", 0), 0u) << name << " -> " << r;
        }
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png") {
            Png p;
            EXPECT_TRUE(readPng(kAssets + "/" + r, p, false)) << name << " is not a PNG";
        }
    }
    if (audio) {
        cJSON_ArrayForEach(it, get(audio.get(), "files")) {
            std::string name = spinepose::str(it, "name"), path = spinepose::str(it, "path");
            // An entry with a name is looked up as a bare name, and when it also gives a path the
            // lookup must end at exactly that file, or an earlier search folder shadows it. An
            // entry with only a path just has to exist.
            if (!name.empty()) {
                std::string r = resolve(name);
                EXPECT_FALSE(r.empty()) << name << " does not resolve";
                if (!path.empty() && !r.empty()) {
                    EXPECT_EQ(r, path) << name << " is hidden by another file";
                }
            } else if (!path.empty()) {
                EXPECT_TRUE(fs::is_regular_file(kAssets + "/" + path)) << path << " is missing";
            }
        }
    }
}

TEST_F(Assets, PicturesThatRegisterShareOneCanvas) {
    const cJSON* group;
    cJSON_ArrayForEach(group, get(manifest.get(), "sameCanvas")) {
        std::vector<std::string> names = strings(group);
        ASSERT_FALSE(names.empty());
        // The first picture sets the canvas and each one in the group is compared with it, which
        // is enough to prove them all equal. A name that does not resolve fails at the read.
        Png first;
        ASSERT_TRUE(readPng(kAssets + "/" + resolve(names[0]), first, false)) << names[0];
        for (auto& n : names) {
            Png p;
            ASSERT_TRUE(readPng(kAssets + "/" + resolve(n), p, false)) << n;
            EXPECT_EQ(p.w, first.w) << n;
            EXPECT_EQ(p.h, first.h) << n;
        }
    }
}

TEST_F(Assets, SheetsHoldTheirFramesAtTheMeasuredSizes) {
    std::set<std::string> seen;  // frame names share one cache, so they must be unique
    const cJSON* sh;
    cJSON_ArrayForEach(sh, get(manifest.get(), "sheets")) {
        SCOPED_TRACE(sh->string);
        std::string path = kAssets + "/" + resolve(sh->string);
        Sheet sheet;
        std::string err;
        // These are ASSERTs because the checks after them use the sheet and the texture. The frame
        // checks are mostly EXPECTs, so one run reports every frame that is off.
        ASSERT_TRUE(loadSheet(path, sheet, err)) << err;
        std::string wantTex = spinepose::str(sh, "texture");
        if (!wantTex.empty()) {
            EXPECT_EQ(sheet.texture, wantTex);
        }
        // The texture sits beside the plist and is as large as the plist says.
        Png tex;
        ASSERT_TRUE(readPng((fs::path(path).parent_path() / sheet.texture).string(), tex, false)) << sheet.texture;
        EXPECT_EQ(tex.w, sheet.texSize[0]);
        EXPECT_EQ(tex.h, sheet.texSize[1]);
        bool untrimmed = cJSON_IsTrue(get(sh, "untrimmed"));
        const cJSON* fr;
        cJSON_ArrayForEach(fr, get(sh, "frames")) {
            auto f = sheet.frames.find(fr->string);
            ASSERT_NE(f, sheet.frames.end()) << "missing frame " << fr->string;
            // The set lives across all sheets, so insert reports false for a name already used in
            // an earlier sheet as well as in this one.
            EXPECT_TRUE(seen.insert(fr->string).second) << "frame name used twice: " << fr->string;
            const Frame& fm = f->second;
            EXPECT_EQ(fm.size[0], cJSON_GetArrayItem(fr, 0)->valueint) << fr->string;
            EXPECT_EQ(fm.size[1], cJSON_GetArrayItem(fr, 1)->valueint) << fr->string;
            EXPECT_FALSE(fm.rotated) << fr->string;
            EXPECT_LE(fm.rect[0] + fm.rect[2], tex.w) << fr->string;
            EXPECT_LE(fm.rect[1] + fm.rect[3], tex.h) << fr->string;
            EXPECT_LE(fm.src[0] + fm.src[2], fm.size[0]) << fr->string;
            EXPECT_LE(fm.src[1] + fm.src[3], fm.size[1]) << fr->string;
            // The offset is where the trimmed centre sits relative to the original centre (y up).
            EXPECT_NEAR(fm.offset[0], fm.src[0] + fm.src[2] / 2.0 - fm.size[0] / 2.0, 0.51) << fr->string;
            // For a picture 80 high with src y 20 and height 40, the expected offset is 40 - (20 +
            // 20) = 0. An odd difference in size puts a centre on a half pixel: 101 high with src
            // height 100 at y 0 gives 0.5. The 0.51 tolerance accepts such a value rounded to a
            // whole pixel.
            EXPECT_NEAR(fm.offset[1], fm.size[1] / 2.0 - (fm.src[1] + fm.src[3] / 2.0), 0.51) << fr->string;
            if (untrimmed) {
                EXPECT_EQ(fm.rect[2], fm.size[0]) << fr->string << " is trimmed";
                EXPECT_EQ(fm.rect[3], fm.size[1]) << fr->string << " is trimmed";
            }
        }
        // Each manifest frame was found above, so equal counts leave no room for a frame the
        // manifest does not know.
        EXPECT_EQ(sheet.frames.size(), size_t(cJSON_GetArraySize(get(sh, "frames")))) << "unexpected extra frames";
    }
    EXPECT_EQ(seen.size(), 128u);
}

TEST_F(Assets, BackgroundPairsTileWithoutASeamInEitherOrder) {
    const cJSON* t;
    cJSON_ArrayForEach(t, get(manifest.get(), "tiling")) {
        std::string sheetName = spinepose::str(t, "sheet"), prefix = spinepose::str(t, "prefix");
        SCOPED_TRACE(sheetName);
        std::string path = kAssets + "/" + resolve(sheetName);
        Sheet sheet;
        std::string err;
        ASSERT_TRUE(loadSheet(path, sheet, err)) << err;
        Png tex;
        ASSERT_TRUE(readPng((fs::path(path).parent_path() / sheet.texture).string(), tex, true));
        // Layers are numbered from 1, so the default of 0 for opaqueLayer matches none and
        // switches the opacity check off.
        int layers = int(spinepose::num(t, "layers", 0)), opaque = int(spinepose::num(t, "opaqueLayer", 0));
        for (int l = 1; l <= layers; ++l) {
            std::string a = prefix + "_layer" + std::to_string(l) + "_01.png", b = prefix + "_layer" + std::to_string(l) + "_02.png";
            // This must come before the lookups with [], which would otherwise insert an all-zero
            // frame for a missing name and compare empty pictures.
            ASSERT_TRUE(sheet.frames.count(a) && sheet.frames.count(b)) << a;
            Png pa = framePicture(tex, sheet.frames[a]), pb = framePicture(tex, sheet.frames[b]);
            EXPECT_EQ(pa.w, 640) << a;
            // Pictures stack _01, _02, _01, ... upward: the top row of each must continue the
            // bottom row of the other.
            for (auto [top, bottom, names] : {std::make_tuple(&pa, &pb, a + " top vs " + b + " bottom"),
                                              std::make_tuple(&pb, &pa, b + " top vs " + a + " bottom")}) {
                RowDiff d = rowDifference(*top, 0, *bottom, bottom->h - 1);
                // Both limits are needed. A broad shift in colour raises the mean, while a thin
                // stem that ends at the seam barely moves it: three lost pixels in a 640 wide row
                // keep the mean near 1.2 but exceed the two sharp ones allowed.
                EXPECT_LT(d.mean, 6.0) << names;
                EXPECT_LE(d.sharp, 2) << names;
            }
            if (l == opaque) {
                for (const Png* p : {&pa, &pb}) {
                    size_t clear = 0;
                    // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of
                    // 4. The comparison adds 1 for each pixel that is not fully opaque.
                    for (size_t i = 3; i < p->px.size(); i += 4) clear += p->px[i] < 255;
                    EXPECT_EQ(clear, 0u) << "the backdrop layer must be opaque";
                }
            }
        }
    }
}

// ---- skeletons --------------------------------------------------------------------------
struct AtlasRegion { int x, y, w, h; std::string page; };
// Reads the atlas line by line, with expectPage and region as its state. A blank line announces a
// new page, a line without a colon is a page or region name, and a line with a colon is an
// attribute of whichever name came last.
bool loadAtlas(const std::string& path, std::map<std::string, AtlasRegion>& regions,
               std::map<std::string, std::pair<int, int>>& pages) {
    std::istringstream in(readText(path));
    std::string line, page, region;
    bool expectPage = true;
    while (std::getline(in, line)) {
        if (line.empty()) { expectPage = true; continue; }
        if (line.find(':') == std::string::npos) {
            // Clearing region matters when a second page starts: its "size:" line would otherwise
            // be stored in the last region of the page before.
            if (expectPage) { page = line; pages[page] = {0, 0}; expectPage = false; region.clear(); }
            else { region = line; regions[region] = {0, 0, 0, 0, page}; }
            continue;
        }
        int a, b;
        if (region.empty()) {
            if (std::sscanf(line.c_str(), "size: %d,%d", &a, &b) == 2) pages[page] = {a, b};
        } else {
            // The leading space in the format matches any indentation. Attributes other than xy
            // and size match neither pattern and are ignored.
            if (std::sscanf(line.c_str(), " xy: %d, %d", &a, &b) == 2) { regions[region].x = a; regions[region].y = b; }
            if (std::sscanf(line.c_str(), " size: %d, %d", &a, &b) == 2) { regions[region].w = a; regions[region].h = b; }
        }
    }
    return !pages.empty();
}

bool loadSkeleton(const std::string& name, spinepose::Skeleton& sk, std::string& err) {
    std::string r = resolve(name + ".json");
    if (r.empty()) { err = "missing"; return false; }
    return spinepose::parse(readText(kAssets + "/" + r), sk, err);
}

TEST_F(Assets, SkeletonsHoldEveryAnimationTheGamePlays) {
    int animations = 0;
    const cJSON* s;
    cJSON_ArrayForEach(s, get(manifest.get(), "skeletons")) {
        SCOPED_TRACE(s->string);
        spinepose::Skeleton sk;
        std::string err;
        ASSERT_TRUE(loadSkeleton(s->string, sk, err)) << err;
        // Every region drawn is in the atlas, inside a page that exists at the stated size.
        std::map<std::string, AtlasRegion> regions;
        std::map<std::string, std::pair<int, int>> pages;
        std::string atlas = kAssets + "/" + resolve(std::string(s->string) + ".atlas");
        ASSERT_TRUE(loadAtlas(atlas, regions, pages));
        // A page without a size line keeps 0 x 0 and so fails against the real picture here.
        for (auto& [page, size] : pages) {
            Png p;
            ASSERT_TRUE(readPng((fs::path(atlas).parent_path() / page).string(), p, false)) << page;
            EXPECT_EQ(p.w, size.first) << page;
            EXPECT_EQ(p.h, size.second) << page;
        }
        for (auto& [rn, r] : regions) {
            EXPECT_LE(r.x + r.w, pages[r.page].first) << rn;
            EXPECT_LE(r.y + r.h, pages[r.page].second) << rn;
        }
        for (auto& slot : sk.slots)
            for (auto& [an, at] : slot.attachments) EXPECT_TRUE(regions.count(at.path)) << "region " << at.path;
        EXPECT_FALSE(spinepose::pose(sk, nullptr, 0).empty()) << "setup pose draws nothing";
        const cJSON* a;
        // The children of a skeleton's manifest entry are its animations: the key is the name and
        // the value holds the optional maxSeconds and endsEmpty.
        cJSON_ArrayForEach(a, s) {
            const spinepose::Animation* an = sk.find(a->string);
            ASSERT_NE(an, nullptr) << "missing animation " << a->string;
            ++animations;
            // A zero-length animation would end before it shows (the cannon's end event drives the run).
            EXPECT_GT(an->duration, 0.05) << a->string;
            // Without maxSeconds the limit is so large that it never applies. The 1e-9 added below
            // only absorbs rounding when the duration equals the limit.
            double maxS = spinepose::num(a, "maxSeconds", 1e9);
            EXPECT_LE(an->duration, maxS + 1e-9) << a->string;
            // The pose is taken at the very end of the animation. By default something must still
            // be drawn then, and only an animation marked endsEmpty must have vanished.
            bool empty = spinepose::pose(sk, an, an->duration).empty();
            if (cJSON_IsTrue(get(a, "endsEmpty"))) {
                EXPECT_TRUE(empty) << a->string << " must end gone";
            } else {
                EXPECT_FALSE(empty) << a->string << " ends on an empty pose";
            }
        }
    }
    // Counts the animations the manifest asks for, not those the skeletons hold, so an entry
    // dropped from the manifest is noticed.
    EXPECT_EQ(animations, 33);
}

TEST_F(Assets, SkeletonGeometryMatchesTheRules) {
    const cJSON* g;
    cJSON_ArrayForEach(g, get(manifest.get(), "skeletonGeometry")) {
        SCOPED_TRACE(g->string);
        spinepose::Skeleton sk;
        std::string err;
        ASSERT_TRUE(loadSkeleton(g->string, sk, err)) << err;
        double scale = spinepose::num(g, "scale", 1);
        // The box is in skeleton units with y up. Manifest sizes are in scaled units, so the
        // measures compared with them are multiplied by scale first.
        auto box = spinepose::bounds(spinepose::pose(sk, nullptr, 0));
        ASSERT_FALSE(box.empty);
        const cJSON* size = get(g, "setupSize");
        if (size) {
            // A ladder is drawn over exactly the box its frame measures, centred on its node.
            EXPECT_NEAR((box.x1 - box.x0) * scale, cJSON_GetArrayItem(size, 0)->valuedouble, 0.5);
            EXPECT_NEAR((box.y1 - box.y0) * scale, cJSON_GetArrayItem(size, 1)->valuedouble, 0.5);
            EXPECT_NEAR((box.x0 + box.x1) / 2, 0, 0.5);
            EXPECT_NEAR((box.y0 + box.y1) / 2, 0, 0.5);
        }
        if (cJSON_IsTrue(get(g, "baseAtOrigin"))) {
            EXPECT_NEAR(box.y0, 0, 0.5) << "the base must sit on the origin";
        }
        // The slow balloon's string must reach down to the frog's head.
        const cJSON* bottom = get(g, "setupBottom");
        // The test for a number, not a default value, decides whether the check applies, because
        // any height, zero included, is a valid bottom.
        if (cJSON_IsNumber(bottom)) {
            EXPECT_NEAR(box.y0 * scale, bottom->valuedouble, 4.0);
        }
        double maxHalf = spinepose::num(g, "maxHalfHeight", 0);
        if (maxHalf > 0) {
            for (auto& an : sk.animations)
                for (double t : spinepose::sampleTimes(an)) {
                    auto b = spinepose::bounds(spinepose::pose(sk, &an, t));
                    // The larger reach above or below the origin counts: a box from -30 to 20 at
                    // scale 1 gives 30, which must be under the limit. Every animation is checked
                    // at each sampled time, since a pose in the middle can reach further than the
                    // setup pose.
                    EXPECT_LT(std::max(std::fabs(b.y0), std::fabs(b.y1)) * scale, maxHalf) << an.name << " at " << t;
                }
        }
    }
}

TEST_F(Assets, FrogBoxStaysTheSameInEveryPose) {
    const cJSON* f = get(manifest.get(), "frog");
    ASSERT_NE(f, nullptr);
    spinepose::Skeleton sk;
    std::string err;
    ASSERT_TRUE(loadSkeleton(spinepose::str(f, "skeleton"), sk, err)) << err;
    double scale = spinepose::num(f, "scale", 1);
    double W = cJSON_GetArrayItem(get(f, "size"), 0)->valuedouble, H = cJSON_GetArrayItem(get(f, "size"), 1)->valuedouble;
    // A null animation means the setup pose. The box must keep its size and also its place: with H
    // = 35 and scale 1 it runs from -10 to 25, so the soles stay 10 below the origin.
    auto check = [&](const spinepose::Animation* an, double t) {
        auto b = spinepose::bounds(spinepose::pose(sk, an, t));
        std::string where = (an ? an->name : std::string("setup")) + " at " + std::to_string(t);
        EXPECT_NEAR((b.x1 - b.x0) * scale, W, 0.05) << where;
        EXPECT_NEAR((b.y1 - b.y0) * scale, H, 0.05) << where;
        // The landing line puts the origin H x 10/35 above the ladder top: the soles.
        EXPECT_NEAR(b.y0 * scale, -H * 10.0 / 35.0, 0.05) << where;
    };
    check(nullptr, 0);
    // The manifest states the sole depth as a number of its own, so it must be changed together
    // with the frog's height.
    EXPECT_NEAR(spinepose::num(f, "solesBelowOrigin", 0), H * 10.0 / 35.0, 0.01);
    // Without any animation the loop below would pass having checked nothing.
    ASSERT_FALSE(sk.animations.empty());
    for (auto& an : sk.animations)
        for (double t : spinepose::sampleTimes(an)) check(&an, t);
}

// ---- particles --------------------------------------------------------------------------
TEST_F(Assets, ParticlesAreCompleteAndLastAsLongAsTheirUse) {
    const cJSON* p;
    cJSON_ArrayForEach(p, get(manifest.get(), "particles")) {
        SCOPED_TRACE(p->string);
        std::string r = resolve(p->string);
        ASSERT_FALSE(r.empty());
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((kAssets + "/" + r).c_str()));
        pugi::xml_node d = doc.child("plist").child("dict");
        auto value = [&](const char* k) { return dictValue(d, k); };
        for (const char* k : {"maxParticles", "duration", "particleLifespan", "emitterType", "angle", "speed",
                              "startParticleSize", "finishParticleSize", "startColorAlpha", "finishColorAlpha",
                              "blendFuncSource", "blendFuncDestination", "textureFileName"})
            EXPECT_TRUE(value(k)) << "missing key " << k;
        std::string tex = value("textureFileName").text().get();
        Png png;
        EXPECT_TRUE(readPng((fs::path(kAssets + "/" + r).parent_path() / tex).string(), png, false)) << tex;
        // The variance is not among the required keys above; when absent it reads as 0.
        double duration = value("duration").text().as_double(), life = value("particleLifespan").text().as_double(),
               lifeVar = value("particleLifespanVariance").text().as_double();
        EXPECT_GT(value("maxParticles").text().as_int(), 0);
        EXPECT_GT(life, 0);
        if (cJSON_IsTrue(get(p, "endless"))) {
            // Hidden and shown again for later uses, so it must never run out.
            EXPECT_LT(duration, 0) << "must emit forever";
        } else {
            double limit = spinepose::num(p, "finishWithin", 0);
            EXPECT_GT(duration, 0);
            // The last particle can appear when emission stops and live for the longest lifespan.
            // A duration of 0.5, a life of 1 and a variance of 0.25 need a limit of at least 1.75.
            // A finite effect without finishWithin has limit 0 and fails.
            EXPECT_LE(duration + life + lifeVar, limit + 1e-9) << "still visible when its holder is removed";
        }
    }
}

// ---- layouts ----------------------------------------------------------------------------
struct Widget {
    // Borrowed from the parsed layout, so the Json document must stay alive as long as the widget
    // map is used.
    const cJSON* node;
    std::vector<std::string> path;  // names of the ancestors
};
// Walks the tree depth first with path as a stack: a widget stores a copy of its ancestors before
// its own name is pushed, and the pop restores the list for its next sibling. The multimap keeps
// repeated names so that the test can count them.
void collect(const cJSON* w, std::vector<std::string>& path, std::multimap<std::string, Widget>& out) {
    std::string name = spinepose::str(w, "name");
    out.insert({name, {w, path}});
    path.push_back(name);
    const cJSON* c;
    cJSON_ArrayForEach(c, get(w, "children")) collect(c, path, out);
    path.pop_back();
}
void pictures(const cJSON* w, std::vector<std::string>& out) {
    for (const char* k : {"image", "normal", "pressed", "disabled", "backgroundImage"}) {
        std::string s = spinepose::str(w, k);
        // Values starting with '#' are left out, so only the rest are looked up as files.
        if (!s.empty() && s[0] != '#') out.push_back(s);
    }
    const cJSON* c;
    cJSON_ArrayForEach(c, get(w, "children")) pictures(c, out);
}

TEST_F(Assets, LayoutsHoldEveryWidgetTheCodeLooksUp) {
    const std::set<std::string> kinds = {"Panel", "Button", "Text", "ImageView", "LoadingBar"};
    int layouts = 0;
    const cJSON* l;
    cJSON_ArrayForEach(l, get(manifest.get(), "layouts")) {
        SCOPED_TRACE(l->string);
        ++layouts;
        std::string r = resolve(l->string);
        ASSERT_FALSE(r.empty());
        Json doc = parseJson(kAssets + "/" + r);
        ASSERT_TRUE(doc) << "not JSON";
        EXPECT_EQ(spinepose::str(doc.get(), "format"), "ribbo-layout");
        EXPECT_EQ(spinepose::num(doc.get(), "version", 0), 1);
        const cJSON* root = get(doc.get(), "root");
        ASSERT_NE(root, nullptr);
        std::multimap<std::string, Widget> all;
        std::vector<std::string> path;
        collect(root, path, all);
        for (auto& [name, w] : all) EXPECT_TRUE(kinds.count(spinepose::str(w.node, "kind"))) << name << " has an unknown kind";
        const cJSON* want;
        cJSON_ArrayForEach(want, get(l, "widgets")) {
            auto range = all.equal_range(want->string);
            ASSERT_NE(range.first, range.second) << "missing widget " << want->string;
            EXPECT_EQ(all.count(want->string), 1u) << "widget name used twice: " << want->string;
            EXPECT_EQ(spinepose::str(range.first->second.node, "kind"), want->valuestring) << want->string;
        }
        // Needs a name that exists in the layout. Names used by the checks below should also be
        // listed under widgets, where the ASSERT above stops the test if one is missing.
        auto widget = [&](const std::string& n) { return all.find(n)->second.node; };
        for (auto& n : strings(get(l, "startTransparent")))
            EXPECT_EQ(spinepose::num(widget(n), "opacity", 255), 0) << n << " must start transparent";
        for (auto& n : strings(get(l, "startHidden")))
            EXPECT_FALSE(cJSON_IsTrue(get(widget(n), "visible")) || !get(widget(n), "visible")) << n << " must start hidden";
        const cJSON* inside;
        cJSON_ArrayForEach(inside, get(l, "inside")) {
            for (auto& n : strings(inside)) {
                auto& anc = all.find(n)->second.path;
                // The ancestor may be at any depth, so wrapping a widget in another panel does not
                // break this check.
                EXPECT_NE(std::find(anc.begin(), anc.end(), inside->string), anc.end())
                    << n << " must ride on " << inside->string;
            }
        }
        if (cJSON_IsTrue(get(l, "touchTransparentPanels"))) {
            // Taps on the play field belong to the game: no panel may claim them.
            for (auto& [name, w] : all)
                if (spinepose::str(w.node, "kind") == "Panel") {
                    EXPECT_FALSE(cJSON_IsTrue(get(w.node, "touchEnabled"))) << name;
                }
        }
        if (cJSON_IsTrue(get(l, "rootPassesTouches"))) {
            EXPECT_FALSE(cJSON_IsTrue(get(root, "touchEnabled"))) << "the screen's own listener under the layout must see taps";
        }
        if (cJSON_IsTrue(get(l, "absorbsTouches"))) {
            bool absorbs = cJSON_IsTrue(get(root, "touchEnabled")) && cJSON_IsTrue(get(root, "fillVisible"));
            EXPECT_TRUE(absorbs) << "needs a full-screen root that takes touches";
        }
        std::vector<std::string> pics;
        pictures(root, pics);
        for (auto& p : pics) {
            std::string pr = resolve(p);
            // An unresolved picture gives an empty string, which lacks the prefix too, so this one
            // check covers both a missing file and one found in the wrong place.
            EXPECT_EQ(pr.rfind("images/1136x640/", 0), 0u) << "picture " << p << " does not resolve";
        }
    }
    EXPECT_EQ(layouts, 11);
}

TEST_F(Assets, PreloadFoldersHoldExactlyTheirLayoutsPictures) {
    const cJSON* f;
    cJSON_ArrayForEach(f, get(manifest.get(), "preloadFolders")) {
        std::string folder = spinepose::str(f, "folder"), layout = spinepose::str(f, "layout");
        SCOPED_TRACE(folder);
        ASSERT_TRUE(fs::is_directory(kAssets + "/" + folder));
        Json doc = parseJson(kAssets + "/" + resolve(layout));
        ASSERT_TRUE(doc);
        std::vector<std::string> pics;
        pictures(get(doc.get(), "root"), pics);
        std::set<std::string> used;
        for (auto& p : pics) {
            std::string r = resolve(p);
            // The folder in the manifest must be written without a trailing slash to equal
            // parent_path(). This loop proves that the layout's pictures are all in the folder,
            // and the next one that the folder holds nothing else.
            EXPECT_EQ(fs::path(r).parent_path().string(), folder) << p << " is not preloaded with its layout";
            used.insert(fs::path(r).filename().string());
        }
        for (auto& e : fs::directory_iterator(kAssets + "/" + folder)) {
            if (!e.is_regular_file()) continue;
            std::string n = e.path().filename().string();
            Png p;
            EXPECT_TRUE(readPng(e.path().string(), p, false)) << n << " is not a picture";
            EXPECT_TRUE(used.count(n)) << n << " is preloaded but its layout never shows it";
        }
    }
}

}  // namespace
