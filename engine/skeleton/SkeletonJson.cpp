/*
 * Parses skeleton JSON text into SkeletonData by walking a cJSON tree in dependency order: bones,
 * slots, skins, animations. Later sections name elements of earlier ones, and those names become
 * vector indices through the lookup methods defined here. One Reader passes through the parse
 * functions, carrying the first error message and the format's major version. A false result
 * travels straight up, and the data is built in a local object that reaches the caller only when
 * the entire parse succeeds. Curve evaluation, used between two keys at playback, is here as well.
 */
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/skeleton/SkeletonData.h"

namespace engine {
namespace skeleton {

// ---- lookups ------------------------------------------------------------------

int Skin::find(int slot, const std::string& name) const {
    // The slot is checked against this skin's own table, so an index out of range reads as not
    // found.
    if (slot < 0 || static_cast<std::size_t>(slot) >= attachments.size()) return -1;
    auto it = attachments[slot].find(name);
    return it == attachments[slot].end() ? -1 : it->second;
}

// A linear scan that returns the first match, or -1. The parser calls it for each bone to detect
// duplicates and to resolve parents, so during parsing it sees just the bones stored so far.
int SkeletonData::findBone(const std::string& name) const {
    for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return static_cast<int>(i);
    return -1;
}
int SkeletonData::findSlot(const std::string& name) const {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].name == name) return static_cast<int>(i);
    return -1;
}
int SkeletonData::findSkin(const std::string& name) const {
    for (std::size_t i = 0; i < skins.size(); ++i)
        if (skins[i].name == name) return static_cast<int>(i);
    return -1;
}
// The returned pointer aims into the animations vector, so it is valid only while that vector is
// left unchanged.
const Animation* SkeletonData::findAnimation(const std::string& name) const {
    for (const Animation& a : animations)
        if (a.name == name) return &a;
    return nullptr;
}

// ---- curves -------------------------------------------------------------------

float Curve::apply(float t) const {
    // Both ends are settled before the type is looked at. A stepped curve therefore holds 0 for
    // the entire interval and jumps to 1 exactly at the next key, and a Bezier hits its end values
    // without search error.
    if (t <= 0.f) return 0.f;
    if (t >= 1.f) return 1.f;
    switch (type) {
        case Type::Linear:
            return t;
        case Type::Stepped:
            return 0.f;
        case Type::Bezier:
            break;
    }
    // Bezier from (0,0) to (1,1) with handles (cx1,cy1), (cx2,cy2); x is
    // monotonic because the handles' x lie in 0..1, so bisection finds the
    // parameter whose x is t.
    auto bez = [](float p1, float p2, float s) {
        float u = 1.f - s;
        // One coordinate of a cubic Bezier whose end points are 0 and 1, so the term for the first
        // point vanishes. With p1 = 0, p2 = 1 and s = 0.5 the terms are 0, 0.375 and 0.125, which
        // sum to 0.5.
        return 3.f * u * u * s * p1 + 3.f * u * s * s * p2 + s * s * s;
    };
    float lo = 0.f, hi = 1.f, s = t;
    // Each pass halves the interval, so 24 passes narrow it to 2^-24, about 0.00000006, which is
    // roughly the precision of a float near 1.
    for (int i = 0; i < 24; ++i) {
        s = 0.5f * (lo + hi);
        if (bez(cx1, cx2, s) < t)
            lo = s;
        else
            hi = s;
    }
    // The parameter found from x is now put into the y polynomial. The y handles are not limited
    // to 0..1, so the result may overshoot or undershoot that range.
    return bez(cy1, cy2, 0.5f * (lo + hi));
}

// ---- the reader ---------------------------------------------------------------

namespace {

// Largest magnitude accepted for a number. It lies far inside the range of float, so the narrowing
// from cJSON's double cannot produce infinity.
constexpr float kMaxMagnitude = 1e9f;

// State and typed member access shared by the parse functions. Each helper returns false after
// recording an error, and callers are expected to return at once; the `where` text tells the user
// which element was being read.
struct Reader {
    std::string error;
    int majorVersion = 3;  // from the skeleton section's "spine" member

    bool fail(const std::string& why) {
        // The first message wins, since it names the original cause. Returning false lets callers
        // write `return fail(...)`.
        if (error.empty()) error = why;
        return false;
    }

    // Optional number member; present but not a finite number is an error.
    bool num(const cJSON* obj, const char* key, float def, float& out, const std::string& where) {
        // An absent member takes the default, but a JSON null is present and not a number, so it
        // is an error here, unlike in str().
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
        if (!v) {
            out = def;
            return true;
        }
        if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble) || std::fabs(v->valuedouble) > kMaxMagnitude)
            return fail(where + ": '" + key + "' must be a number");
        out = static_cast<float>(v->valuedouble);
        return true;
    }

    // Optional string member; null counts as absent.
    bool str(const cJSON* obj, const char* key, const std::string& def, std::string& out,
             const std::string& where) {
        const cJSON* v = cJSON_GetObjectItemCaseSensitive(obj, key);
        if (!v || cJSON_IsNull(v)) {
            out = def;
            return true;
        }
        if (!cJSON_IsString(v) || !v->valuestring) return fail(where + ": '" + key + "' must be a string");
        out = v->valuestring;
        return true;
    }

    // Reads RRGGBB or RRGGBBAA into channels of 0..1. An absent, null or empty string gives a
    // default Color4F.
    bool color(const cJSON* obj, const char* key, Color4F& out, const std::string& where) {
        std::string hex;
        if (!str(obj, key, "", hex, where)) return false;
        if (hex.empty()) {
            out = Color4F();
            return true;
        }
        if (hex.size() != 6 && hex.size() != 8)
            return fail(where + ": colour '" + hex + "' is not RRGGBB[AA]");
        // Alpha starts at 1, so six digits mean opaque. "FF8000" gives 1, 128 / 255 = 0.502, 0 and
        // 1.
        float ch[4] = {1.f, 1.f, 1.f, 1.f};
        for (std::size_t i = 0; i < hex.size() / 2; ++i) {
            int value = 0;
            for (int k = 0; k < 2; ++k) {
                char c = hex[i * 2 + k];
                int d = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
                if (d < 0) return fail(where + ": colour '" + hex + "' is not hexadecimal");
                // The first digit of the pair weighs 16: "80" becomes 8 * 16 + 0 = 128.
                value = value * 16 + d;
            }
            ch[i] = value / 255.f;
        }
        out = Color4F(ch[0], ch[1], ch[2], ch[3]);
        return true;
    }

    // Accepts several spellings of a key's easing and reduces them to linear, stepped or one
    // Bezier. Each early `return true` that sets no type leaves the linear default in place; the
    // forms that carry handles collect them in h and share the code at the end.
    bool curve(const cJSON* key, Curve& out, const std::string& where) {
        out = Curve();
        const cJSON* c = cJSON_GetObjectItemCaseSensitive(key, "curve");
        float h[4] = {0.f, 0.f, 1.f, 1.f};
        if (!c) {
            // Handles as separate members.
            if (!cJSON_GetObjectItemCaseSensitive(key, "cx1")) return true;
            // The presence of cx1 alone selects this form. Handles missing beside it fall back to
            // (0, 0) and (1, 1) member by member.
            if (!num(key, "cx1", 0.f, h[0], where) || !num(key, "cy1", 0.f, h[1], where) ||
                !num(key, "cx2", 1.f, h[2], where) || !num(key, "cy2", 1.f, h[3], where))
                return false;
        } else if (cJSON_IsString(c)) {
            if (std::strcmp(c->valuestring, "stepped") == 0)
                out.type = Curve::Type::Stepped;
            else if (std::strcmp(c->valuestring, "linear") != 0)
                return fail(where + ": unknown curve '" + std::string(c->valuestring) + "'");
            return true;
        } else if (cJSON_IsArray(c)) {
            // Up to 3.x: four numbers, one Bezier (handles as fractions) for
            // every value of the key. From 4.0 the arrays hold per-channel
            // handles in time and value units: those are played linearly.
            if (majorVersion >= 4 || cJSON_GetArraySize(c) != 4) return true;
            for (int i = 0; i < 4; ++i) {
                const cJSON* v = cJSON_GetArrayItem(c, i);
                if (!cJSON_IsNumber(v) || !std::isfinite(v->valuedouble) ||
                    std::fabs(v->valuedouble) > kMaxMagnitude)
                    return fail(where + ": curve values must be numbers");
                h[i] = static_cast<float>(v->valuedouble);
            }
        } else if (cJSON_IsNumber(c)) {
            // Here the first handle value sits in "curve" itself and the others in c2 to c4. A key
            // with just "curve": 0.25 yields the handles (0.25, 0) and (1, 1).
            if (!num(key, "curve", 0.f, h[0], where) || !num(key, "c2", 0.f, h[1], where) ||
                !num(key, "c3", 1.f, h[2], where) || !num(key, "c4", 1.f, h[3], where))
                return false;
        } else {
            return fail(where + ": 'curve' must be \"stepped\", four numbers or a number");
        }
        out.type = Curve::Type::Bezier;
        // Curve::apply() searches by x and needs it to rise steadily, so the x handles are forced
        // into 0..1: 1.5 becomes 1. The y handles stay free, which permits overshoot. As h holds
        // finite numbers, fmin and fmax meet no NaN.
        out.cx1 = std::fmin(1.f, std::fmax(0.f, h[0]));
        out.cy1 = h[1];
        out.cx2 = std::fmin(1.f, std::fmax(0.f, h[2]));
        out.cy2 = h[3];
        return true;
    }

    // A key's time: a finite number not before the previous key.
    bool keyTime(const cJSON* key, float previous, float& out, const std::string& where) {
        if (!cJSON_IsObject(key)) return fail(where + ": a key must be an object");
        // A missing time means 0, which suits a first key; after a key later than 0 the order test
        // below rejects it.
        if (!num(key, "time", 0.f, out, where)) return false;
        if (out < 0.f) return fail(where + ": negative key time");
        // Equal times pass, so two keys may share a moment. Code that divides by the gap between
        // neighbouring keys must allow for a gap of zero.
        if (out < previous) return fail(where + ": keys are not in time order");
        return true;
    }
};

// Finds the inheritance mode from the named member if there is one, otherwise from the two
// booleans. When a named member exists the booleans are not looked at, and with none of them the
// mode stays Normal.
bool parseTransformMode(Reader& r, const cJSON* bone, TransformMode& mode, const std::string& where) {
    mode = TransformMode::Normal;
    // "inherit" is the later exports' name for the same member.
    const cJSON* t = cJSON_GetObjectItemCaseSensitive(bone, "transform");
    if (!t) t = cJSON_GetObjectItemCaseSensitive(bone, "inherit");
    if (t) {
        if (!cJSON_IsString(t)) return r.fail(where + ": 'transform' must be a string");
        static const struct {
            const char* name;
            TransformMode mode;
        } kModes[] = {
            {"normal", TransformMode::Normal},
            {"onlyTranslation", TransformMode::OnlyTranslation},
            {"noRotationOrReflection", TransformMode::NoRotationOrReflection},
            {"noScale", TransformMode::NoScale},
            {"noScaleOrReflection", TransformMode::NoScaleOrReflection},
        };
        for (const auto& m : kModes)
            if (std::strcmp(t->valuestring, m.name) == 0) {
                mode = m.mode;
                return true;
            }
        return r.fail(where + ": unknown transform mode '" + std::string(t->valuestring) + "'");
    }
    // Older exports: two booleans.
    const cJSON* is = cJSON_GetObjectItemCaseSensitive(bone, "inheritScale");
    const cJSON* ir = cJSON_GetObjectItemCaseSensitive(bone, "inheritRotation");
    if ((is && !cJSON_IsBool(is)) || (ir && !cJSON_IsBool(ir)))
        return r.fail(where + ": inheritScale and inheritRotation must be booleans");
    // A missing boolean counts as true, that is, inherited. So inheritScale = false alone gives
    // NoScale, and both false give OnlyTranslation.
    bool scale = !is || cJSON_IsTrue(is), rotation = !ir || cJSON_IsTrue(ir);
    if (!scale && !rotation)
        mode = TransformMode::OnlyTranslation;
    else if (!scale)
        mode = TransformMode::NoScale;
    else if (!rotation)
        mode = TransformMode::NoRotationOrReflection;
    return true;
}

// Fills data.bones in file order and demands that a parent is already stored. Each parent index is
// therefore lower than its child's, which rules out cycles and lets
// Skeleton::updateWorldTransform() work in a single forward pass.
bool parseBones(Reader& r, const cJSON* root, float scale, SkeletonData& data) {
    const cJSON* bones = cJSON_GetObjectItemCaseSensitive(root, "bones");
    if (!cJSON_IsArray(bones)) return r.fail("skeleton has no 'bones' array");
    const cJSON* b;
    cJSON_ArrayForEach(b, bones) {
        std::string where = "bone #" + std::to_string(data.bones.size());
        if (!cJSON_IsObject(b)) return r.fail(where + " is not an object");
        BoneData bd;
        if (!r.str(b, "name", "", bd.name, where)) return false;
        if (bd.name.empty()) return r.fail(where + " has no name");
        where = "bone '" + bd.name + "'";
        // Names must be unique because later sections refer to bones by name, and a second bone of
        // that name could not be reached by findBone().
        if (data.findBone(bd.name) >= 0) return r.fail(where + " is defined twice");
        std::string parent;
        if (!r.str(b, "parent", "", parent, where)) return false;
        if (!parent.empty()) {
            // The bone itself is not stored yet, so naming itself as parent fails in the same way
            // as naming an unknown bone.
            bd.parent = data.findBone(parent);
            if (bd.parent < 0) return r.fail(where + ": parent '" + parent + "' is not defined before it");
        }
        if (!r.num(b, "length", 0.f, bd.length, where) || !r.num(b, "x", 0.f, bd.x, where) ||
            !r.num(b, "y", 0.f, bd.y, where) || !r.num(b, "rotation", 0.f, bd.rotation, where) ||
            !r.num(b, "scaleX", 1.f, bd.scaleX, where) || !r.num(b, "scaleY", 1.f, bd.scaleY, where) ||
            !r.num(b, "shearX", 0.f, bd.shearX, where) || !r.num(b, "shearY", 0.f, bd.shearY, where) ||
            !parseTransformMode(r, b, bd.transformMode, where))
            return false;
        // Just lengths and positions take the load scale. Rotation, scale and shear do not depend
        // on size: at scale 0.5 an x of 40 becomes 20, while scaleX stays as read.
        bd.length *= scale;
        bd.x *= scale;
        bd.y *= scale;
        data.bones.push_back(std::move(bd));
    }
    return true;
}

// Needs the bones to be parsed, since each slot must name one. The array order is kept because it
// serves both as slot index and as draw order. A file without slots is valid.
bool parseSlots(Reader& r, const cJSON* root, SkeletonData& data) {
    const cJSON* slots = cJSON_GetObjectItemCaseSensitive(root, "slots");
    if (!slots) return true;
    if (!cJSON_IsArray(slots)) return r.fail("'slots' must be an array");
    const cJSON* s;
    cJSON_ArrayForEach(s, slots) {
        std::string where = "slot #" + std::to_string(data.slots.size());
        if (!cJSON_IsObject(s)) return r.fail(where + " is not an object");
        SlotData sd;
        if (!r.str(s, "name", "", sd.name, where)) return false;
        if (sd.name.empty()) return r.fail(where + " has no name");
        where = "slot '" + sd.name + "'";
        if (data.findSlot(sd.name) >= 0) return r.fail(where + " is defined twice");
        std::string bone, blend;
        if (!r.str(s, "bone", "", bone, where)) return false;
        // A missing "bone" leaves an empty name, which no stored bone can have, so it ends in the
        // same error as an unknown one.
        sd.bone = data.findBone(bone);
        if (sd.bone < 0) return r.fail(where + ": bone '" + bone + "' is not defined");
        if (!r.color(s, "color", sd.color, where) || !r.str(s, "attachment", "", sd.attachmentName, where) ||
            !r.str(s, "blend", "normal", blend, where))
            return false;
        if (blend == "normal")
            sd.blendMode = BlendMode::Normal;
        else if (blend == "additive")
            sd.blendMode = BlendMode::Additive;
        else if (blend == "multiply")
            sd.blendMode = BlendMode::Multiply;
        else if (blend == "screen")
            sd.blendMode = BlendMode::Screen;
        else
            return r.fail(where + ": unknown blend mode '" + blend + "'");
        data.slots.push_back(std::move(sd));
    }
    return true;
}

// Works out the four corners in bone space once at load time, so posing a region later takes one
// matrix application per corner. Width, height, position and region must have their final, scaled
// values before the call.
void computeOffsets(RegionAttachment& a) {
    float left = -a.width / 2.f, bottom = -a.height / 2.f, right = a.width / 2.f, top = a.height / 2.f;
    if (a.region && a.region->originalWidth > 0 && a.region->originalHeight > 0) {
        // Converts packed pixels to attachment units and insets the box to the part that was kept.
        // With width 100, original width 50, offset 5 and packed width 40, rsx is 2, left moves
        // from -50 to -40, and right becomes -40 + 80 = 40. The test above keeps the divisors from
        // being zero.
        float rsx = a.width / a.region->originalWidth, rsy = a.height / a.region->originalHeight;
        left += a.region->offsetX * rsx;
        bottom += a.region->offsetY * rsy;
        right = left + a.region->width * rsx;
        top = bottom + a.region->height * rsy;
    }
    const float rad = degreesToRadians(a.rotation);
    const float cs = std::cos(rad), sn = std::sin(rad);
    const Vec2 corners[4] = {{left, bottom}, {right, bottom}, {left, top}, {right, top}};
    for (int i = 0; i < 4; ++i) {
        float px = corners[i].x * a.scaleX, py = corners[i].y * a.scaleY;
        // Scale is applied first, then the rotation, then the shift. The region thus turns about
        // its own centre, and x, y places that centre in the bone's space.
        a.offset[i] = Vec2(cs * px - sn * py + a.x, sn * px + cs * py + a.y);
    }
}

// Reads one skin's map from slot to attachments. The attachments themselves go into the list
// shared by the skins, while the skin stores just their indices, so an index held by a slot
// identifies an attachment without naming its skin.
bool parseSkinAttachments(Reader& r, const cJSON* slotsObj, const Atlas& atlas, float scale, Skin& skin,
                          SkeletonData& data) {
    if (!cJSON_IsObject(slotsObj)) return r.fail("skin '" + skin.name + "' must map slots to attachments");
    const cJSON* slotEntry;
    cJSON_ArrayForEach(slotEntry, slotsObj) {
        int slot = data.findSlot(slotEntry->string ? slotEntry->string : "");
        std::string where = "skin '" + skin.name + "'";
        if (slot < 0)
            return r.fail(where + ": slot '" + std::string(slotEntry->string ? slotEntry->string : "") +
                          "' is not defined");
        if (!cJSON_IsObject(slotEntry)) return r.fail(where + ": slot entries must be objects");
        const cJSON* att;
        cJSON_ArrayForEach(att, slotEntry) {
            // Three names are in play: the key is what slots and timelines look up, the name
            // defaults to the key, and the path, used to search the atlas, defaults to the name.
            // With neither given, key "head" looks for region "head".
            std::string key = att->string ? att->string : "";
            std::string aw = where + ", attachment '" + key + "'";
            if (!cJSON_IsObject(att)) return r.fail(aw + " is not an object");
            std::string type;
            if (!r.str(att, "type", "region", type, aw)) return false;
            // The known kinds that are skipped get no entry in the skin, so a lookup there finds
            // nothing and moves on to the default skin. An unknown kind is an error.
            if (type != "region") {
                // Meshes and the other kinds are not drawn by this renderer.
                if (type == "mesh" || type == "linkedmesh" || type == "boundingbox" || type == "path" ||
                    type == "point" || type == "clipping" || type == "skinnedmesh" || type == "weightedmesh")
                    continue;
                return r.fail(aw + ": unknown attachment type '" + type + "'");
            }
            RegionAttachment a;
            // The order of this chain matters: a.name must be read before it serves as the default
            // for the path.
            if (!r.str(att, "name", key, a.name, aw) || !r.str(att, "path", a.name, a.path, aw) ||
                !r.num(att, "x", 0.f, a.x, aw) || !r.num(att, "y", 0.f, a.y, aw) ||
                !r.num(att, "rotation", 0.f, a.rotation, aw) || !r.num(att, "scaleX", 1.f, a.scaleX, aw) ||
                !r.num(att, "scaleY", 1.f, a.scaleY, aw) || !r.num(att, "width", 0.f, a.width, aw) ||
                !r.num(att, "height", 0.f, a.height, aw) || !r.color(att, "color", a.color, aw))
                return false;
            // Negative sizes are refused; mirroring is expressed by a negative scaleX or scaleY,
            // which is accepted.
            if (a.width < 0.f || a.height < 0.f) return r.fail(aw + ": negative size");
            a.x *= scale;
            a.y *= scale;
            a.width *= scale;
            a.height *= scale;
            a.region = atlas.findRegion(a.path);
            // Added once per attachment, so a path that several attachments use can be listed more
            // than once.
            if (!a.region) data.missingRegions.push_back(a.path);
            // Has to follow both the scaling and the region search, because the corners are
            // derived from each.
            computeOffsets(a);
            // The index is taken before the push, when the list's size equals the position the
            // attachment is about to get.
            skin.attachments[slot][key] = static_cast<int>(data.attachments.size());
            data.attachments.push_back(std::move(a));
        }
    }
    return true;
}

// Runs after the slots, because each skin's table gets one entry per slot. Array and object
// layouts differ just in where the name and the attachment map sit, so both feed the same `add`
// helper.
bool parseSkins(Reader& r, const cJSON* root, const Atlas& atlas, float scale, SkeletonData& data) {
    const cJSON* skins = cJSON_GetObjectItemCaseSensitive(root, "skins");
    if (!skins) return true;
    auto add = [&](const std::string& name, const cJSON* attachments) {
        if (data.findSkin(name) >= 0) return r.fail("skin '" + name + "' is defined twice");
        Skin skin;
        skin.name = name;
        skin.attachments.resize(data.slots.size());
        // A skin without an attachment map is kept as an empty one, so it can still be selected.
        if (attachments && !parseSkinAttachments(r, attachments, atlas, scale, skin, data)) return false;
        data.skins.push_back(std::move(skin));
        return true;
    };
    const cJSON* s;
    if (cJSON_IsArray(skins)) {
        // Newer exports: [{ "name": ..., "attachments": { slot: { key: {...} } } }]
        cJSON_ArrayForEach(s, skins) {
            if (!cJSON_IsObject(s)) return r.fail("skins: each skin must be an object");
            std::string name;
            if (!r.str(s, "name", "", name, "skin")) return false;
            if (name.empty()) return r.fail("skins: a skin has no name");
            if (!add(name, cJSON_GetObjectItemCaseSensitive(s, "attachments"))) return false;
        }
    } else if (cJSON_IsObject(skins)) {
        // Older exports: { skinName: { slot: { key: {...} } } }
        cJSON_ArrayForEach(s, skins) {
            if (!add(s->string ? s->string : "", s)) return false;
        }
    } else {
        return r.fail("'skins' must be an array or an object");
    }
    // Stays -1 when no skin is called "default". A new Skeleton then starts without a skin, and
    // findAttachment() has nothing to fall back on.
    data.defaultSkin = data.findSkin("default");
    return true;
}

// Turns the timelines of each named bone into key lists and stretches anim.duration to the latest
// key seen. Values are stored as read, apart from translation, which takes the load scale.
bool parseBoneTimelines(Reader& r, const cJSON* bones, float scale, Animation& anim,
                        const SkeletonData& data) {
    if (!cJSON_IsObject(bones)) return r.fail("animation '" + anim.name + "': 'bones' must be an object");
    const cJSON* b;
    cJSON_ArrayForEach(b, bones) {
        std::string boneName = b->string ? b->string : "";
        std::string where = "animation '" + anim.name + "', bone '" + boneName + "'";
        int bone = data.findBone(boneName);
        if (bone < 0) return r.fail(where + " is not defined");
        if (!cJSON_IsObject(b)) return r.fail(where + ": timelines must be an object");
        const cJSON* tl;
        cJSON_ArrayForEach(tl, b) {
            std::string kind = tl->string ? tl->string : "";
            BoneTimeline t;
            t.bone = bone;
            // The defaults depend on the kind: an absent x or y means 1 for scale and 0 otherwise.
            // Only translation is a distance, so only it is multiplied: x = 10 at load scale 0.5
            // is stored as 5.
            float def = 0.f, mul = 1.f;
            if (kind == "rotate")
                t.kind = BoneTimeline::Kind::Rotate;
            else if (kind == "translate") {
                t.kind = BoneTimeline::Kind::Translate;
                mul = scale;
            } else if (kind == "scale") {
                t.kind = BoneTimeline::Kind::Scale;
                def = 1.f;
            } else if (kind == "shear")
                t.kind = BoneTimeline::Kind::Shear;
            else
                continue;  // timelines of later formats we do not play
            std::string tw = where + ", " + kind;
            if (!cJSON_IsArray(tl)) return r.fail(tw + " must be an array of keys");
            const cJSON* k;
            // Time order is checked within one timeline, so the previous time starts again at 0
            // for each.
            float last = 0.f;
            cJSON_ArrayForEach(k, tl) {
                BoneTimeline::Key key;
                if (!r.keyTime(k, last, key.time, tw)) return false;
                last = key.time;
                if (t.kind == BoneTimeline::Kind::Rotate) {
                    // The rotation may be stored under either member; "angle" is preferred, and
                    // with neither present the value is 0. value[1] is left at 0.
                    const char* member = cJSON_GetObjectItemCaseSensitive(k, "angle") ? "angle" : "value";
                    if (!r.num(k, member, 0.f, key.value[0], tw)) return false;
                } else {
                    if (!r.num(k, "x", def, key.value[0], tw) || !r.num(k, "y", def, key.value[1], tw))
                        return false;
                    key.value[0] *= mul;
                    key.value[1] *= mul;
                }
                if (!r.curve(k, key.curve, tw)) return false;
                t.keys.push_back(key);
                anim.duration = std::fmax(anim.duration, key.time);
            }
            // Empty timelines are dropped, so a stored one has at least one key and its first and
            // last keys can be read without a test.
            if (!t.keys.empty()) anim.boneTimelines.push_back(std::move(t));
        }
    }
    return true;
}

// The slot counterpart of parseBoneTimelines(), with the same rules for key order, duration and
// empty timelines. Slot kinds it does not know are passed over without an error, whatever their
// JSON type.
bool parseSlotTimelines(Reader& r, const cJSON* slots, Animation& anim, const SkeletonData& data) {
    if (!cJSON_IsObject(slots)) return r.fail("animation '" + anim.name + "': 'slots' must be an object");
    const cJSON* s;
    cJSON_ArrayForEach(s, slots) {
        std::string slotName = s->string ? s->string : "";
        std::string where = "animation '" + anim.name + "', slot '" + slotName + "'";
        int slot = data.findSlot(slotName);
        if (slot < 0) return r.fail(where + " is not defined");
        if (!cJSON_IsObject(s)) return r.fail(where + ": timelines must be an object");
        const cJSON* tl;
        cJSON_ArrayForEach(tl, s) {
            std::string kind = tl->string ? tl->string : "";
            std::string tw = where + ", " + kind;
            const cJSON* k;
            float last = 0.f;
            if (kind == "attachment") {
                if (!cJSON_IsArray(tl)) return r.fail(tw + " must be an array of keys");
                AttachmentTimeline t;
                t.slot = slot;
                cJSON_ArrayForEach(k, tl) {
                    AttachmentTimeline::Key key;
                    // An absent or null name becomes an empty string, which is how a key says that
                    // the slot shows nothing from then on.
                    if (!r.keyTime(k, last, key.time, tw) || !r.str(k, "name", "", key.name, tw))
                        return false;
                    last = key.time;
                    t.keys.push_back(key);
                    anim.duration = std::fmax(anim.duration, key.time);
                }
                if (!t.keys.empty()) anim.attachmentTimelines.push_back(std::move(t));
            } else if (kind == "color" || kind == "rgba") {
                if (!cJSON_IsArray(tl)) return r.fail(tw + " must be an array of keys");
                ColorTimeline t;
                t.slot = slot;
                cJSON_ArrayForEach(k, tl) {
                    ColorTimeline::Key key;
                    // A colour key without "color" takes the default Color4F, not the slot's setup
                    // colour.
                    if (!r.keyTime(k, last, key.time, tw) || !r.color(k, "color", key.color, tw) ||
                        !r.curve(k, key.curve, tw))
                        return false;
                    last = key.time;
                    t.keys.push_back(key);
                    anim.duration = std::fmax(anim.duration, key.time);
                }
                if (!t.keys.empty()) anim.colorTimelines.push_back(std::move(t));
            }
            // Other slot timelines (two-colour, deform) are not played.
        }
    }
    return true;
}

// Comes last because its timelines refer to bones and slots by index. An animation without either
// section is still stored, with duration 0, so it can be found by name.
bool parseAnimations(Reader& r, const cJSON* root, float scale, SkeletonData& data) {
    const cJSON* anims = cJSON_GetObjectItemCaseSensitive(root, "animations");
    if (!anims) return true;
    if (!cJSON_IsObject(anims)) return r.fail("'animations' must be an object");
    const cJSON* a;
    cJSON_ArrayForEach(a, anims) {
        Animation anim;
        anim.name = a->string ? a->string : "";
        if (data.findAnimation(anim.name)) return r.fail("animation '" + anim.name + "' is defined twice");
        if (!cJSON_IsObject(a)) return r.fail("animation '" + anim.name + "' is not an object");
        const cJSON* bones = cJSON_GetObjectItemCaseSensitive(a, "bones");
        const cJSON* slots = cJSON_GetObjectItemCaseSensitive(a, "slots");
        if (bones && !parseBoneTimelines(r, bones, scale, anim, data)) return false;
        if (slots && !parseSlotTimelines(r, slots, anim, data)) return false;
        data.animations.push_back(std::move(anim));
    }
    return true;
}

}  // namespace

bool parseSkeletonJson(const std::string& text, const Atlas& atlas, float scale, SkeletonData& out,
                       std::string& error) {
    // The output is cleared first, so after a failure the caller holds empty data and not the
    // remains of an earlier load.
    out = SkeletonData();
    // The finiteness test is needed because NaN would slip past the comparison with zero.
    if (!std::isfinite(scale) || scale <= 0.f) {
        error = "skeleton scale must be a positive number";
        return false;
    }
    // Some editors start text files with a UTF-8 byte order mark.
    const std::size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // The length is passed explicitly, so parsing is bounded by the string's size and not by a
    // terminator. The byte order mark has to be stepped over, as it is not part of the JSON.
    cJSON* root = cJSON_ParseWithLength(text.data() + skip, text.size() - skip);
    if (!root) {
        const char* at = cJSON_GetErrorPtr();
        // The error pointer is used only when it lies inside this text; otherwise the message
        // reports byte 0. The offset counts from the start of the file, including a byte order
        // mark.
        std::size_t offset = at && at >= text.data() && at <= text.data() + text.size()
                                 ? static_cast<std::size_t>(at - text.data())
                                 : 0;
        error = "skeleton JSON is not valid JSON (near byte " + std::to_string(offset) + ")";
        return false;
    }
    Reader r;
    SkeletonData data;
    bool ok = cJSON_IsObject(root) || r.fail("skeleton JSON must be an object");
    if (ok) {
        const cJSON* sk = cJSON_GetObjectItemCaseSensitive(root, "skeleton");
        if (sk && cJSON_IsObject(sk)) {
            ok = r.str(sk, "hash", "", data.hash, "skeleton") &&
                 r.str(sk, "spine", "", data.version, "skeleton");
            // atoi stops at the first character that is not a digit, so "4.1" gives 4. Without a
            // leading digit the default of 3 stays, and four-number curve arrays are then read as
            // Beziers.
            if (ok && !data.version.empty() && data.version[0] >= '0' && data.version[0] <= '9')
                r.majorVersion = std::atoi(data.version.c_str());
        }
    }
    // The order is fixed by the references: slots need bones, skins need slots, and animations
    // need both. The && chain stops at the first failure, so later sections do not run on
    // incomplete data.
    ok = ok && parseBones(r, root, scale, data) && parseSlots(r, root, data) &&
         parseSkins(r, root, atlas, scale, data) && parseAnimations(r, root, scale, data);
    // The tree is freed at one place for success and failure alike. By now the strings have been
    // copied into the data and the error text, so nothing kept refers to it.
    cJSON_Delete(root);
    if (!ok) {
        error = r.error;
        return false;
    }
    out = std::move(data);
    return true;
}

}  // namespace skeleton
}  // namespace engine
