#pragma once
// A posed instance of SkeletonData: each bone's local pose and world
// transform, each slot's colour and attachment. Animations write local poses;
// updateWorldTransform() turns them into world transforms (skeleton space:
// the skeleton's origin at (0, 0), y up).

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/skeleton/SkeletonData.h"

namespace engine {
namespace skeleton {

struct Bone {
    const BoneData* data = nullptr;
    float x = 0.f, y = 0.f, rotation = 0.f, scaleX = 1.f, scaleY = 1.f, shearX = 0.f, shearY = 0.f;
    // World transform: (x, y) in bone space maps to (a x + b y + worldX, c x + d y + worldY).
    float a = 1.f, b = 0.f, c = 0.f, d = 1.f, worldX = 0.f, worldY = 0.f;
    // World rotation of the bone's x axis, degrees counter-clockwise.
    float getWorldRotationX() const;
    Vec2 localToWorld(const Vec2& p) const {
        return {a * p.x + b * p.y + worldX, c * p.x + d * p.y + worldY};
    }
};

struct Slot {
    const SlotData* data = nullptr;
    Color4F color;
    int attachment = -1;  // index into SkeletonData::attachments, -1 = none
};

class Skeleton {
public:
    explicit Skeleton(std::shared_ptr<const SkeletonData> data);

    const SkeletonData& getData() const { return *m_pData; }
    std::vector<Bone>& getBones() { return m_vBones; }
    const std::vector<Bone>& getBones() const { return m_vBones; }
    std::vector<Slot>& getSlots() { return m_vSlots; }
    const std::vector<Slot>& getSlots() const { return m_vSlots; }
    Bone* findBone(const std::string& name);
    Slot* findSlot(const std::string& name);

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    // Computes every bone's world transform from the local poses (parents come first).
    void updateWorldTransform();

    // Current skin; attachments missing from it come from the "default" skin.
    bool setSkin(const std::string& name);
    // Attachment index for a slot and an attachment name, -1 when no skin has it.
    int findAttachment(int slot, const std::string& name) const;

    // World corners of a slot's region attachment (BL, BR, TL, TR); false when it has none.
    bool getAttachmentVertices(std::size_t slot, Vec2 out[4]) const;
    // Axis-aligned box around every attached region of the current pose;
    // zero size at the origin when nothing is attached.
    Rect computeBounds() const;

private:
    std::shared_ptr<const SkeletonData> m_pData;
    std::vector<Bone> m_vBones;
    std::vector<Slot> m_vSlots;
    int m_nSkin = -1;
};

}  // namespace skeleton
}  // namespace engine
