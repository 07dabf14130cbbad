/*
 * Keeps one instance's pose on top of shared, read-only SkeletonData. Setup values are copied into
 * the bones and slots, callers then change the local values, and updateWorldTransform() turns them
 * into world matrices. Corners and bounds are read from those matrices, so they are as old as the
 * last updateWorldTransform() call. Slots hold attachment indices that findAttachment() resolves
 * through the current skin, with the default skin as fallback.
 */
#include "engine/skeleton/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace engine {
namespace skeleton {

float Bone::getWorldRotationX() const {
    // The bone's x axis (1, 0) maps to (a, c), so its angle is atan2(c, a): a = 0, c = 1 gives 90
    // degrees.
    return radiansToDegrees(std::atan2(c, a));
}

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : m_pData(std::move(data)) {
    m_vBones.resize(m_pData->bones.size());
    // The bones and slots keep raw pointers into the data's vectors; m_pData holds the data alive
    // for as long as they exist.
    for (std::size_t i = 0; i < m_vBones.size(); ++i) m_vBones[i].data = &m_pData->bones[i];
    m_vSlots.resize(m_pData->slots.size());
    for (std::size_t i = 0; i < m_vSlots.size(); ++i) m_vSlots[i].data = &m_pData->slots[i];
    // The skin must be chosen before setToSetupPose(), which resolves attachment names through it.
    m_nSkin = m_pData->defaultSkin;
    setToSetupPose();
    updateWorldTransform();
}

Bone* Skeleton::findBone(const std::string& name) {
    int i = m_pData->findBone(name);
    return i < 0 ? nullptr : &m_vBones[i];
}

Slot* Skeleton::findSlot(const std::string& name) {
    int i = m_pData->findSlot(name);
    return i < 0 ? nullptr : &m_vSlots[i];
}

void Skeleton::setToSetupPose() {
    setBonesToSetupPose();
    setSlotsToSetupPose();
}

void Skeleton::setBonesToSetupPose() {
    for (Bone& b : m_vBones) {
        b.x = b.data->x;
        b.y = b.data->y;
        b.rotation = b.data->rotation;
        b.scaleX = b.data->scaleX;
        b.scaleY = b.data->scaleY;
        b.shearX = b.data->shearX;
        b.shearY = b.data->shearY;
    }
}

void Skeleton::setSlotsToSetupPose() {
    for (std::size_t i = 0; i < m_vSlots.size(); ++i) {
        Slot& s = m_vSlots[i];
        s.color = s.data->color;
        s.attachment =
            s.data->attachmentName.empty() ? -1 : findAttachment(static_cast<int>(i), s.data->attachmentName);
    }
}

void Skeleton::updateWorldTransform() {
    for (Bone& bone : m_vBones) {
        const BoneData& bd = *bone.data;
        // Local linear part: x axis turned by rotation + shearX, y axis by
        // rotation + 90 + shearY, each scaled.
        const float rx = degreesToRadians(bone.rotation + bone.shearX);
        const float ry = degreesToRadians(bone.rotation + 90.f + bone.shearY);
        const float la = std::cos(rx) * bone.scaleX, lc = std::sin(rx) * bone.scaleX;
        const float lb = std::cos(ry) * bone.scaleY, ld = std::sin(ry) * bone.scaleY;
        if (bd.parent < 0) {
            bone.a = la;
            bone.b = lb;
            bone.c = lc;
            bone.d = ld;
            bone.worldX = bone.x;
            bone.worldY = bone.y;
            continue;
        }
        // This reads the parent's matrix from the same pass, which works because a parent's index
        // is lower than its child's.
        const Bone& p = m_vBones[bd.parent];
        // The position goes through the parent's full matrix in each mode; the switch below alters
        // just the linear part.
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        // The part of the parent's linear transform this bone inherits.
        float pa = p.a, pb = p.b, pc = p.c, pd = p.d;
        const float det = pa * pd - pb * pc;
        switch (bd.transformMode) {
            case TransformMode::Normal:
                break;
            case TransformMode::OnlyTranslation:
                pa = 1.f;
                pb = 0.f;
                pc = 0.f;
                pd = 1.f;
                break;
            case TransformMode::NoRotationOrReflection: {
                // Keep the parent's scale along its axes, drop its turn and any flip.
                const float sx = std::sqrt(pa * pa + pc * pc);
                // The determinant is the area spanned by the two axes, so dividing by the x length
                // leaves the y scale. A parent scaled (2, 3) and turned 90 degrees has a = 0, b =
                // -3, c = 2, d = 0: det = 6, sx = 2, sy = 3. The threshold avoids dividing by zero
                // for a collapsed x axis.
                const float sy = sx > 1e-6f ? std::fabs(det) / sx : 0.f;
                pa = sx;
                pb = 0.f;
                pc = 0.f;
                pd = sy;
                break;
            }
            case TransformMode::NoScale:
            case TransformMode::NoScaleOrReflection: {
                // Keep the parent's turn only (and, for NoScale, its flip).
                const float angle = std::atan2(pc, pa);
                const float cs = std::cos(angle), sn = std::sin(angle);
                // A negative determinant means the parent mirrors; negating the y column of the
                // pure rotation keeps that mirroring.
                const float flip = bd.transformMode == TransformMode::NoScale && det < 0.f ? -1.f : 1.f;
                pa = cs;
                pc = sn;
                pb = -sn * flip;
                pd = cs * flip;
                break;
            }
        }
        bone.a = pa * la + pb * lc;
        bone.b = pa * lb + pb * ld;
        bone.c = pc * la + pd * lc;
        bone.d = pc * lb + pd * ld;
    }
}

bool Skeleton::setSkin(const std::string& name) {
    int skin = m_pData->findSkin(name);
    if (skin < 0) return false;
    m_nSkin = skin;
    // Stored attachment indices came from the previous skin, so they are looked up again. This
    // also puts slot colours back to their setup values.
    setSlotsToSetupPose();
    return true;
}

int Skeleton::findAttachment(int slot, const std::string& name) const {
    if (m_nSkin >= 0) {
        int a = m_pData->skins[m_nSkin].find(slot, name);
        if (a >= 0) return a;
    }
    // The second test spares a repeated search when the default skin is the current one.
    if (m_pData->defaultSkin >= 0 && m_pData->defaultSkin != m_nSkin)
        return m_pData->skins[m_pData->defaultSkin].find(slot, name);
    return -1;
}

bool Skeleton::getAttachmentVertices(std::size_t slot, Vec2 out[4]) const {
    if (slot >= m_vSlots.size() || m_vSlots[slot].attachment < 0) return false;
    const RegionAttachment& a = m_pData->attachments[m_vSlots[slot].attachment];
    const Bone& bone = m_vBones[m_vSlots[slot].data->bone];
    for (int i = 0; i < 4; ++i) out[i] = bone.localToWorld(a.offset[i]);
    return true;
}

Rect Skeleton::computeBounds() const {
    float minX = 0.f, minY = 0.f, maxX = 0.f, maxY = 0.f;
    // The first corner seeds the box, so a pose far from the origin does not get a box stretched
    // to (0, 0).
    bool any = false;
    Vec2 v[4];
    for (std::size_t i = 0; i < m_vSlots.size(); ++i) {
        if (!getAttachmentVertices(i, v)) continue;
        for (const Vec2& p : v) {
            if (!any) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                any = true;
            } else {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y);
                maxY = std::max(maxY, p.y);
            }
        }
    }
    return Rect(minX, minY, maxX - minX, maxY - minY);
}

}  // namespace skeleton
}  // namespace engine
