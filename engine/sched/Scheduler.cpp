/*
 * Calls per-frame updates, then timers, for targets that are not paused and, if they are nodes,
 * are running. During a tick, unscheduling only sets a flag and new entries wait in pending lists,
 * so the loops' indices hold; mergePending applies both between ticks. Targets aren't retained
 * while scheduled, and a node is held only during its own callback, so a target must be
 * unscheduled before it dies.
 */
#include "engine/sched/Scheduler.h"

#include <algorithm>

#include "engine/core/Ref.h"
#include "engine/scene/Node.h"

namespace engine {

namespace {
// A node's callback may remove the node from the tree as its last reference
// (a layer closing itself from its update or a timer): keep it alive until
// the callback returns. Other targets are the caller's to keep.
struct KeepAlive {
    // Null for a target that isn't a Node.
    Node* node;
    explicit KeepAlive(Node* n) : node(n) {
        if (node) node->retain();
    }
    ~KeepAlive() {
        if (node) node->release();
    }
    // A copy would release twice for one retain.
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;
};
}  // namespace

// A pause covers a target's update and timers together. Timers don't build up time while inactive,
// since runTimers skips them before adding dt.
bool Scheduler::isActive(const Node* node, const Ref* target) const {
    if (m_sPaused.count(target)) return false;
    return node == nullptr || node->isRunning();
}

void Scheduler::scheduleUpdate(Ref* target, int priority, Callback callback) {
    if (!target || !callback) return;
    // A target has one update at most. Rescheduling takes a new order number, so it then runs
    // after others of equal priority.
    unscheduleUpdate(target);
    UpdateEntry e{target, dynamic_cast<Node*>(target), priority, m_uNextOrder++, std::move(callback), false};
    m_vPendingUpdates.push_back(std::move(e));
    if (!m_bInTick) mergePending();
}

void Scheduler::unscheduleUpdate(Ref* target) {
    for (auto& e : m_vUpdates)
        if (e.target == target) e.removed = true;
    for (auto& e : m_vPendingUpdates)
        if (e.target == target) e.removed = true;
    if (!m_bInTick) mergePending();
}

bool Scheduler::isUpdateScheduled(const Ref* target) const {
    for (const auto& e : m_vUpdates)
        if (e.target == target && !e.removed) return true;
    for (const auto& e : m_vPendingUpdates)
        if (e.target == target && !e.removed) return true;
    return false;
}

void Scheduler::schedule(Callback callback, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused, const std::string& key) {
    if (!target || !callback) return;
    // Replaces a timer with the same key. Inside a tick the old entry is only flagged and the new
    // one waits for the merge, so a callback can rearm its own key.
    unschedule(key, target);
    TimerEntry t{target, dynamic_cast<Node*>(target), key, std::move(callback), interval < 0.f ? 0.f : interval,
                 repeat, delay < 0.f ? 0.f : delay, 0.0, 0, false, false};
    // Pauses the whole target, not just this timer; passing false doesn't lift an earlier pause.
    if (paused) m_sPaused.insert(target);
    if (m_bInTick)
        m_vPendingTimers.push_back(std::move(t));
    else
        m_vTimers.push_back(std::move(t));
}

void Scheduler::unschedule(const std::string& key, Ref* target) {
    for (auto& t : m_vTimers)
        if (t.target == target && t.key == key) t.removed = true;
    for (auto& t : m_vPendingTimers)
        if (t.target == target && t.key == key) t.removed = true;
    if (!m_bInTick) mergePending();
}

void Scheduler::unscheduleAllForTarget(Ref* target) {
    for (auto& t : m_vTimers)
        if (t.target == target) t.removed = true;
    for (auto& t : m_vPendingTimers)
        if (t.target == target) t.removed = true;
    unscheduleUpdate(target);
    // Otherwise a new object at the same address would start out paused.
    m_sPaused.erase(target);
}

bool Scheduler::isScheduled(const std::string& key, const Ref* target) const {
    for (const auto& t : m_vTimers)
        if (t.target == target && t.key == key && !t.removed) return true;
    for (const auto& t : m_vPendingTimers)
        if (t.target == target && t.key == key && !t.removed) return true;
    return false;
}

void Scheduler::pauseTarget(Ref* target) {
    if (target) m_sPaused.insert(target);
}
void Scheduler::resumeTarget(Ref* target) { m_sPaused.erase(target); }
bool Scheduler::isTargetPaused(const Ref* target) const { return m_sPaused.count(target) != 0; }

void Scheduler::update(float dt) {
    beginTick();
    runUpdates(dt);
    runTimers(dt);
    endTick();
}

void Scheduler::beginTick() {
    // mergePending does nothing while the flag is set, so it is cleared first.
    m_bInTick = false;
    mergePending();
    m_bInTick = true;
}

void Scheduler::endTick() {
    m_bInTick = false;
    mergePending();
}

void Scheduler::runUpdates(float dt) {
    // Called on its own, this pass opens and closes a tick; under update() it joins the one
    // already open.
    const bool ownTick = !m_bInTick;
    if (ownTick) beginTick();
    // Entries may be marked removed (never erased) while we iterate; new ones
    // wait in the pending list, so indices stay valid.
    for (std::size_t i = 0; i < m_vUpdates.size(); ++i) {
        if (m_vUpdates[i].removed) continue;
        if (!isActive(m_vUpdates[i].node, m_vUpdates[i].target)) continue;
        Callback cb = m_vUpdates[i].callback;  // the entry may be replaced inside
        KeepAlive alive(m_vUpdates[i].node);
        cb(dt);
    }
    if (ownTick) endTick();
}

void Scheduler::runTimers(float dt) {
    const bool ownTick = !m_bInTick;
    if (ownTick) beginTick();
    for (std::size_t i = 0; i < m_vTimers.size(); ++i) {
        TimerEntry& t = m_vTimers[i];
        // The removed flag is tested first, since a flagged entry's node may already be destroyed.
        if (t.removed || !isActive(t.node, t.target)) continue;
        t.elapsed += dt;
        // The first firing waits for the delay if there is one: delay 2 and interval 0.5 fire at
        // about 2, 2.5 and 3 seconds.
        const float due = t.fired ? t.interval : (t.delay > 0.f ? t.delay : t.interval);
        if (t.elapsed < due) continue;
        // The callback gets the whole time since the last firing, and the excess isn't carried
        // over: interval 0.1 with frames of 0.06 fires on the second frame with 0.12, then counts
        // from 0.
        float fireDt = static_cast<float>(t.elapsed);
        t.elapsed = 0.0;
        // repeat counts the firings after the first one.
        if (t.repeat != REPEAT_FOREVER && t.fires >= t.repeat) t.removed = true;
        // With repeat 2, the test above sees fires at 0, 1 and 2, so the third firing flags the
        // entry. All of this is written before the call, because unscheduleAll inside it would
        // leave t dangling.
        ++t.fires;
        t.fired = true;
        Callback cb = t.callback;
        KeepAlive alive(t.node);
        cb(fireDt);
    }
    if (ownTick) endTick();
}

void Scheduler::mergePending() {
    if (m_bInTick) return;
    m_vUpdates.erase(std::remove_if(m_vUpdates.begin(), m_vUpdates.end(),
                                    [](const UpdateEntry& e) { return e.removed; }),
                     m_vUpdates.end());
    bool added = false;
    for (auto& e : m_vPendingUpdates) {
        if (e.removed) continue;
        m_vUpdates.push_back(std::move(e));
        added = true;
    }
    m_vPendingUpdates.clear();
    // Erasing keeps the order, so only additions call for a sort. Timers aren't sorted and run in
    // the order they were added.
    if (added) {
        std::stable_sort(m_vUpdates.begin(), m_vUpdates.end(), [](const UpdateEntry& a, const UpdateEntry& b) {
            return a.priority != b.priority ? a.priority < b.priority : a.order < b.order;
        });
    }
    m_vTimers.erase(std::remove_if(m_vTimers.begin(), m_vTimers.end(),
                                   [](const TimerEntry& t) { return t.removed; }),
                    m_vTimers.end());
    for (auto& t : m_vPendingTimers)
        if (!t.removed) m_vTimers.push_back(std::move(t));
    m_vPendingTimers.clear();
}

// A callback that calls this can still finish, because the loops run a copy of it.
void Scheduler::unscheduleAll() {
    // Safe inside a tick as well: the loops re-read the sizes.
    m_vUpdates.clear();
    m_vPendingUpdates.clear();
    m_vTimers.clear();
    m_vPendingTimers.clear();
    m_sPaused.clear();
}

}  // namespace engine
