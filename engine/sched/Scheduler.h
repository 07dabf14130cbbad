#pragma once
// Per-frame updates and interval timers.
//
// - Updates run once per tick, by priority (lower first), then registration
//   order. A node's update runs only while the node is running.
// - Timers fire at most once per tick, when their accumulated time reaches the
//   interval; the accumulated time then restarts at 0 (the overshoot is dropped).
// - Anything registered during a tick first runs in the next tick.
// - Unregistering inside one's own callback takes effect at once.
// - The scheduler does not retain its targets. Unscheduling is always safe,
//   including after the engine has shut down.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

class Ref;
class Node;

class Scheduler {
public:
    using Callback = std::function<void(float)>;
    static constexpr unsigned int REPEAT_FOREVER = 0xffffffffu;
    // Priority of the engine's own animation updates (skeletons, particles):
    // ahead of the game's default priority 0.
    static constexpr int PRIORITY_ENGINE_ANIMATION = -1000;

    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // One update callback per target; registering again replaces it.
    void scheduleUpdate(Ref* target, int priority, Callback callback);
    void unscheduleUpdate(Ref* target);
    bool isUpdateScheduled(const Ref* target) const;

    // Timer keyed by (target, key); registering again replaces it.
    void schedule(Callback callback, Ref* target, float interval, unsigned int repeat, float delay,
                  bool paused, const std::string& key);
    void unschedule(const std::string& key, Ref* target);
    void unscheduleAllForTarget(Ref* target);
    bool isScheduled(const std::string& key, const Ref* target) const;

    void pauseTarget(Ref* target);
    void resumeTarget(Ref* target);
    bool isTargetPaused(const Ref* target) const;

    // One whole tick: per-frame updates, then timers.
    void update(float dt);
    void unscheduleAll();

    // Phase hooks for the frame, split so the Director can order them. The
    // Director brackets its whole tick (actions, updates, timers) with
    // beginTick / endTick: whatever is registered in between - from an action
    // callback as much as from an update or a timer - waits for the next
    // tick. Called outside a bracket, each phase is a tick of its own.
    void beginTick();
    void runUpdates(float dt);
    void runTimers(float dt);
    void endTick();

private:
    struct UpdateEntry {
        Ref* target;
        Node* node;  // when the target is a node: runs only while it runs
        int priority;
        uint64_t order;
        Callback callback;
        bool removed;
    };
    struct TimerEntry {
        Ref* target;
        Node* node;
        std::string key;
        Callback callback;
        float interval;
        unsigned int repeat;  // firings after the first; REPEAT_FOREVER = no end
        float delay;
        double elapsed;
        unsigned int fires;
        bool fired;
        bool removed;
    };
    bool isActive(const Node* node, const Ref* target) const;
    void mergePending();

    std::vector<UpdateEntry> m_vUpdates;
    std::vector<UpdateEntry> m_vPendingUpdates;
    std::vector<TimerEntry> m_vTimers;
    std::vector<TimerEntry> m_vPendingTimers;
    std::unordered_set<const Ref*> m_sPaused;
    uint64_t m_uNextOrder = 0;
    bool m_bInTick = false;
};

}  // namespace engine
