// Contact sheet: one overview PNG of every loose picture, every sheet frame and a few poses
// of every skeleton found in a built asset folder, each cell labelled with its name.
#include <cairo.h>
#include <cjson/cJSON.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <functional>
#include <memory>
#include <sstream>

#include "tools/art/Build.h"
#include "tools/art/Image.h"
#include "tools/art/SpinePose.h"
#include "tools/art/Template.h"

namespace fs = std::filesystem;

namespace art {
namespace {

// Cell size; RIBBO_CONTACT_CELL enlarges it for a closer look at a filtered set.
int kCell = 136, kThumb = 112;
// The default grid is 16 cells of 136 pixels, so 2176 pixels wide. contactSheet may rewrite kCell,
// kThumb and kCols together, and does so before any cell is drawn, because the draw callbacks read
// kThumb when they run.
int kCols = 16;

// Converts straight-alpha RGBA pixels into cairo's premultiplied ARGB32. The caller owns the
// returned surface; here both callers hand it to the shared owned list.
cairo_surface_t* toSurface(const Image& img) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.w, img.h);
    unsigned char* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const uint8_t* p = img.at(x, y);
            uint32_t a = p[3];
            // Cairo expects colour already multiplied by alpha: red 200 at alpha 128 becomes 200 *
            // 128 / 255 = 100. Unmultiplied values would give bright fringes around soft edges.
            uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
            // The stride counts bytes, so the row offset is applied before the cast to 32-bit
            // pixels. Writing whole words matches ARGB32 on either byte order.
            reinterpret_cast<uint32_t*>(d + size_t(y) * stride)[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    // Cairo must be told that the pixels changed behind its back, or it may keep using stale
    // cached data.
    cairo_surface_mark_dirty(s);
    return s;
}

// A cell stores a deferred drawing, so filtering and grid layout can happen before anything is
// painted. The callbacks hold bare surface pointers and must therefore run before the owned
// surfaces are destroyed.
struct Cell {
    std::string label;
    std::function<void(cairo_t*)> draw;  // draws into a kThumb x kThumb box at the origin
};

// Reads the plist form "{{x,y},{w,h}}": "{{2,4},{30,40}}" yields 2, 4, 30, 40. On a mismatch it
// returns false and leaves the unread entries of v as they were, so the caller fills v with zeros
// first.
bool parseRect(const std::string& s, int v[4]) {
    return std::sscanf(s.c_str(), "{{%d,%d},{%d,%d}}", &v[0], &v[1], &v[2], &v[3]) == 4;
}

// Draws one rectangle of src centred in the thumbnail box, shrinking but never enlarging it. With
// kThumb 112, a 224 x 112 picture gets scale 0.5 and is moved down by (112 - 56) / 2 = 28.
void drawFit(cairo_t* cr, cairo_surface_t* src, int sx, int sy, int w, int h) {
    double sc = std::min(1.0, std::min(double(kThumb) / w, double(kThumb) / h));
    cairo_save(cr);
    cairo_translate(cr, (kThumb - w * sc) / 2, (kThumb - h * sc) / 2);
    cairo_scale(cr, sc, sc);
    cairo_rectangle(cr, 0, 0, w, h);
    // The clip keeps neighbouring frames of the same sheet out of the cell; the negative source
    // offset below then brings the wanted rectangle to the origin.
    cairo_clip(cr);
    cairo_set_source_surface(cr, src, -sx, -sy);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Position and size are in page pixels, measured from the page's top left; page indexes the list
// of page names filled by readAtlas.
struct AtlasRegion { int page = 0, x = 0, y = 0, w = 0, h = 0; };

// Reads the atlas text line by line. A line without a colon is a name, a line with one is an
// attribute of the current region. Returns false when the file can't be read or names no page.
bool readAtlas(const fs::path& path, std::vector<std::string>& pages, std::map<std::string, AtlasRegion>& regions) {
    std::string text;
    if (!readFile(path.string(), text)) return false;
    std::istringstream in(text);
    std::string line, current;
    bool expectPage = true;
    while (std::getline(in, line)) {
        if (line.empty()) { expectPage = true; continue; }
        if (line.find(':') == std::string::npos) {
            // The first name after a blank line, or at the start of the file, is a page picture.
            // Later names are regions on the page added last, hence size() - 1.
            if (expectPage) { pages.push_back(line); expectPage = false; }
            else { current = line; regions[current].page = int(pages.size()) - 1; }
            continue;
        }
        if (current.empty()) continue;
        int a, b;
        if (std::sscanf(line.c_str(), " xy: %d, %d", &a, &b) == 2) { regions[current].x = a; regions[current].y = b; }
        if (std::sscanf(line.c_str(), " size: %d, %d", &a, &b) == 2) { regions[current].w = a; regions[current].h = b; }
    }
    return !pages.empty();
}

// Shared between the pose cells and the layout previews. The page surfaces are borrowed from the
// owned list, stand in the same order as the atlas pages, and are null where a picture failed to
// decode.
struct LoadedSkeleton {
    spinepose::Skeleton sk;
    std::map<std::string, AtlasRegion> regions;
    std::vector<cairo_surface_t*> pages;
};

// Draws drawn regions in the current (y-up) space.
void drawRegions(cairo_t* cr, const LoadedSkeleton& ls, const std::vector<spinepose::DrawnRegion>& drawn) {
    for (auto& d : drawn) {
        auto r = ls.regions.find(d.region);
        // A region missing from the atlas, or one whose page didn't load, is left out and the rest
        // of the pose is still drawn.
        if (r == ls.regions.end() || !ls.pages[size_t(r->second.page)]) continue;
        cairo_save(cr);
        cairo_matrix_t m;
        // Cairo takes the matrix column by column (xx, yx, xy, yy), so c comes before b here.
        // Swapping them would mirror the rotation.
        cairo_matrix_init(&m, d.world.a, d.world.c, d.world.b, d.world.d, d.world.x, d.world.y);
        cairo_transform(cr, &m);
        // Scales from atlas pixels to the attachment's own size: a region 100 pixels wide with a
        // width of 50 is drawn at 0.5.
        cairo_scale(cr, d.width / r->second.w, d.height / r->second.h);
        // Centres the region on its bone-space origin and then flips it. For a 100 x 60 region,
        // pixel (0, 0) lands at (-50, 30), the top left in y-up space.
        cairo_translate(cr, -r->second.w / 2.0, r->second.h / 2.0);
        cairo_scale(cr, 1, -1);
        cairo_rectangle(cr, 0, 0, r->second.w, r->second.h);
        cairo_clip(cr);
        cairo_set_source_surface(cr, ls.pages[size_t(r->second.page)], -r->second.x, -r->second.y);
        cairo_paint(cr);
        cairo_restore(cr);
    }
}

// What the screens add to their layouts at run time, so the previews show the composition:
// skeletons and pictures at their design positions (docked as their screens dock them), with the sibling
// order they get among the layout root's children.
// dockShift: 0 docked to the bottom, 0.5 to the centre, 1 to the top.
struct PreviewExtra { const char* layout; bool skeleton; const char* name; double x, y, scale, ax, ay; int z; double dockShift; };
// Entries of one layout must stay in ascending z, since draw walks them with a single forward
// cursor. Skeleton names are paths below the image root without extension, matching the keys
// contactSheet builds; picture names keep theirs.
const PreviewExtra kPreviewExtras[] = {
    {"scenes/welcome/welcome.json", true, "anim/scenes/welcome/yun", 320, 607, 1, 0, 0, 1, 0},
    {"scenes/welcome/welcome.json", true, "anim/scenes/welcome/biaoti", 320, 775, 1, 0, 0, 3, 1},
    {"scenes/welcome/welcome.json", true, "anim/scenes/welcome/baby", 157, 620, 0.45, 0, 0, 100, 0},
    {"layers/account.json", true, "anim/layers/account/light", 320, 568, 1, 0, 0, 0, 0.5},
    {"layers/account.json", true, "anim/layers/account/ribbo_3", 320, 120 + 438, 1, 0, 0, 100, 0.5},
    {"layers/rebirth.json", true, "anim/global/ribbo_2", 320, 430 + 0.45 * 440, 0.5, 0, 0, 0, 0.5},
    {"layers/loading.json", false, "scenes/loading/frog.png", 320, 560, 1, 0.5, 0, 2, 0.5},
    {"layers/loading.json", false, "scenes/loading/frog_frame.png", 320, 560, 1, 0.5, 0, 3, 0.5},
};

// ---- layout previews --------------------------------------------------------------------
// Draws a layout the way its reader lays it out on a 640 x 1136 view (docking applied):
// pictures at their anchors, text as plain captions, panel colours, bar fill.
struct LayoutPainter {
    fs::path imgRoot;
    // Failed decodes are cached as null too, so a missing picture is tried only once across all
    // layouts.
    std::map<std::string, cairo_surface_t*> cache;
    // Surfaces made by picture are added here, and contactSheet destroys them after the last
    // preview; the painter itself frees nothing.
    std::vector<cairo_surface_t*>* owned;
    std::map<std::string, std::shared_ptr<LoadedSkeleton>>* skeletons;
    // Has to be set before each top-level draw call, because it selects the matching entries of
    // kPreviewExtras.
    std::string layout;

    // Draws in the space of the layout root's children. The view is 1136 - 960 = 176 higher than
    // the design, so a dockShift of 0.5 raises the item by 88. An extra whose skeleton or picture
    // isn't found draws nothing.
    void drawExtra(cairo_t* cr, const PreviewExtra& e) {
        cairo_save(cr);
        cairo_translate(cr, e.x, e.y + (kViewH - 960) * e.dockShift);
        cairo_scale(cr, e.scale, e.scale);
        if (e.skeleton) {
            auto it = skeletons->find(e.name);
            if (it != skeletons->end()) drawRegions(cr, *it->second, spinepose::pose(it->second->sk, nullptr, 0));
        } else if (cairo_surface_t* pic = picture(e.name)) {
            double w = cairo_image_surface_get_width(pic), h = cairo_image_surface_get_height(pic);
            // Moves to the picture's top-left corner before flipping: a 200 x 100 picture anchored
            // at 0.5, 0.5 starts at (-100, 50).
            cairo_translate(cr, -e.ax * w, (1 - e.ay) * h);
            cairo_scale(cr, 1, -1);
            cairo_set_source_surface(cr, pic, 0, 0);
            cairo_paint(cr);
        }
        cairo_restore(cr);
    }

    cairo_surface_t* picture(const std::string& name) {
        if (name.empty() || name[0] == '#') return nullptr;
        auto it = cache.find(name);
        if (it != cache.end()) return it->second;
        Image img;
        cairo_surface_t* s = nullptr;
        if (decodePng((imgRoot / name).string(), img)) {
            s = toSurface(img);
            owned->push_back(s);
        }
        cache[name] = s;
        return s;
    }
    static double num(const cJSON* o, const char* k, double d) { return spinepose::num(o, k, d); }
    // Leaves a and b untouched unless the key holds an array of exactly two items. Callers rely on
    // this by loading the default, or a lower-ranking value, beforehand.
    static bool pair(const cJSON* o, const char* k, double& a, double& b) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, k);
        if (!cJSON_IsArray(v) || cJSON_GetArraySize(v) != 2) return false;
        a = cJSON_GetArrayItem(v, 0)->valuedouble;
        b = cJSON_GetArrayItem(v, 1)->valuedouble;
        return true;
    }
    static constexpr double kViewH = 1136;  // previews show a 640 x 1136 view
    // Draws a widget and then, recursively, its children. pw and ph are the parent's unscaled
    // size, used for percentages; alpha is the product of the opacities above. docked is true only
    // for direct children of a fillVisible widget.
    void draw(cairo_t* cr, const cJSON* w, double pw, double ph, double alpha, bool docked = false) {
        const cJSON* vis = cJSON_GetObjectItemCaseSensitive(w, "visible");
        if (cJSON_IsFalse(vis)) return;
        // Opacity runs from 0 to 255 and multiplies down the tree: 128 inside 128 gives about
        // 0.25. At zero the whole subtree is skipped, children included.
        alpha *= num(w, "opacity", 255) / 255.0;
        if (alpha <= 0) return;
        std::string kind = spinepose::str(w, "kind");
        std::string picName = kind == "Button" ? spinepose::str(w, "normal") : spinepose::str(w, "image");
        cairo_surface_t* pic = picture(picName);
        // The size is settled in rising priority: the picture's own size, then "size", then
        // "percentSize", then the full view for fillVisible. Each step overwrites the one before.
        double sw = 0, sh = 0;
        if (pic) { sw = cairo_image_surface_get_width(pic); sh = cairo_image_surface_get_height(pic); }
        pair(w, "size", sw, sh);
        double px, py;
        // The values are fractions despite the key's name: 0.5 in a parent 640 wide gives 320.
        if (pair(w, "percentSize", px, py)) { sw = pw * px; sh = ph * py; }
        bool fill = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(w, "fillVisible"));
        if (fill) { sw = 640; sh = kViewH; }
        double x = 0, y = 0;
        pair(w, "position", x, y);
        if (pair(w, "percentPosition", px, py)) { x = pw * px; y = ph * py; }
        // Docking against a view taller than the 960-high design space.
        const cJSON* dock = cJSON_GetObjectItemCaseSensitive(w, "dock");
        if (docked && cJSON_IsArray(dock) && cJSON_GetArraySize(dock) == 2) {
            // Only the second, vertical entry is read. "center" adds 88, "top" adds 176, and other
            // values leave the design position alone. A non-string entry has a null valuestring
            // and becomes empty text.
            std::string v = cJSON_GetArrayItem(dock, 1)->valuestring ? cJSON_GetArrayItem(dock, 1)->valuestring : "";
            if (v == "center") y += (kViewH - 960) / 2.0;
            if (v == "top") y += kViewH - 960;
        }
        // Panels default to their bottom-left corner and other kinds to their centre, unless
        // "anchor" says otherwise.
        double ax = kind == "Panel" ? 0 : 0.5, ay = ax;
        pair(w, "anchor", ax, ay);
        double scx = 1, scy = 1;
        const cJSON* sc = cJSON_GetObjectItemCaseSensitive(w, "scale");
        // "scale" may be one number for both axes or a pair.
        if (cJSON_IsNumber(sc)) scx = scy = sc->valuedouble;
        else pair(w, "scale", scx, scy);
        cairo_save(cr);
        cairo_translate(cr, x, y);
        // The space is y-up here, where cairo's positive angles turn anticlockwise. The minus sign
        // makes a positive "rotation" turn clockwise.
        cairo_rotate(cr, -num(w, "rotation", 0) * M_PI / 180.0);
        cairo_scale(cr, scx, scy);
        // Applied last, so rotation and scaling pivot on the anchor. Afterwards the origin is the
        // widget's bottom-left corner, which the background, picture and children below all count
        // on.
        cairo_translate(cr, -ax * sw, -ay * sh);
        if (kind == "Panel") {
            const cJSON* bg = cJSON_GetObjectItemCaseSensitive(w, "backgroundColor");
            if (cJSON_IsArray(bg) && cJSON_GetArraySize(bg) == 3) {
                cairo_set_source_rgba(cr, cJSON_GetArrayItem(bg, 0)->valuedouble / 255, cJSON_GetArrayItem(bg, 1)->valuedouble / 255,
                                      cJSON_GetArrayItem(bg, 2)->valuedouble / 255, alpha * num(w, "backgroundOpacity", 255) / 255);
                cairo_rectangle(cr, 0, 0, sw, sh);
                cairo_fill(cr);
            }
        }
        if (pic && sw > 0 && sh > 0) {
            // A bar is cut, not squeezed: at 25 percent the clip shows the left quarter of the
            // picture. This local fill hides the fillVisible flag only inside this block; the flag
            // is used again for the children.
            double fill = kind == "LoadingBar" ? std::min(100.0, std::max(0.0, num(w, "percent", 100))) / 100 : 1;
            if (kind == "LoadingBar" && fill <= 0) fill = 0.6;  // show the bar half full in the preview
            cairo_save(cr);
            cairo_rectangle(cr, 0, 0, sw * fill, sh);
            cairo_clip(cr);
            // Pictures are stored top row first: flip them into the y-up space.
            cairo_translate(cr, 0, sh);
            // Stretches the picture to the widget's size; the negative vertical scale puts its
            // first row at the top.
            cairo_scale(cr, sw / cairo_image_surface_get_width(pic), -sh / cairo_image_surface_get_height(pic));
            cairo_set_source_surface(cr, pic, 0, 0);
            cairo_paint_with_alpha(cr, alpha);
            cairo_restore(cr);
        }
        if (kind == "Text") {
            std::string text = spinepose::str(w, "text");
            double size = num(w, "fontSize", 24);
            cairo_save(cr);
            cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
            cairo_set_font_size(cr, size);
            cairo_text_extents_t ext;
            cairo_text_extents(cr, text.c_str(), &ext);
            std::string ha = spinepose::str(w, "hAlign", "center");
            // Text is aligned on the anchor point, not on the box edges. For a caption 80 wide the
            // shift is 0 for left, -80 for right and -40 otherwise.
            double tx = ha == "left" ? 0 : ha == "right" ? -ext.width : -ext.width / 2;
            // Lowers the baseline by about a third of the font size, 8.4 at size 24, so the
            // letters sit roughly centred on the anchor height.
            cairo_translate(cr, sw * ax + tx, sh * ay - size * 0.35);
            cairo_scale(cr, 1, -1);
            cairo_move_to(cr, 0, 0);
            cairo_text_path(cr, text.c_str());
            cairo_set_source_rgba(cr, 0, 0, 0, alpha);
            cairo_set_line_width(cr, 4);
            // Keeps the path so the same glyphs can be filled over their black outline. The fill
            // covers the inner half of the 4-unit stroke.
            cairo_stroke_preserve(cr);
            double r = 1, g = 1, b = 1, dummy;
            const cJSON* col = cJSON_GetObjectItemCaseSensitive(w, "color");
            if (cJSON_IsArray(col) && cJSON_GetArraySize(col) == 3) {
                r = cJSON_GetArrayItem(col, 0)->valuedouble / 255; g = cJSON_GetArrayItem(col, 1)->valuedouble / 255;
                b = cJSON_GetArrayItem(col, 2)->valuedouble / 255;
            }
            (void)dummy;
            cairo_set_source_rgba(cr, r, g, b, alpha);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        // Children in draw order: by z, file order for equal z.
        std::vector<std::pair<int, const cJSON*>> kids;
        const cJSON* c;
        cJSON_ArrayForEach(c, cJSON_GetObjectItemCaseSensitive(w, "children")) kids.push_back({int(num(c, "z", 0)), c});
        // Stability matters: an unstable sort could reorder overlapping siblings that share a z.
        std::stable_sort(kids.begin(), kids.end(), [](auto& a, auto& b) { return a.first < b.first; });
        bool isRoot = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(w, "fillVisible"));
        std::vector<const PreviewExtra*> extras;
        if (isRoot)
            for (auto& e : kPreviewExtras)
                if (layout == e.layout) extras.push_back(&e);
        // Merges two ordered lists. With extras at z 1, 3 and 100 and children at 0, 1 and 2, the
        // order is child 0, child 1, extra 1, child 2, extra 3, extra 100.
        size_t next = 0;
        for (auto& k : kids) {
            // Added children come after the layout's own children of the same order.
            while (next < extras.size() && extras[next]->z < k.first) drawExtra(cr, *extras[next++]);
            draw(cr, k.second, sw, sh, alpha, fill);
        }
        while (next < extras.size()) drawExtra(cr, *extras[next++]);
        cairo_restore(cr);
    }
};

}  // namespace

// Collects cells from sheets, skeletons and loose pictures in that order, then layouts, filters
// both lists, and paints them into one image. The loose pass must come last, as the earlier ones
// record which textures to leave out. Returns 0 on success and 1 when the PNG can't be written;
// inputs that can't be read are skipped.
int contactSheet(const std::string& assetDir, const std::string& outPng, const std::string& filter) {
    if (const char* cell = std::getenv("RIBBO_CONTACT_CELL")) {
        // Text that isn't a number counts as 0 and is raised to 64, leaving a 40-pixel thumbnail.
        // A value of 256 gives thumbnails of 232 and 8 columns.
        kCell = std::max(64, std::atoi(cell));
        kThumb = kCell - 24;
        kCols = std::max(1, 2048 / kCell);
    }
    fs::path root = fs::path(assetDir) / "images/1136x640";
    std::vector<fs::path> files;
    // With an error code, a missing image folder yields an empty list instead of an exception.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files.push_back(it->path());
    // Directory order is unspecified; sorting keeps the sheet's arrangement the same from run to
    // run.
    std::sort(files.begin(), files.end());
    std::set<fs::path> textures;  // pictures shown through their sheet, atlas or particle
    std::vector<Cell> cells;
    // Holds every decoded picture until the end of the function, since cells, skeletons and the
    // painter keep plain pointers to them.
    std::vector<cairo_surface_t*> owned;
    auto load = [&](const fs::path& p) -> cairo_surface_t* {
        Image img;
        if (!decodePng(p.string(), img)) return nullptr;
        owned.push_back(toSurface(img));
        return owned.back();
    };
    // Sheets first, frame by frame.
    for (auto& f : files) {
        if (f.extension() != ".plist") continue;
        pugi::xml_document doc;
        if (!doc.load_file(f.c_str())) continue;
        pugi::xml_node dict = doc.child("plist").child("dict");
        pugi::xml_node frames, meta;
        // A plist dict alternates key and value elements, so the value belonging to a key is its
        // next sibling.
        for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key")) {
            std::string n = k.text().get();
            if (n == "frames") frames = k.next_sibling();
            if (n == "metadata") meta = k.next_sibling();
            // Without a preceding frames entry, a top-level texture name marks a plist that isn't
            // a sheet. Its picture is noted here so the loose pass leaves it out.
            if (n == "textureFileName" && !frames) textures.insert(f.parent_path() / k.next_sibling().text().get());
        }
        if (!frames || !meta) continue;
        std::string texName;
        for (pugi::xml_node k = meta.child("key"); k; k = k.next_sibling("key"))
            if (std::string(k.text().get()) == "textureFileName") texName = k.next_sibling().text().get();
        fs::path tex = f.parent_path() / texName;
        textures.insert(tex);
        cairo_surface_t* s = load(tex);
        if (!s) continue;
        for (pugi::xml_node k = frames.child("key"); k; k = k.next_sibling("key")) {
            std::string name = k.text().get();
            // Stays all zero when no frame rectangle is found; drawFit then clips to an empty area
            // and the cell shows only its label.
            int r[4] = {0, 0, 0, 0};
            pugi::xml_node fd = k.next_sibling("dict");
            for (pugi::xml_node q = fd.child("key"); q; q = q.next_sibling("key"))
                if (std::string(q.text().get()) == "frame") parseRect(q.next_sibling().text().get(), r);
            cells.push_back({name, [s, r](cairo_t* cr) { drawFit(cr, s, r[0], r[1], r[2], r[3]); }});
        }
    }
    // Skeletons: setup pose and the end pose of each animation.
    std::map<std::string, std::shared_ptr<LoadedSkeleton>> skeletons;
    for (auto& f : files) {
        if (f.extension() != ".atlas") continue;
        fs::path json = f;
        json.replace_extension(".json");
        std::vector<std::string> pages;
        std::map<std::string, AtlasRegion> regions;
        std::string text, err;
        spinepose::Skeleton sk;
        // A skeleton needs its atlas and a parsable .json of the same stem. Skipping happens
        // before the pages are recorded as textures, so they can still appear as loose pictures.
        if (!readAtlas(f, pages, regions) || !readFile(json.string(), text) || !spinepose::parse(text, sk, err)) continue;
        std::vector<cairo_surface_t*> pageSurf;
        for (auto& p : pages) {
            textures.insert(f.parent_path() / p);
            // A failed page is stored as null to keep the indices in step with AtlasRegion::page.
            pageSurf.push_back(load(f.parent_path() / p));
        }
        auto skp = std::make_shared<spinepose::Skeleton>(sk);
        auto loaded = std::make_shared<LoadedSkeleton>();
        loaded->sk = sk;
        loaded->regions = regions;
        loaded->pages = pageSurf;
        // Gives keys such as "anim/scenes/welcome/yun", the form kPreviewExtras uses.
        std::string rel = fs::relative(f, root).replace_extension("").string();
        skeletons[rel] = loaded;
        // Pairs a label with an animation and a time. Three animations give seven cells: setup,
        // plus a middle and an end for each.
        std::vector<std::pair<std::string, std::pair<const spinepose::Animation*, double>>> poses;
        poses.push_back({"setup", {nullptr, 0}});
        for (auto& an : skp->animations) {
            poses.push_back({an.name + " mid", {&an, an.duration / 2}});
            poses.push_back({an.name + " end", {&an, an.duration}});
        }
        std::string base = f.stem().string();
        for (auto& [label, at] : poses) {
            // Posed right away, while the animation pointers into *skp are valid. The callback
            // captures the finished regions and the shared skeleton, not skp.
            auto drawn = spinepose::pose(*skp, at.first, at.second);
            auto bx = spinepose::bounds(drawn);
            cells.push_back({base + ":" + label, [loaded, drawn, bx](cairo_t* cr) {
                if (bx.empty) return;
                // The minimum of 1 prevents division by zero for a pose that is flat in one
                // direction.
                double w = std::max(1.0, bx.x1 - bx.x0), h = std::max(1.0, bx.y1 - bx.y0);
                // Unlike drawFit, this also enlarges, so small skeletons fill the box.
                double sc = std::min(double(kThumb) / w, double(kThumb) / h);
                cairo_save(cr);
                // Centres the bounds and turns y upwards. For x from -112 to 112 and y from 0 to
                // 112 in a 112 box, the scale is 0.5 and the origin lands at (56, 84); the top
                // edge is at 84 - 56 = 28.
                cairo_translate(cr, (kThumb - w * sc) / 2 - bx.x0 * sc, (kThumb + h * sc) / 2 + bx.y0 * sc);
                cairo_scale(cr, sc, -sc);
                // Origin marker: the point the game places.
                cairo_set_source_rgba(cr, 1, 0, 0, 0.6);
                // Dividing by the scale keeps the marker the same size on the sheet, whatever the
                // skeleton's size.
                cairo_set_line_width(cr, 1.5 / sc);
                cairo_move_to(cr, -6 / sc, 0); cairo_line_to(cr, 6 / sc, 0);
                cairo_move_to(cr, 0, -6 / sc); cairo_line_to(cr, 0, 6 / sc);
                cairo_stroke(cr);
                drawRegions(cr, *loaded, drawn);
                cairo_restore(cr);
            }});
        }
    }
    // Loose pictures.
    for (auto& f : files) {
        if (f.extension() != ".png" || textures.count(f)) continue;
        cairo_surface_t* s = load(f);
        if (!s) continue;
        int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
        cells.push_back({fs::relative(f, root).string(), [s, w, h](cairo_t* cr) { drawFit(cr, s, 0, 0, w, h); }});
    }
    std::vector<std::pair<std::string, std::shared_ptr<cJSON>>> layouts;
    for (auto& f : files) {
        // A .json beside an .atlas of the same stem is skeleton data, not a layout. The path is
        // copied because replace_extension changes it in place.
        if (f.extension() != ".json" || fs::exists(fs::path(f).replace_extension(".atlas"))) continue;
        std::string text;
        if (!readFile(f.string(), text)) continue;
        // Shared ownership lets the filter copy entries freely; cJSON_Delete runs once, with the
        // last reference.
        std::shared_ptr<cJSON> doc(cJSON_Parse(text.c_str()), cJSON_Delete);
        if (doc && spinepose::str(doc.get(), "format") == "ribbo-layout") layouts.push_back({fs::relative(f, root).string(), doc});
    }
    // Only the cells and layouts are filtered. The skeletons map stays complete, so a layout that
    // passes can still draw its extras.
    if (!filter.empty()) {
        std::vector<Cell> keep;
        for (auto& c : cells)
            if (c.label.find(filter) != std::string::npos) keep.push_back(c);
        cells.swap(keep);
        std::vector<std::pair<std::string, std::shared_ptr<cJSON>>> lk;
        for (auto& l : layouts)
            if (l.first.find(filter) != std::string::npos) lk.push_back(l);
        layouts.swap(lk);
    }
    // Layout previews reuse the grid's width: 2176 / 336 gives 6 columns by default.
    const int kLayoutW = 320, kLayoutH = 568, kLayoutCols = kCols * kCell / (kLayoutW + 16);
    // Rounds up: 17 cells in 16 columns need (17 + 15) / 16 = 2 rows.
    int rows = int(cells.size() + kCols - 1) / kCols;
    if (cells.empty()) rows = 0;
    int layoutRows = int(layouts.size() + kLayoutCols - 1) / kLayoutCols;
    int gridH = rows * kCell;
    // Layout rows go below the cell grid, each 568 high plus 24 for the caption. The height is at
    // least 1, so an empty selection still gives a valid image.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kCols * kCell, std::max(1, gridH + layoutRows * (kLayoutH + 24)));
    cairo_t* cr = cairo_create(out);
    cairo_set_source_rgb(cr, 0.82, 0.84, 0.86);
    cairo_paint(cr);
    for (size_t i = 0; i < cells.size(); ++i) {
        int cx = int(i % kCols) * kCell, cy = int(i / kCols) * kCell;
        // Checkerboard so transparent parts read as such.
        for (int y = 0; y < kThumb; y += 8)
            for (int x = 0; x < kThumb; x += 8) {
                double g = ((x + y) / 8) % 2 ? 0.95 : 0.75;
                cairo_set_source_rgb(cr, g, g, g);
                // The thumbnail sits 12 pixels in and 4 down. With the default sizes that leaves
                // 20 pixels below it for the label.
                cairo_rectangle(cr, cx + 12 + x, cy + 4 + y, 8, 8);
                cairo_fill(cr);
            }
        cairo_save(cr);
        cairo_translate(cr, cx + 12, cy + 4);
        cells[i].draw(cr);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 9);
        std::string label = cells[i].label;
        // The tail is kept because labels may be long paths whose file name comes at the end.
        if (label.size() > 26) label = "…" + label.substr(label.size() - 25);
        cairo_move_to(cr, cx + 4, cy + kCell - 8);
        cairo_show_text(cr, label.c_str());
    }
    // One painter serves all layouts, so pictures they have in common are decoded once.
    LayoutPainter painter{root, {}, &owned, &skeletons, ""};
    for (size_t i = 0; i < layouts.size(); ++i) {
        double lx = 8 + double(i % kLayoutCols) * (kLayoutW + 16), ly = gridH + double(i / kLayoutCols) * (kLayoutH + 24);
        cairo_save(cr);
        cairo_rectangle(cr, lx, ly, kLayoutW, kLayoutH);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0.35, 0.55, 0.4);  // stands in for the scene below the layout
        cairo_paint(cr);
        cairo_translate(cr, lx, ly + kLayoutH);
        // With the origin moved to the preview's bottom-left corner, this turns y upwards and
        // halves the 640 x 1136 view to 320 x 568.
        cairo_scale(cr, 0.5, -0.5);
        painter.layout = layouts[i].first;
        painter.draw(cr, cJSON_GetObjectItemCaseSensitive(layouts[i].second.get(), "root"), 640, LayoutPainter::kViewH, 1);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_font_size(cr, 12);
        cairo_move_to(cr, lx, ly + kLayoutH + 16);
        cairo_show_text(cr, layouts[i].first.c_str());
    }
    cairo_destroy(cr);
    cairo_status_t st = cairo_surface_write_to_png(out, outPng.c_str());
    cairo_surface_destroy(out);
    // Done only after all drawing, and before the status check, so a failed write releases the
    // pictures as well.
    for (auto* s : owned) cairo_surface_destroy(s);
    if (st != CAIRO_STATUS_SUCCESS) { std::cerr << "contact sheet: cannot write " << outPng << "\n"; return 1; }
    std::printf("contact sheet: %zu cells -> %s\n", cells.size(), outPng.c_str());
    return 0;
}

}  // namespace art
