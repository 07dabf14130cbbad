#pragma once
// Skeleton data read from the JSON skeleton format: the setup pose (bones,
// slots in draw order), skins with region attachments, and animations with
// bone (rotate, translate, scale, shear) and slot (attachment, colour)
// timelines. Stateless: many skeleton nodes share one SkeletonData.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Math.h"
#include "engine/skeleton/Atlas.h"

namespace engine {
namespace skeleton {

// How a bone takes on its parent's world transform (the position always follows the parent).
enum class TransformMode { Normal, OnlyTranslation, NoRotationOrReflection, NoScale, NoScaleOrReflection };

enum class BlendMode { Normal, Additive, Multiply, Screen };

struct BoneData {
    std::string name;
    int parent = -1;
    float length = 0.f;
    float x = 0.f, y = 0.f;
    float rotation = 0.f;  // degrees, counter-clockwise (y up)
    float scaleX = 1.f, scaleY = 1.f;
    float shearX = 0.f, shearY = 0.f;
    TransformMode transformMode = TransformMode::Normal;
};

struct SlotData {
    std::string name;
    int bone = 0;
    Color4F color;
    std::string attachmentName;  // empty: no attachment in the setup pose
    BlendMode blendMode = BlendMode::Normal;
};

struct RegionAttachment {
    std::string name;
    std::string path;  // the atlas region name
    float x = 0.f, y = 0.f, rotation = 0.f, scaleX = 1.f, scaleY = 1.f, width = 0.f, height = 0.f;
    Color4F color;
    const AtlasRegion* region = nullptr;  // null when the atlas lacks it: counted in bounds, not drawn
    // Corners in the bone's space, bottom-left, bottom-right, top-left, top-right;
    // trimmed regions shrink to their packed part of the original.
    Vec2 offset[4];
};

struct Skin {
    std::string name;
    // slot index -> attachment name -> index into SkeletonData::attachments
    std::vector<std::unordered_map<std::string, int>> attachments;
    int find(int slot, const std::string& name) const;
};

struct Curve {
    enum class Type : unsigned char { Linear, Stepped, Bezier };
    Type type = Type::Linear;
    float cx1 = 0.f, cy1 = 0.f, cx2 = 1.f, cy2 = 1.f;
    // Fraction of the value change at fraction `t` (0..1) of the time between two keys.
    float apply(float t) const;
};

struct BoneTimeline {
    enum class Kind : unsigned char { Rotate, Translate, Scale, Shear };
    struct Key {
        float time = 0.f;
        float value[2] = {0.f, 0.f};  // rotate uses value[0]
        Curve curve;                  // towards the next key
    };
    Kind kind = Kind::Rotate;
    int bone = 0;
    std::vector<Key> keys;
};

struct ColorTimeline {
    struct Key {
        float time = 0.f;
        Color4F color;
        Curve curve;
    };
    int slot = 0;
    std::vector<Key> keys;
};

struct AttachmentTimeline {
    struct Key {
        float time = 0.f;
        std::string name;  // empty: clears the slot
    };
    int slot = 0;
    std::vector<Key> keys;
};

struct Animation {
    std::string name;
    float duration = 0.f;  // the time of its last key
    std::vector<BoneTimeline> boneTimelines;
    std::vector<ColorTimeline> colorTimelines;
    std::vector<AttachmentTimeline> attachmentTimelines;
};

struct SkeletonData {
    std::string hash;
    std::string version;  // "spine" member of the skeleton section
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<RegionAttachment> attachments;
    std::vector<Skin> skins;
    int defaultSkin = -1;
    std::vector<Animation> animations;
    // Attachment paths the atlas lacks: those attachments count in bounds but draw nothing.
    std::vector<std::string> missingRegions;

    int findBone(const std::string& name) const;
    int findSlot(const std::string& name) const;
    int findSkin(const std::string& name) const;
    const Animation* findAnimation(const std::string& name) const;
};

// Reads skeleton JSON. Positions and sizes are multiplied by `scale`.
// Attachments are matched to atlas regions by path; paths the atlas lacks are
// listed in missingRegions. Writes no log. On failure answers false with a
// message naming the element at fault.
bool parseSkeletonJson(const std::string& text, const Atlas& atlas, float scale, SkeletonData& out,
                       std::string& error);

}  // namespace skeleton
}  // namespace engine
