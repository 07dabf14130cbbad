#pragma once
// Reference counting with an auto-release pool, and two-step creation.
//
// Every engine object starts with a count of 1. create() functions hand back
// auto-released objects: the pool releases them when it is drained at the end
// of each frame, so an object nobody retained by then dies. Containers (node
// children, running actions, listeners, caches) retain what they hold.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace engine {

class Ref {
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain();
    // Drops one reference; deletes the object when none is left.
    void release();
    // Hands one reference to the current auto-release pool.
    Ref* autorelease();
    unsigned int getReferenceCount() const { return m_uReferenceCount; }

protected:
    Ref() = default;

private:
    unsigned int m_uReferenceCount = 1;
};

// The main-thread pool. Director drains it at the end of every frame.
class AutoreleasePool {
public:
    static AutoreleasePool& getInstance();
    void addObject(Ref* object);
    // Releases every pooled reference. Objects auto-released while clearing
    // land in the pool again and wait for the next drain.
    void clear();
    bool contains(const Ref* object) const;
    std::size_t size() const { return m_vObjects.size(); }

private:
    std::vector<Ref*> m_vObjects;
    bool m_bClearing = false;
};

// Owning handle: retains while it holds an object. For game code that must keep
// a node alive across frames (delayed closures, records that outlive the scene).
template <class T>
class RefPtr {
public:
    RefPtr() = default;
    RefPtr(T* p) : m_p(p) { if (m_p) m_p->retain(); }  // NOLINT: implicit by design
    RefPtr(const RefPtr& o) : RefPtr(o.m_p) {}
    RefPtr(RefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ~RefPtr() { if (m_p) m_p->release(); }
    RefPtr& operator=(RefPtr o) noexcept { std::swap(m_p, o.m_p); return *this; }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(T* p = nullptr) { RefPtr(p).swapWith(*this); }

private:
    void swapWith(RefPtr& o) { std::swap(m_p, o.m_p); }
    T* m_p = nullptr;
};

// The last step of every create(): hands `p` back auto-released when its
// initialisation succeeded, else destroys it and answers null.
template <class T>
T* autoreleaseIfInitialised(T* p, bool initialised) {
    if (p && initialised) {
        p->autorelease();
        return p;
    }
    delete p;
    return nullptr;
}

// Allocate, init(args...), auto-release; nothing when init fails.
template <class T, class... Args>
T* makeAutoreleased(Args&&... args) {
    T* p = new (std::nothrow) T();
    return autoreleaseIfInitialised(p, p && p->init(std::forward<Args>(args)...));
}

}  // namespace engine

// Declares the usual static create() for a class with a bool init(). Expands
// inside the class, so constructors may stay protected.
#define ENGINE_CREATE_FUNC(T)                                           \
    static T* create() {                                                \
        T* p = new (std::nothrow) T();                                  \
        return ::engine::autoreleaseIfInitialised(p, p && p->init());   \
    }
