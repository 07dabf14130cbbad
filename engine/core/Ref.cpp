/*
 * Implements the reference count and the pool that delays a release. The count is a plain integer
 * without a lock, so an object must not be retained or released from two threads at once.
 */
#include "engine/core/Ref.h"

#include <algorithm>
#include <cassert>

namespace engine {

Ref::~Ref() = default;

void Ref::retain() {
    assert(m_uReferenceCount > 0 && "retain of a dead object");
    ++m_uReferenceCount;
}

void Ref::release() {
    assert(m_uReferenceCount > 0 && "release of a dead object");
    // The object may be gone after this, so nothing may touch a member afterwards.
    if (--m_uReferenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
    // The count does not change: the pool takes over the caller's reference, and each call here
    // costs one release later.
    AutoreleasePool::getInstance().addObject(this);
    return this;
}

AutoreleasePool& AutoreleasePool::getInstance() {
    static AutoreleasePool pool;
    return pool;
}

void AutoreleasePool::addObject(Ref* object) { m_vObjects.push_back(object); }

void AutoreleasePool::clear() {
    // Swap first: releasing may destroy objects whose destructors auto-release
    // other objects; those wait for the next drain.
    std::vector<Ref*> objects;
    objects.swap(m_vObjects);
    m_bClearing = true;
    for (Ref* o : objects) o->release();
    m_bClearing = false;
}

bool AutoreleasePool::contains(const Ref* object) const {
    return std::find(m_vObjects.begin(), m_vObjects.end(), object) != m_vObjects.end();
}

}  // namespace engine
