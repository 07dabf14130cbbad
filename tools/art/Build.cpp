// Builds every visual asset from the sources under assets/: pictures, frame sheets,
// skeletons, particles and layouts. Rendering runs on all cores; every output file is
// written only when its bytes change.
#include "tools/art/Build.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "tools/art/Image.h"
#include "tools/art/SpinePose.h"
#include "tools/art/Template.h"

namespace fs = std::filesystem;

namespace art {
namespace {

// Turns JSON descriptions and SVG templates into PNG pages and the plist, atlas and JSON files
// that describe them. The work has three stages in a fixed order: the add functions register
// render jobs and queue closures, renderAll fills the image of each job on several threads, and
// the closures then pack and write the results. A single Ctx, owned by buildAll, carries jobs,
// closures and errors through all stages, which is why the closures may capture it by reference.
// Problems are collected as messages instead of thrown, and an error in the first two stages stops
// the run before an asset is written.
struct Job {
    std::string svg;  // path relative to the svg folder
    Vars vars;
    int w = 0, h = 0;
    Image img;
    std::string err;
};

// Shared state of one build. Nothing here is locked: workers in renderAll touch the job entries,
// while the counters, errors and written names belong to the main thread.
struct Ctx {
    std::string src, out, svgDir, imgDir;
    // Held by pointer so that a Job keeps its address while the vector grows; Entry and the queued
    // closures store plain Job pointers.
    std::vector<std::unique_ptr<Job>> jobs;
    std::vector<std::function<bool()>> assemble;  // run after rendering, in order
    std::vector<std::string> errors;
    // Output names claimed so far in this run, relative to the output folder and compared as plain
    // text.
    std::set<std::string> written;
    int pictures = 0, sheets = 0, frames = 0, skeletons = 0, particles = 0, layouts = 0;

    void fail(const std::string& m) { errors.push_back(m); }
    // Returning false goes together with a recorded error, so callers can chain writes with && and
    // need not report again. The name is claimed before the file is touched, and any ".." is
    // refused, even inside a name such as a..b.png.
    bool write(const std::string& rel, const std::string& data) {
        std::string e;
        // Every output stays inside the asset folder.
        if (rel.empty() || rel[0] == '/' || rel.find("..") != std::string::npos) {
            fail("output name leaves the asset folder: " + rel);
            return false;
        }
        if (!written.insert(rel).second) { fail("two sources write " + rel); return false; }
        if (!writeIfChanged(out + "/" + rel, data, e)) { fail(e); return false; }
        return true;
    }
    // An empty byte vector is how encodePng signals failure, and no valid PNG is empty.
    bool writePng(const std::string& rel, const Image& img) {
        auto bytes = encodePng(img);
        if (bytes.empty()) { fail("png encode failed for " + rel); return false; }
        return write(rel, std::string(bytes.begin(), bytes.end()));
    }
};

// On success the caller owns root and has to free it with cJSON_Delete; on failure there is
// nothing to free.
bool readJson(const std::string& path, cJSON*& root, std::string& err) {
    std::string text;
    if (!readFile(path, text)) { err = "cannot read " + path; return false; }
    root = cJSON_Parse(text.c_str());
    // The error pointer points into text, a local of this function, so up to 40 characters are
    // copied into the message before it returns.
    if (!root) { err = path + ": not valid JSON near '" + std::string(cJSON_GetErrorPtr() ? cJSON_GetErrorPtr() : "").substr(0, 40) + "'"; return false; }
    return true;
}

// Accepts an array of exactly two entries that are both above zero. Fractions are cut, so [10.9,
// 20] gives 10 and 20, and a string entry reads as 0 and is refused. When this returns false, w
// and h may be unset and must not be used.
bool size2(const cJSON* o, const char* key, int& w, int& h) {
    const cJSON* s = cJSON_GetObjectItemCaseSensitive(o, key);
    if (!cJSON_IsArray(s) || cJSON_GetArraySize(s) != 2) return false;
    w = cJSON_GetArrayItem(s, 0)->valueint;
    h = cJSON_GetArrayItem(s, 1)->valueint;
    return w > 0 && h > 0;
}

// The type of the JSON value decides which map it goes into; values that are neither number nor
// string are skipped. A missing vars object is fine, since the loop macro accepts null.
void readVars(const cJSON* o, Vars& v) {
    const cJSON* it;
    cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(o, "vars")) {
        if (cJSON_IsNumber(it)) v.num[it->string] = it->valuedouble;
        else if (cJSON_IsString(it)) v.str[it->string] = it->valuestring;
    }
}

// A sequence name holds exactly one integer conversion ("%d", "%05d"); anything else is
// refused rather than handed to printf.
bool validPattern(const std::string& p) {
    size_t at = p.find('%');
    if (at == std::string::npos || p.find('%', at + 1) != std::string::npos) return false;
    size_t q = at + 1;
    while (q < p.size() && std::isdigit(static_cast<unsigned char>(p[q]))) ++q;
    // Allows at most two digits before the d, which limits the width to 99. For "f_%05d.png" the
    // percent sign is at 2 and the d at 5, a distance of 3, so it passes; "%123d" has a distance
    // of 4 and is refused.
    return q < p.size() && p[q] == 'd' && q - at <= 3;
}

// The pattern itself is the format string, so it must have passed validPattern first.
// "run_%02d.png" with 7 gives "run_07.png".
std::string expandName(const std::string& pattern, int k) {
    char buf[512];
    std::snprintf(buf, sizeof buf, pattern.c_str(), k);
    return buf;
}

// One source entry → one job, or a sequence of jobs when it has "count".
struct Entry { std::string name; Job* job; };
// Registers work without rendering, so the images behind the returned entries stay blank until
// renderAll has run. A faulty entry records an error and returns an empty vector. The nameKey says
// which field holds the output name, as pictures use "out" and frames use "name".
std::vector<Entry> addJobs(Ctx& c, const cJSON* o, const char* nameKey) {
    std::vector<Entry> out;
    std::string name = spinepose::str(o, nameKey);
    std::string svg = spinepose::str(o, "svg");
    int w, h;
    if (name.empty() || svg.empty() || !size2(o, "size", w, h)) {
        c.fail(std::string("entry needs ") + nameKey + ", svg and size: " + name);
        return out;
    }
    int count = int(spinepose::num(o, "count", 0));
    int first = int(spinepose::num(o, "first", 0));
    // A count of 1 is still a sequence and needs a %d in its name; a missing, zero or negative
    // count means one plain picture.
    bool seq = count > 0;
    if (seq && !validPattern(name)) {
        c.fail("sequence name needs exactly one %d conversion: " + name);
        return out;
    }
    // Checked before the loop so that a mistyped number cannot queue a huge amount of work or
    // image memory.
    if (count > 10000 || w > 4096 || h > 4096) {
        c.fail("entry too large: " + name);
        return out;
    }
    if (!seq) count = 1;
    for (int i = 0; i < count; ++i) {
        auto j = std::make_unique<Job>();
        j->svg = svg;
        j->w = w;
        j->h = h;
        // The authored variables go in first, so the built-in names set below win when both define
        // the same one.
        readVars(o, j->vars);
        j->vars.num["w"] = w;
        j->vars.num["h"] = h;
        j->vars.num["i"] = i;
        // i counts from 0, while k starts at first and matches the number in the file name. With
        // first 5 and count 3, i runs 0, 1, 2 and k runs 5, 6, 7.
        j->vars.num["k"] = first + i;
        j->vars.num["n"] = count;
        // Stays below 1: a count of 4 gives 0, 0.25, 0.5 and 0.75, so a looping animation does not
        // show its first frame twice. The cast matters, as integer division would give 0
        // throughout.
        j->vars.num["t"] = double(i) / count;
        // The raw pointer is taken before the move on the next line. Moving the unique_ptr hands
        // over ownership but leaves the Job where it is, so the pointer remains valid.
        out.push_back({seq ? expandName(name, first + i) : name, j.get()});
        c.jobs.push_back(std::move(j));
    }
    return out;
}

// Workers draw job numbers from a shared counter, and a job is handled by one thread that writes
// its image and error alone. The jobs vector must not change size while they run.
void renderAll(Ctx& c) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            // The atomic increment hands out an index once. Each worker ends on its first index
            // past the end, so the counter finishes above the number of jobs.
            size_t i = next++;
            if (i >= c.jobs.size()) return;
            Job& j = *c.jobs[i];
            std::string text;
            // A failed job is noted and the worker goes on, so one run reports all broken drawings
            // together.
            if (!readFile(c.svgDir + "/" + j.svg, text)) { j.err = "cannot read svg " + j.svg; continue; }
            std::string e;
            std::string svg = expandTemplate(text, j.vars, c.svgDir, e);
            if (!e.empty()) { j.err = j.svg + ": " + e; continue; }
            if (!renderSvg(svg, j.w, j.h, j.img, e)) j.err = j.svg + ": " + e;
        }
    };
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1;
    // the upper bound is 8 threads.
    unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> ts;
    for (unsigned i = 0; i < n; ++i) ts.emplace_back(work);
    // Joining comes before the errors are gathered because fail is not locked. Reading them in job
    // order also keeps the messages the same from run to run, whichever thread finished first.
    for (auto& t : ts) t.join();
    for (auto& j : c.jobs)
        if (!j->err.empty()) c.fail(j->err);
}

// Shelf packing into a power-of-two page; pad pixels between neighbours. With pad = 2 each
// neighbour gets one of them for its extruded edge (extrudeEdges), so no ring overlaps another.
struct Placed { int x, y; };
// The result pos[i] belongs to sizes[i], whatever order the rectangles were placed in. False means
// that no page within maxSide was found, and W, H and pos are then not usable.
bool pack(const std::vector<std::pair<int, int>>& sizes, int pad, int maxSide, int& W, int& H,
          std::vector<Placed>& pos) {
    long area = 0;
    int maxW = 0;
    for (auto& s : sizes) { area += long(s.first + pad) * (s.second + pad); maxW = std::max(maxW, s.first + pad); }
    std::vector<size_t> order(sizes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Tallest first, so the first picture of a row sets its height and little space is lost below
    // the others. The stable sort keeps equal heights in input order, which makes the layout
    // repeatable and leaves unchanged sheets unwritten.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return sizes[a].second > sizes[b].second; });
    // Starts at the smallest power of two that holds the widest item and whose square covers the
    // padded area. Three 30x30 pictures with pad 2 have an area of 3 * 32 * 32 = 3072, so 32
    // (1024) is too small and W becomes 64 (4096).
    for (W = 16; W < maxW || long(W) * W < area; W *= 2) {}
    for (; W <= maxSide; W *= 2) {
        pos.assign(sizes.size(), {0, 0});
        int x = pad, y = pad, rowH = 0;
        for (size_t i : order) {
            int w = sizes[i].first, h = sizes[i].second;
            // Begins a new row when the item and its right-hand padding would cross the page edge.
            // In the example, the second picture would need 34 + 30 + 2 = 66 of 64 pixels, so it
            // moves to x 2, y 34, and the third goes to y 66.
            if (x + w + pad > W) { x = pad; y += rowH + pad; rowH = 0; }
            pos[i] = {x, y};
            x += w + pad;
            rowH = std::max(rowH, h);
        }
        int used = y + rowH + pad;
        for (H = 16; H < used; H *= 2) {}
        // The page may be up to twice as tall as wide; beyond that a wider one is tried. The
        // example uses 66 + 30 + 2 = 98 rows, H becomes 128, and 64x128 is accepted. An empty list
        // gives a 16x16 page.
        if (H <= maxSide && H <= W * 2) return true;
    }
    return false;
}

// Works character by character on the input, so the ampersands it adds are not escaped again.
// Quotes are left alone because the results go into element text, not into attributes.
std::string xmlEscape(const std::string& s) {
    std::string o;
    for (char ch : s) {
        if (ch == '&') o += "&amp;";
        else if (ch == '<') o += "&lt;";
        else if (ch == '>') o += "&gt;";
        else o += ch;
    }
    return o;
}

const char* kPlistHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

std::string baseName(const std::string& p) { return fs::path(p).filename().string(); }
std::string dirName(const std::string& p) {
    std::string d = fs::path(p).parent_path().string();
    return d;
}
// Without the empty check, a name with no folder would get a leading slash, which Ctx::write
// refuses.
std::string joinRel(const std::string& dir, const std::string& f) { return dir.empty() ? f : dir + "/" + f; }

// ---- pictures ---------------------------------------------------------------------------
void addPictures(Ctx& c, const cJSON* list) {
    const cJSON* o;
    cJSON_ArrayForEach(o, list) {
        for (auto& e : addJobs(c, o, "out")) {
            // The entry is captured by copy because the vector it comes from is a temporary of
            // this loop. The Job it points to belongs to the Ctx and has its image by the time the
            // closure runs.
            c.assemble.push_back([&c, e] {
                ++c.pictures;
                return c.writePng(c.imgDir + "/" + e.name, e.job->img);
            });
        }
    }
}

// ---- frame sheets -----------------------------------------------------------------------
void addSheets(Ctx& c, const cJSON* list) {
    const cJSON* o;
    cJSON_ArrayForEach(o, list) {
        std::string plist = spinepose::str(o, "plist");
        std::string texture = spinepose::str(o, "texture");
        bool trim = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(o, "trim"));
        if (plist.empty() || texture.empty()) { c.fail("sheet needs plist and texture"); continue; }
        // Shared because std::function needs a copyable closure, and the list has to outlive this
        // loop until assembly.
        auto entries = std::make_shared<std::vector<Entry>>();
        const cJSON* f;
        cJSON_ArrayForEach(f, cJSON_GetObjectItemCaseSensitive(o, "frames")) {
            // Frames from several entries join one list, whose order decides the order of the
            // plist keys. An entry that fails adds nothing here, but its recorded error keeps the
            // sheet from being assembled.
            for (auto& e : addJobs(c, f, "name")) entries->push_back(e);
        }
        c.assemble.push_back([&c, entries, plist, texture, trim] {
            std::vector<Rect> src;
            std::vector<std::pair<int, int>> sizes;
            for (auto& e : *entries) {
                // With trim, only the rectangle with visible pixels is packed; the plist values
                // below let a reader put it back at its place in the full picture.
                Rect r = trim ? opaqueBounds(e.job->img) : Rect{0, 0, e.job->w, e.job->h};
                src.push_back(r);
                sizes.push_back({r.w, r.h});
            }
            int W, H;
            std::vector<Placed> pos;
            if (!pack(sizes, 2, 4096, W, H, pos)) { c.fail("sheet " + plist + " does not fit 4096x4096"); return false; }
            Image page(W, H);
            std::string xml = kPlistHead;
            xml += "<dict>\n  <key>frames</key>\n  <dict>\n";
            for (size_t i = 0; i < entries->size(); ++i) {
                const Entry& e = (*entries)[i];
                const Rect& r = src[i];
                // From here on src, pos and entries are read with the same index, which holds
                // because sizes was filled in entry order and pack answers in that order too. The
                // blit comes before extrudeEdges, which works on pixels already in the page.
                blit(page, e.job->img, r, pos[i].x, pos[i].y);
                extrudeEdges(page, pos[i].x, pos[i].y, r.w, r.h, bordersOf(r, e.job->w, e.job->h));
                int ow = e.job->w, oh = e.job->h;
                // Offset of the trimmed centre from the original centre, y up.
                double offX = r.x + r.w / 2.0 - ow / 2.0;
                // Image rows count downwards, so the vertical part is subtracted the other way
                // round. A 100x80 picture trimmed to x 10, y 20, 40x30 gets offX = 10 + 20 - 50 =
                // -20 and offY = 40 - (20 + 15) = 5, which is left of and above the centre.
                double offY = oh / 2.0 - (r.y + r.h / 2.0);
                char buf[512];
                // The rotated flag is constantly false because pack does not turn pictures. Note
                // the mixed directions: offset has y up, while sourceColorRect keeps the rows
                // counted from the top.
                std::snprintf(buf, sizeof buf,
                              "    <key>%s</key>\n    <dict>\n"
                              "      <key>frame</key>\n      <string>{{%d,%d},{%d,%d}}</string>\n"
                              "      <key>offset</key>\n      <string>{%s,%s}</string>\n"
                              "      <key>rotated</key>\n      <false/>\n"
                              "      <key>sourceColorRect</key>\n      <string>{{%d,%d},{%d,%d}}</string>\n"
                              "      <key>sourceSize</key>\n      <string>{%d,%d}</string>\n"
                              "    </dict>\n",
                              xmlEscape(e.name).c_str(), pos[i].x, pos[i].y, r.w, r.h, formatNumber(offX).c_str(),
                              formatNumber(offY).c_str(), r.x, r.y, r.w, r.h, ow, oh);
                xml += buf;
                ++c.frames;
            }
            // The plist names its texture without a folder, so a reader looks beside the plist.
            // That is why the check further down demands the same folder for both.
            std::string texName = baseName(texture);
            char meta[1024];
            std::snprintf(meta, sizeof meta,
                          "  </dict>\n  <key>metadata</key>\n  <dict>\n"
                          "    <key>format</key>\n    <integer>2</integer>\n"
                          "    <key>realTextureFileName</key>\n    <string>%s</string>\n"
                          "    <key>size</key>\n    <string>{%d,%d}</string>\n"
                          "    <key>textureFileName</key>\n    <string>%s</string>\n"
                          "  </dict>\n</dict>\n</plist>\n",
                          xmlEscape(texName).c_str(), W, H, xmlEscape(texName).c_str());
            xml += meta;
            ++c.sheets;
            if (dirName(texture) != dirName(plist)) { c.fail("sheet texture must sit beside " + plist); return false; }
            // The texture goes first, and the plist is skipped if that fails, so a fresh plist is
            // not written for a page that could not be.
            return c.writePng(c.imgDir + "/" + texture, page) && c.write(c.imgDir + "/" + plist, xml);
        });
    }
}

// ---- skeletons --------------------------------------------------------------------------
cJSON* dup(const cJSON* o) { return o ? cJSON_Duplicate(o, 1) : nullptr; }

// cJSON's insert misbehaves in the middle of an array here; rebuild the array instead.
void insertAt(cJSON* array, int pos, cJSON* item) {
    // Takes ownership of item. The array is emptied into a vector, the item goes in at pos, and
    // everything is appended again in order.
    std::vector<cJSON*> items;
    while (cJSON_GetArraySize(array) > 0) items.push_back(cJSON_DetachItemFromArray(array, 0));
    // A position outside the array means append.
    if (pos < 0 || pos > int(items.size())) pos = int(items.size());
    items.insert(items.begin() + pos, item);
    for (cJSON* i : items) cJSON_AddItemToArray(array, i);
}

// A skeleton source may pull in a shared rig (the frog, drawn by several looks):
// "include": [{"file": "common/frog.json", "parent": "root", "x": 0, "y": 0, "scale": 0.3}]
// The rig's bones go right after their parent bone, its slots replace the slot entry
// {"include": "<file>"}, and its parts and attachments are merged in.
bool mergeIncludes(Ctx& c, cJSON* root, const std::string& name) {
    const cJSON* incs = cJSON_GetObjectItemCaseSensitive(root, "include");
    const cJSON* inc;
    cJSON_ArrayForEach(inc, incs) {
        std::string file = spinepose::str(inc, "file");
        cJSON* frag = nullptr;
        std::string e;
        if (!readJson(c.src + "/skeletons/" + file, frag, e)) { c.fail(name + ": " + e); return false; }
        // Frees the rig when the iteration ends, including the early returns. Whatever goes into
        // root therefore has to be a duplicate, not a node of the rig.
        std::shared_ptr<cJSON> hold(frag, cJSON_Delete);
        // A skeleton may leave a section out entirely; it is then created empty so that the
        // merging below has something to add to.
        auto ensure = [&](const char* key, bool array) {
            cJSON* v = cJSON_GetObjectItemCaseSensitive(root, key);
            if (!v) {
                v = array ? cJSON_CreateArray() : cJSON_CreateObject();
                cJSON_AddItemToObject(root, key, v);
            }
            return v;
        };
        cJSON* parts = ensure("parts", false);
        cJSON* atts = ensure("attachments", false);
        cJSON* bones = ensure("bones", true);
        cJSON* slots = ensure("slots", true);
        const cJSON* it;
        // An existing name is kept, so a skeleton can replace single parts or attachments of the
        // rig by defining them itself, and an earlier include wins over a later one.
        cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(frag, "parts"))
            if (!cJSON_GetObjectItemCaseSensitive(parts, it->string)) cJSON_AddItemToObject(parts, it->string, cJSON_Duplicate(it, 1));
        cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(frag, "attachments"))
            if (!cJSON_GetObjectItemCaseSensitive(atts, it->string)) cJSON_AddItemToObject(atts, it->string, cJSON_Duplicate(it, 1));
        // Bones: after the parent.
        std::string parent = spinepose::str(inc, "parent", "root");
        int at = -1, n = 0;
        cJSON_ArrayForEach(it, bones) {
            if (spinepose::str(it, "name") == parent) at = n;
            ++n;
        }
        if (at < 0) { c.fail(name + ": include parent bone " + parent + " not found"); return false; }
        // Only the first bone of the rig is attached to the chosen parent and takes the include's
        // position and scale. The others keep their own parents inside the rig, so the rig has to
        // list its root bone first.
        bool first = true;
        int pos = at + 1;
        cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(frag, "bones")) {
            cJSON* b = cJSON_Duplicate(it, 1);
            if (first) {
                // cJSON's add functions append without replacing, so the old key is removed first;
                // otherwise the bone would carry two parents and lookups would find the old one.
                cJSON_DeleteItemFromObjectCaseSensitive(b, "parent");
                cJSON_AddStringToObject(b, "parent", parent.c_str());
                for (const char* k : {"x", "y"}) {
                    const cJSON* v = cJSON_GetObjectItemCaseSensitive(inc, k);
                    if (cJSON_IsNumber(v)) { cJSON_DeleteItemFromObjectCaseSensitive(b, k); cJSON_AddNumberToObject(b, k, v->valuedouble); }
                }
                const cJSON* sc = cJSON_GetObjectItemCaseSensitive(inc, "scale");
                if (cJSON_IsNumber(sc)) {
                    cJSON_AddNumberToObject(b, "scaleX", sc->valuedouble);
                    cJSON_AddNumberToObject(b, "scaleY", sc->valuedouble);
                }
                first = false;
            }
            // Advancing pos keeps the rig's bones together and in their own order, so a parent
            // still comes before its children as Spine data requires. With the parent at index 0,
            // three bones land at 1, 2 and 3.
            insertAt(bones, pos++, b);
        }
        // Slots: in place of the placeholder.
        int sp = -1;
        n = 0;
        cJSON_ArrayForEach(it, slots) {
            if (spinepose::str(it, "include") == file) sp = n;
            ++n;
        }
        if (sp < 0) { c.fail(name + ": no slot placeholder for " + file); return false; }
        // The placeholder is removed first, so sp is now the index where it stood, and the rig's
        // slots fill that gap in order. Slot order is drawing order in Spine, so the placeholder
        // decides what appears in front of and behind the rig.
        cJSON_DeleteItemFromArray(slots, sp);
        cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(frag, "slots")) insertAt(slots, sp++, cJSON_Duplicate(it, 1));
    }
    cJSON_DeleteItemFromObjectCaseSensitive(root, "include");
    return true;
}

// The name may contain a folder, which carries over to the output files. Parts become render jobs
// now, whereas the atlas and skeleton JSON have to wait for the assembly stage.
void addSkeleton(Ctx& c, const std::string& name) {
    std::string path = c.src + "/skeletons/" + name + ".json";
    cJSON* root = nullptr;
    std::string e;
    if (!readJson(path, root, e)) { c.fail(e); return; }
    // Ownership passes to the shared pointer further down, so this early exit has to free the tree
    // itself.
    if (!mergeIncludes(c, root, name)) { cJSON_Delete(root); return; }
    struct Part { std::string name; Job* job; };
    auto parts = std::make_shared<std::vector<Part>>();
    const cJSON* p;
    cJSON_ArrayForEach(p, cJSON_GetObjectItemCaseSensitive(root, "parts")) {
        // A part's name is its key in the parts object, but addJobs reads a name field. It is
        // added to a copy so that the authored tree stays as it is.
        cJSON* tmp = cJSON_Duplicate(p, 1);
        cJSON_AddStringToObject(tmp, "name", p->string);
        auto js = addJobs(c, tmp, "name");
        cJSON_Delete(tmp);
        // A part stands for exactly one picture. A faulty one gives no entries, and addJobs has
        // then already recorded the reason.
        if (js.size() == 1) parts->push_back({p->string, js[0].job});
    }
    std::shared_ptr<cJSON> src(root, cJSON_Delete);
    // Capturing src keeps the parsed tree alive until assembly, long after this function has
    // returned.
    c.assemble.push_back([&c, parts, src, name] {
        std::string dir = dirName(name), base = baseName(name);
        std::string pageName = spinepose::str(src.get(), "page", base + ".png");
        std::vector<std::pair<int, int>> sizes;
        std::map<std::string, std::pair<int, int>> partSize;
        for (auto& pt : *parts) {
            // Remembered by name, as the attachments below refer to parts by name and need their
            // pixel size as a default.
            sizes.push_back({pt.job->w, pt.job->h});
            partSize[pt.name] = {pt.job->w, pt.job->h};
        }
        int W, H;
        std::vector<Placed> pos;
        if (!pack(sizes, 2, 2048, W, H, pos)) { c.fail("skeleton " + name + " parts do not fit one page"); return false; }
        Image page(W, H);
        std::string atlas = pageName + "\nsize: " + std::to_string(W) + "," + std::to_string(H) +
                            "\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: none\n";
        for (size_t i = 0; i < parts->size(); ++i) {
            const Part& pt = (*parts)[i];
            blit(page, pt.job->img, {0, 0, pt.job->w, pt.job->h}, pos[i].x, pos[i].y);
            extrudeEdges(page, pos[i].x, pos[i].y, pt.job->w, pt.job->h);
            char buf[512];
            // Parts are packed whole, untrimmed and unrotated, so size and orig are equal and the
            // offset is 0.
            std::snprintf(buf, sizeof buf,
                          "%s\n  rotate: false\n  xy: %d, %d\n  size: %d, %d\n  orig: %d, %d\n  offset: 0, 0\n  index: -1\n",
                          pt.name.c_str(), pos[i].x, pos[i].y, pt.job->w, pt.job->h, pt.job->w, pt.job->h);
            atlas += buf;
        }
        // Skeleton JSON: bones, slots and animations as authored; region sizes filled in
        // from the rendered parts.
        cJSON* out = cJSON_CreateObject();
        // This node is kept at hand because the bounds are added to it later, once the rest has
        // been printed and parsed.
        cJSON* skel = cJSON_AddObjectToObject(out, "skeleton");
        cJSON_AddStringToObject(skel, "hash", base.c_str());
        cJSON_AddStringToObject(skel, "spine", "3.8.99");
        cJSON* boneSrc = cJSON_GetObjectItemCaseSensitive(src.get(), "bones");
        // Copies are inserted because deleting out also frees its children, and src still owns the
        // originals. For the slots, a missing section gives null, which cJSON does not add, so the
        // key is left out.
        cJSON_AddItemToObject(out, "bones", boneSrc ? dup(boneSrc) : cJSON_CreateArray());
        cJSON_AddItemToObject(out, "slots", dup(cJSON_GetObjectItemCaseSensitive(src.get(), "slots")));
        cJSON* skins = cJSON_AddArrayToObject(out, "skins");
        cJSON* skin = cJSON_CreateObject();
        cJSON_AddItemToArray(skins, skin);
        cJSON_AddStringToObject(skin, "name", "default");
        cJSON* atts = cJSON_AddObjectToObject(skin, "attachments");
        const cJSON* slot;
        bool ok = true;
        cJSON_ArrayForEach(slot, cJSON_GetObjectItemCaseSensitive(src.get(), "attachments")) {
            cJSON* so = cJSON_AddObjectToObject(atts, slot->string);
            const cJSON* a;
            cJSON_ArrayForEach(a, slot) {
                // An attachment uses the part of its own name unless it names another, so several
                // attachments can share one picture.
                std::string part = spinepose::str(a, "part", a->string);
                auto ps = partSize.find(part);
                // Continues after an unknown part so that all of them are reported at once; ok
                // then blocks the writes at the end.
                if (ps == partSize.end()) { c.fail(name + ": attachment uses unknown part " + part); ok = false; continue; }
                cJSON* ao = cJSON_AddObjectToObject(so, a->string);
                // Spine looks a region up by the attachment's name by default, so a path is needed
                // just when the two names differ.
                if (part != a->string) cJSON_AddStringToObject(ao, "path", part.c_str());
                for (const char* k : {"x", "y", "rotation", "scaleX", "scaleY"}) {
                    const cJSON* v = cJSON_GetObjectItemCaseSensitive(a, k);
                    if (cJSON_IsNumber(v)) cJSON_AddNumberToObject(ao, k, v->valuedouble);
                }
                // The rendered size is the default, and an authored one overrides it. A part
                // rendered at 200x100 with width 100 and height 50 is shown at half size with its
                // full detail.
                double sw = spinepose::num(a, "width", ps->second.first);
                double sh = spinepose::num(a, "height", ps->second.second);
                cJSON_AddNumberToObject(ao, "width", sw);
                cJSON_AddNumberToObject(ao, "height", sh);
            }
        }
        cJSON_AddItemToObject(out, "animations", dup(cJSON_GetObjectItemCaseSensitive(src.get(), "animations")));
        char* text = cJSON_Print(out);
        // cJSON_Print returns memory the caller has to free, so the text is copied into a string
        // and released at once.
        std::string json = text;
        cJSON_free(text);
        // Fill in the setup pose size so readers that show it get a real figure.
        spinepose::Skeleton sk;
        std::string perr;
        // The finished text is read back through the parser, which both checks it and supplies the
        // skeleton whose bounds are needed. That is why it is printed twice: without the bounds
        // for parsing, then with them for the file.
        if (!spinepose::parse(json, sk, perr)) { c.fail(name + ": " + perr); ok = false; }
        else {
            auto bx = spinepose::bounds(spinepose::pose(sk, nullptr, 0));
            cJSON_AddNumberToObject(skel, "x", bx.x0);
            cJSON_AddNumberToObject(skel, "y", bx.y0);
            cJSON_AddNumberToObject(skel, "width", bx.x1 - bx.x0);
            cJSON_AddNumberToObject(skel, "height", bx.y1 - bx.y0);
            cJSON_AddStringToObject(skel, "images", "./");
            text = cJSON_Print(out);
            json = text;
            cJSON_free(text);
            json += "\n";
        }
        // Has to come after the last use of skel, which points into this tree.
        cJSON_Delete(out);
        ++c.skeletons;
        std::string rel = c.imgDir + "/" + name;
        // If ok is false nothing is written; otherwise page, atlas and JSON follow in turn, and
        // the first failure skips the rest.
        return ok && c.writePng(c.imgDir + "/" + joinRel(dir, pageName), page) && c.write(rel + ".atlas", atlas) &&
               c.write(rel + ".json", json);
    });
}

// ---- particles --------------------------------------------------------------------------
// Standard emitter keys with quiet defaults; each source overrides what it needs.
const std::vector<std::pair<const char*, double>> kParticleDefaults = {
    {"angle", 90}, {"angleVariance", 0}, {"blendFuncDestination", 771}, {"blendFuncSource", 770},
    {"duration", -1}, {"emitterType", 0},
    {"finishColorAlpha", 0}, {"finishColorBlue", 1}, {"finishColorGreen", 1}, {"finishColorRed", 1},
    {"finishColorVarianceAlpha", 0}, {"finishColorVarianceBlue", 0}, {"finishColorVarianceGreen", 0},
    {"finishColorVarianceRed", 0}, {"finishParticleSize", 8}, {"finishParticleSizeVariance", 0},
    {"gravityx", 0}, {"gravityy", 0}, {"maxParticles", 30}, {"maxRadius", 0}, {"maxRadiusVariance", 0},
    {"minRadius", 0}, {"minRadiusVariance", 0}, {"particleLifespan", 1}, {"particleLifespanVariance", 0},
    {"positionType", 0}, {"radialAccelVariance", 0}, {"radialAcceleration", 0}, {"rotatePerSecond", 0},
    {"rotatePerSecondVariance", 0}, {"rotationEnd", 0}, {"rotationEndVariance", 0}, {"rotationStart", 0},
    {"rotationStartVariance", 0}, {"sourcePositionVariancex", 0}, {"sourcePositionVariancey", 0},
    {"sourcePositionx", 0}, {"sourcePositiony", 0}, {"speed", 100}, {"speedVariance", 0},
    {"startColorAlpha", 1}, {"startColorBlue", 1}, {"startColorGreen", 1}, {"startColorRed", 1},
    {"startColorVarianceAlpha", 0}, {"startColorVarianceBlue", 0}, {"startColorVarianceGreen", 0},
    {"startColorVarianceRed", 0}, {"startParticleSize", 24}, {"startParticleSizeVariance", 0},
    {"tangentialAccelVariance", 0}, {"tangentialAcceleration", 0}, {"yCoordFlipped", 1}, {"emissionRate", 0},
};
// Keys written as integer elements; the remaining numbers become real elements. A new default that
// has to be a whole number in the plist must be listed here too.
const std::set<std::string> kIntegerKeys = {"blendFuncDestination", "blendFuncSource", "emitterType",
                                            "maxParticles", "positionType", "yCoordFlipped"};

void addParticle(Ctx& c, const std::string& name) {
    std::string path = c.src + "/particles/" + name + ".json";
    cJSON* root = nullptr;
    std::string e;
    if (!readJson(path, root, e)) { c.fail(e); return; }
    std::shared_ptr<cJSON> src(root, cJSON_Delete);
    const cJSON* tex = cJSON_GetObjectItemCaseSensitive(root, "texture");
    cJSON* tmp = cJSON_Duplicate(tex, 1);
    // The texture is named after the particle and not by the source, so the two outputs sit side
    // by side: fx/spark gives fx/spark.png and fx/spark.plist.
    std::string texName = baseName(name) + ".png";
    cJSON_AddStringToObject(tmp, "name", texName.c_str());
    auto js = addJobs(c, tmp, "name");
    cJSON_Delete(tmp);
    if (js.size() != 1) return;
    Job* job = js[0].job;
    c.assemble.push_back([&c, src, name, job, texName] {
        std::map<std::string, double> vals(kParticleDefaults.begin(), kParticleDefaults.end());
        const cJSON* it;
        bool ok = true;
        cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(src.get(), "params")) {
            // The defaults double as the list of allowed keys. A misspelled or non-numeric
            // parameter is reported instead of quietly leaving the default in force.
            if (!vals.count(it->string) || !cJSON_IsNumber(it)) { c.fail(name + ": unknown particle key " + it->string); ok = false; continue; }
            vals[it->string] = it->valuedouble;
        }
        // Readers that honour an explicit rate get the authored one; the default is the
        // classic max / lifespan.
        if (vals["emissionRate"] <= 0 && vals["particleLifespan"] > 0)
            vals["emissionRate"] = vals["maxParticles"] / vals["particleLifespan"];
        std::string xml = kPlistHead;
        xml += "<dict>\n";
        // Collected in a sorted map, so configName and textureFileName fall into alphabetical
        // place among the numbers and the file comes out the same on each build.
        std::map<std::string, std::string> all;
        for (auto& [k, v] : vals) {
            // Rounds to the nearest whole number, so 29.6 for maxParticles is written as 30.
            all[k] = kIntegerKeys.count(k) ? "<integer>" + std::to_string(long(std::lround(v))) + "</integer>"
                                           : "<real>" + formatNumber(v) + "</real>";
        }
        all["configName"] = "<string>" + xmlEscape(baseName(name)) + "</string>";
        all["textureFileName"] = "<string>" + xmlEscape(texName) + "</string>";
        for (auto& [k, v] : all) xml += "  <key>" + k + "</key>\n  " + v + "\n";
        xml += "</dict>\n</plist>\n";
        ++c.particles;
        std::string dir = dirName(name);
        return ok && c.writePng(c.imgDir + "/" + joinRel(dir, texName), job->img) &&
               c.write(c.imgDir + "/" + name + ".plist", xml);
    });
}

// ---- layouts ----------------------------------------------------------------------------
void addLayouts(Ctx& c) {
    fs::path dir = fs::path(c.src) / "layouts";
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing layouts folder sets ec, the loop ends at once, and the build goes on without
    // layouts.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file() && it->path().extension() == ".json") files.push_back(it->path());
    // Directory order is not defined, so sorting keeps the order of writes and error messages
    // stable.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
        // The generic form uses forward slashes on every platform, like the other output names.
        std::string rel = fs::relative(f, dir).generic_string();
        cJSON* root = nullptr;
        std::string e;
        if (!readJson(f.string(), root, e)) { c.fail(e); continue; }
        if (spinepose::str(root, "format") != "ribbo-layout" || !cJSON_GetObjectItemCaseSensitive(root, "root")) {
            c.fail(rel + ": not a ribbo-layout file");
            cJSON_Delete(root);
            continue;
        }
        cJSON_Delete(root);
        std::string text;
        // The parsed tree served for checking only; the file is copied byte for byte, with the
        // author's formatting.
        readFile(f.string(), text);
        c.assemble.push_back([&c, rel, text] {
            ++c.layouts;
            return c.write(c.imgDir + "/" + rel, text);
        });
    }
}

}  // namespace

// Returns 0 on success and 1 on any recorded error, for use as an exit code. An empty stamp means
// that no stamp file is wanted.
int buildAll(const std::string& srcDir, const std::string& outDir, const std::string& stamp) {
    Ctx c;
    c.src = srcDir;
    c.out = outDir;
    c.svgDir = srcDir + "/art/svg";
    c.imgDir = "images/1136x640";
    cJSON* root = nullptr;
    std::string e;
    if (!readJson(srcDir + "/art/art.json", root, e)) { std::cerr << "ribbo_art: " << e << "\n"; return 1; }
    addPictures(c, cJSON_GetObjectItemCaseSensitive(root, "pictures"));
    addSheets(c, cJSON_GetObjectItemCaseSensitive(root, "sheets"));
    const cJSON* it;
    cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(root, "skeletons")) addSkeleton(c, it->valuestring);
    cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(root, "particles")) addParticle(c, it->valuestring);
    // Possible this early because the queued closures hold copies of the strings they need and no
    // pointers into this tree.
    cJSON_Delete(root);
    addLayouts(c);
    if (c.errors.empty()) {
        renderAll(c);
        // Rendering may have added errors, so they are checked again. The closures' return values
        // can be ignored, since a false one has left its message in errors; the remaining closures
        // still run.
        if (c.errors.empty())
            for (auto& a : c.assemble) a();
    }
    if (!c.errors.empty()) {
        for (auto& m : c.errors) std::cerr << "ribbo_art: " << m << "\n";
        return 1;
    }
    std::printf("ribbo_art: %d pictures, %d sheets (%d frames), %d skeletons, %d particles, %d layouts\n", c.pictures,
                c.sheets, c.frames, c.skeletons, c.particles, c.layouts);
    // Reached only after a build without errors, so a failed run leaves the old stamp in place and
    // a build tool that compares times will try again.
    if (!stamp.empty()) {
        std::string err;
        if (!writeIfChanged(stamp, "built\n", err)) { std::cerr << err << "\n"; return 1; }
        // The stamp must be newer than the inputs even when nothing changed.
        std::error_code tec;
        fs::last_write_time(stamp, fs::file_time_type::clock::now(), tec);
    }
    return 0;
}

}  // namespace art
