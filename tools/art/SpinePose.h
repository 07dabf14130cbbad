// A small reader for the skeleton JSON we write: bones, slots, region attachments and
// rotate/translate/scale timelines (linear or stepped). Used to measure bounding boxes of
// poses and to draw poses on the contact sheet. Header-only so tests can share it.
#pragma once
#include <cjson/cJSON.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace spinepose {

// One keyframe. For rotate, a is the angle and b stays 0; for translate and scale they are x and
// y. A stepped key holds its value until the next key.
struct Key { double time = 0, a = 0, b = 0; bool stepped = false; };
struct BoneTimelines { std::vector<Key> rotate, translate, scale; };

// parent is an index into Skeleton::bones, or -1 for a root. parse() gives a parent a lower index
// than its child, and pose() relies on that to work in one pass.
struct Bone {
    std::string name;
    int parent = -1;
    double x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};
// The offset, rotation and scale are relative to the slot's bone. width and height are centred on
// that point, as bounds() assumes.
struct Attachment {
    std::string name, path;
    double x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
};
// attachment names the one shown in the setup pose, with an empty name for none; the map holds
// those the slot can switch between.
struct Slot {
    std::string name, attachment;
    int bone = -1;
    std::map<std::string, Attachment> attachments;
};
// When null is set the key hides the slot, and name is empty.
struct AttachmentKey { double time; std::string name; bool null; };
// Both maps are keyed by index into the skeleton's bones and slots, so an animation makes sense
// only with the skeleton it was parsed into. duration is the latest key time read.
struct Animation {
    std::string name;
    double duration = 0;
    std::map<int, BoneTimelines> bones;
    std::map<int, std::vector<AttachmentKey>> slotAttachments;
};
struct Skeleton {
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<Animation> animations;
    // The pointer refers into the animations vector and is invalidated if that vector grows. A
    // null result passed on to pose() gives the setup pose, so check it where a missing animation
    // matters.
    const Animation* find(const std::string& n) const {
        for (auto& a : animations) if (a.name == n) return &a;
        return nullptr;
    }
};

// A missing field and one of the wrong type both give the default.
inline double num(const cJSON* o, const char* k, double def) {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, k);
    return cJSON_IsNumber(v) ? v->valuedouble : def;
}
inline std::string str(const cJSON* o, const char* k, const std::string& def = "") {
    const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, k);
    return cJSON_IsString(v) ? std::string(v->valuestring) : def;
}

// Appends to sk, so pass an empty one. Bones are read before slots, and slots before skins and
// animations, because each later section turns names into indices through the maps filled earlier.
// On failure sk keeps what was read so far.
inline bool parse(const std::string& text, Skeleton& sk, std::string& err) {
    cJSON* root = cJSON_Parse(text.c_str());
    if (!root) { err = "not JSON"; return false; }
    std::map<std::string, int> boneIx, slotIx;
    const cJSON* it;
    cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(root, "bones")) {
        Bone b;
        b.name = str(it, "name");
        std::string p = str(it, "parent");
        if (!p.empty()) {
            auto f = boneIx.find(p);
            // The bone's own name is not in the map yet, so a bone naming itself as parent also
            // fails here unless an earlier bone had that name.
            if (f == boneIx.end()) { err = "bone " + b.name + " before its parent"; cJSON_Delete(root); return false; }
            b.parent = f->second;
        }
        b.x = num(it, "x", 0); b.y = num(it, "y", 0); b.rotation = num(it, "rotation", 0);
        b.scaleX = num(it, "scaleX", 1); b.scaleY = num(it, "scaleY", 1);
        boneIx[b.name] = int(sk.bones.size());
        sk.bones.push_back(b);
    }
    cJSON_ArrayForEach(it, cJSON_GetObjectItemCaseSensitive(root, "slots")) {
        Slot s;
        s.name = str(it, "name");
        auto f = boneIx.find(str(it, "bone"));
        if (f == boneIx.end()) { err = "slot " + s.name + " on unknown bone"; cJSON_Delete(root); return false; }
        s.bone = f->second;
        s.attachment = str(it, "attachment");
        slotIx[s.name] = int(sk.slots.size());
        sk.slots.push_back(s);
    }
    // Skins: the array form, with the older object form accepted as well.
    const cJSON* skins = cJSON_GetObjectItemCaseSensitive(root, "skins");
    auto readSkin = [&](const cJSON* atts) {
        const cJSON* slot;
        cJSON_ArrayForEach(slot, atts) {
            auto f = slotIx.find(slot->string);
            // Skin entries for unknown slots are skipped, whereas an animation using an unknown
            // slot is an error.
            if (f == slotIx.end()) continue;
            const cJSON* a;
            cJSON_ArrayForEach(a, slot) {
                Attachment at;
                at.name = a->string;
                at.path = str(a, "path", at.name);
                at.x = num(a, "x", 0); at.y = num(a, "y", 0); at.rotation = num(a, "rotation", 0);
                at.scaleX = num(a, "scaleX", 1); at.scaleY = num(a, "scaleY", 1);
                at.width = num(a, "width", 0); at.height = num(a, "height", 0);
                sk.slots[f->second].attachments[at.name] = at;
            }
        }
    };
    // Of the skins in an array, only those named "default" are read.
    if (cJSON_IsArray(skins)) {
        cJSON_ArrayForEach(it, skins) {
            if (str(it, "name") == "default") readSkin(cJSON_GetObjectItemCaseSensitive(it, "attachments"));
        }
    } else if (cJSON_IsObject(skins)) {
        readSkin(cJSON_GetObjectItemCaseSensitive(skins, "default"));
    }
    const cJSON* anims = cJSON_GetObjectItemCaseSensitive(root, "animations");
    cJSON_ArrayForEach(it, anims) {
        Animation an;
        an.name = it->string;
        const cJSON* bt;
        cJSON_ArrayForEach(bt, cJSON_GetObjectItemCaseSensitive(it, "bones")) {
            auto f = boneIx.find(bt->string);
            if (f == boneIx.end()) { err = "animation " + an.name + " moves unknown bone"; cJSON_Delete(root); return false; }
            BoneTimelines tl;
            // Reads one kind of timeline into out. da and db stand in for missing values: 0 for
            // angles and offsets, 1 for scale, which leave the setup pose unchanged.
            auto readKeys = [&](const char* kind, std::vector<Key>& out, const char* ka, const char* kb, double da, double db) {
                const cJSON* k;
                cJSON_ArrayForEach(k, cJSON_GetObjectItemCaseSensitive(bt, kind)) {
                    Key key;
                    key.time = num(k, "time", 0);
                    // The named field wins, then "value", then the default: a rotate key {"time":
                    // 0.5, "value": 30} gives a = 30.
                    key.a = num(k, ka, num(k, "value", da));
                    key.b = kb ? num(k, kb, db) : 0;
                    key.stepped = str(k, "curve") == "stepped";
                    an.duration = std::max(an.duration, key.time);
                    out.push_back(key);
                }
            };
            readKeys("rotate", tl.rotate, "angle", nullptr, 0, 0);
            readKeys("translate", tl.translate, "x", "y", 0, 0);
            readKeys("scale", tl.scale, "x", "y", 1, 1);
            an.bones[f->second] = tl;
        }
        const cJSON* st;
        cJSON_ArrayForEach(st, cJSON_GetObjectItemCaseSensitive(it, "slots")) {
            auto f = slotIx.find(st->string);
            if (f == slotIx.end()) { err = "animation " + an.name + " uses unknown slot"; cJSON_Delete(root); return false; }
            const cJSON* k;
            cJSON_ArrayForEach(k, cJSON_GetObjectItemCaseSensitive(st, "attachment")) {
                const cJSON* n = cJSON_GetObjectItemCaseSensitive(k, "name");
                // A JSON null and a missing name both mean that the slot shows nothing from this
                // key on.
                AttachmentKey ak{num(k, "time", 0), cJSON_IsString(n) ? n->valuestring : "", !cJSON_IsString(n)};
                an.duration = std::max(an.duration, ak.time);
                an.slotAttachments[f->second].push_back(ak);
            }
            const cJSON* c;
            // Colours are not stored; their key times only lengthen the animation.
            cJSON_ArrayForEach(c, cJSON_GetObjectItemCaseSensitive(st, "color")) {
                an.duration = std::max(an.duration, num(c, "time", 0));
            }
        }
        sk.animations.push_back(an);
    }
    // Names were copied into std::string, so the skeleton holds no pointers into the JSON tree.
    cJSON_Delete(root);
    return true;
}

// Value of a timeline at time t (keys sorted by time); false when the timeline is empty.
inline bool sample(const std::vector<Key>& keys, double t, double& a, double& b) {
    if (keys.empty()) return false;
    // Outside the keyed range the nearest end key holds: the first up to its own time, the last
    // after the loop.
    if (t <= keys.front().time) { a = keys.front().a; b = keys.front().b; return true; }
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const Key& k0 = keys[i];
        const Key& k1 = keys[i + 1];
        if (t < k1.time) {
            // f runs from 0 at k0 to 1 at k1: with a = 10 at time 1 and a = 30 at time 2, t = 1.25
            // gives f = 0.25 and a = 15. Stepped keys use 0 and stay at 10. The time check also
            // rules out a division by zero.
            double f = k0.stepped || k1.time <= k0.time ? 0 : (t - k0.time) / (k1.time - k0.time);
            a = k0.a + (k1.a - k0.a) * f;
            b = k0.b + (k1.b - k0.b) * f;
            return true;
        }
    }
    a = keys.back().a; b = keys.back().b;
    return true;
}

struct Affine { double a = 1, b = 0, c = 0, d = 1, x = 0, y = 0; };  // [a b; c d] + (x, y)

// Scales first, then rotates, then moves; rot is in degrees. With rot = 90 and sx = 2 the point
// (1, 0) goes to (0, 2), plus the offset.
inline Affine local(double x, double y, double rot, double sx, double sy) {
    double r = rot * M_PI / 180.0, cs = std::cos(r), sn = std::sin(r);
    return {cs * sx, -sn * sy, sn * sx, cs * sy, x, y};
}
// The result applies l first and then p, so the parent goes on the left; swapping the two gives a
// different transform.
inline Affine mul(const Affine& p, const Affine& l) {
    return {p.a * l.a + p.b * l.c, p.a * l.b + p.b * l.d, p.c * l.a + p.d * l.c, p.c * l.b + p.d * l.d,
            p.a * l.x + p.b * l.y + p.x, p.c * l.x + p.d * l.y + p.y};
}

// region is the attachment's path, not its name. world maps coordinates measured from the region's
// centre to skeleton space.
struct DrawnRegion { std::string slot, region; Affine world; double width, height; };

// The pose of an animation at time t (anim null = setup pose), as drawn regions in draw order.
inline std::vector<DrawnRegion> pose(const Skeleton& sk, const Animation* anim, double t) {
    std::vector<Affine> world(sk.bones.size());
    for (size_t i = 0; i < sk.bones.size(); ++i) {
        const Bone& b = sk.bones[i];
        double x = b.x, y = b.y, r = b.rotation, sx = b.scaleX, sy = b.scaleY;
        if (anim) {
            auto f = anim->bones.find(int(i));
            if (f != anim->bones.end()) {
                double u, v;
                // Key values are relative to the setup pose: angles and offsets are added, scales
                // multiplied. A setup rotation of 10 with a key of 30 gives 40, and a scale of 0.5
                // with a key of 2 gives 1. An empty timeline leaves the setup value alone.
                if (sample(f->second.rotate, t, u, v)) r += u;
                if (sample(f->second.translate, t, u, v)) { x += u; y += v; }
                if (sample(f->second.scale, t, u, v)) { sx *= u; sy *= v; }
            }
        }
        Affine l = local(x, y, r, sx, sy);
        // The parent's matrix is already final because its index is lower, so one pass passes
        // movement down the whole chain.
        world[i] = b.parent >= 0 ? mul(world[size_t(b.parent)], l) : l;
    }
    std::vector<DrawnRegion> out;
    for (size_t s = 0; s < sk.slots.size(); ++s) {
        const Slot& slot = sk.slots[s];
        std::string att = slot.attachment;
        bool none = att.empty();
        if (anim) {
            auto f = anim->slotAttachments.find(int(s));
            if (f != anim->slotAttachments.end()) {
                for (auto& k : f->second) {
                    // The last key passed wins, which needs the keys in time order; before the
                    // first one the setup attachment stays. The small tolerance lets a key count
                    // when t falls just short of it through rounding.
                    if (k.time <= t + 1e-9) { att = k.name; none = k.null; }
                }
            }
        }
        if (none) continue;
        auto a = slot.attachments.find(att);
        // A name the slot has no attachment for draws nothing and is not an error.
        if (a == slot.attachments.end()) continue;
        const Attachment& at = a->second;
        Affine w = mul(world[size_t(slot.bone)], local(at.x, at.y, at.rotation, at.scaleX, at.scaleY));
        out.push_back({slot.name, at.path, w, at.width, at.height});
    }
    return out;
}

// The coordinates mean nothing while empty is true.
struct Box { double x0 = 0, y0 = 0, x1 = 0, y1 = 0; bool empty = true; };

// Transforms all four corners, since rotation can make any of them the extreme. A 4 x 2 region
// turned by 90 degrees at (10, 0) covers x from 9 to 11 and y from -2 to 2.
inline Box bounds(const std::vector<DrawnRegion>& regions) {
    Box bx;
    for (auto& r : regions) {
        double hw = r.width / 2, hh = r.height / 2;
        const double cx[4] = {-hw, hw, hw, -hw}, cy[4] = {-hh, -hh, hh, hh};
        for (int i = 0; i < 4; ++i) {
            double x = r.world.a * cx[i] + r.world.b * cy[i] + r.world.x;
            double y = r.world.c * cx[i] + r.world.d * cy[i] + r.world.y;
            // The first corner seeds the box; starting from the zeros would pull the origin into
            // it.
            if (bx.empty) { bx.x0 = bx.x1 = x; bx.y0 = bx.y1 = y; bx.empty = false; }
            bx.x0 = std::min(bx.x0, x); bx.x1 = std::max(bx.x1, x);
            bx.y0 = std::min(bx.y0, y); bx.y1 = std::max(bx.y1, y);
        }
    }
    return bx;
}

// Every key time of an animation plus the midpoints between them: enough to find the
// extremes of linear motion.
inline std::vector<double> sampleTimes(const Animation& an) {
    // Both ends are added by hand because the first key may come after 0 and the duration may stem
    // from a colour key, which is not listed here.
    std::vector<double> ts{0, an.duration};
    for (auto& [i, tl] : an.bones)
        for (auto* v : {&tl.rotate, &tl.translate, &tl.scale})
            for (auto& k : *v) ts.push_back(k.time);
    for (auto& [i, ks] : an.slotAttachments)
        for (auto& k : ks) ts.push_back(k.time);
    std::sort(ts.begin(), ts.end());
    // unique drops only neighbouring equals, so the sort has to come first. Without keys, 0 and a
    // duration of 0 merge into one time.
    ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
    // Three points at the quarters go between neighbouring times: 0 and 1 also give 0.25, 0.5 and
    // 0.75. They are added to a copy so that the loop keeps walking the original key times.
    std::vector<double> all = ts;
    for (size_t i = 0; i + 1 < ts.size(); ++i)
        for (int q = 1; q < 4; ++q) all.push_back(ts[i] + (ts[i + 1] - ts[i]) * q / 4.0);
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace spinepose
