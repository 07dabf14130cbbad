#pragma once
// Plays skeleton animations on tracks (no mixing: a new entry replaces the
// pose at once). Lower tracks are applied first, so higher ones win where both
// key the same value.
//
// Entries and their listeners:
// - setAnimation replaces the track's current entry and drops its queue;
//   addAnimation queues an entry after the last one of the track.
// - A queued entry with delay <= 0 starts when the one before it has played
//   its duration plus the delay (so 0 = right after its first pass); with
//   delay > 0 it starts that many seconds after the one before it started.
//   Time left over in the frame carries into the new entry. On an empty track
//   an added entry starts after `delay` seconds.
// - start fires in the first update that plays the entry; complete fires when
//   the entry reaches the end of its animation (for a looped entry at the end
//   of every pass); end fires when the entry leaves its track for any reason:
//   it finished (non-looped, nothing queued), was replaced, cleared, or a
//   queued successor took over. A queued entry dropped before it started
//   gets end without start. Each listener fires at most once per entry,
//   except complete on looped entries.
// - A non-looped entry that finishes with nothing queued holds its last pose;
//   clearing a track keeps the pose as it is.
// - An entry pointer stays valid while the entry is on its track and until
//   the update after it ended; retain it to keep it longer.
// - Listeners run after the pose of the frame is computed. They may set, add
//   or clear animations on the same state; events they cause are delivered
//   in order after the current listener returns.

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/skeleton/Skeleton.h"

namespace engine {
namespace skeleton {

class AnimationState;

class TrackEntry : public Ref {
public:
    using Listener = std::function<void(TrackEntry*)>;

    const std::string& getAnimationName() const { return m_pAnimation->name; }
    const Animation* getAnimation() const { return m_pAnimation; }
    int getTrackIndex() const { return m_nTrack; }
    bool getLoop() const { return m_bLoop; }
    // Seconds this entry has played.
    float getTrackTime() const { return static_cast<float>(m_dTrackTime); }
    // Where in its animation the entry is (wrapped for looped entries).
    float getAnimationTime() const;
    float getDelay() const { return m_fDelay; }

    void setStartListener(Listener l) { m_startListener = std::move(l); }
    void setEndListener(Listener l) { m_endListener = std::move(l); }
    void setCompleteListener(Listener l) { m_completeListener = std::move(l); }

private:
    friend class AnimationState;
    TrackEntry() = default;

    const Animation* m_pAnimation = nullptr;
    int m_nTrack = 0;
    bool m_bLoop = false;
    float m_fDelay = 0.f;           // as given to addAnimation
    float m_fStartAfter = 0.f;      // queued: predecessor's track time at which this starts
    float m_fDelayRemaining = 0.f;  // first entry of an empty track: wait before playing
    double m_dTrackTime = 0.0;      // double: long loops must not drift
    bool m_bStarted = false;
    bool m_bCompleted = false;
    bool m_bEnded = false;
    long long m_nPassesCompleted = 0;
    Listener m_startListener, m_endListener, m_completeListener;
};

enum class TrackEventType { Start, Complete, End };

class AnimationState {
public:
    using Listener = std::function<void(TrackEntry*, TrackEventType)>;
    static constexpr int kMaxTracks = 16;

    AnimationState(Skeleton& skeleton);
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    // Null (and a log line; the track stays as it was) for an unknown
    // animation or a track index outside 0..kMaxTracks-1.
    TrackEntry* setAnimation(int track, const std::string& name, bool loop);
    TrackEntry* addAnimation(int track, const std::string& name, bool loop, float delay);
    TrackEntry* getCurrent(int track) const;
    void clearTrack(int track);
    void clearTracks();

    // Advances every track by dt and poses the skeleton's local transforms.
    // Events are held until deliverEvents().
    void update(float dt);
    // Calls the listeners of events queued so far (entry listener, then the state's).
    void deliverEvents();
    // Called for every event of every entry (node-level listeners).
    void setListener(Listener l) { m_listener = std::move(l); }

private:
    struct Track {
        RefPtr<TrackEntry> current;
        std::deque<RefPtr<TrackEntry>> queue;
    };
    struct Event {
        RefPtr<TrackEntry> entry;
        TrackEventType type;
    };
    RefPtr<TrackEntry> newEntry(int track, const Animation* animation, bool loop);
    bool checkTrack(int track, const char* what) const;
    void endEntry(TrackEntry* entry);
    void queueEvent(TrackEntry* entry, TrackEventType type);

    Skeleton& m_skeleton;
    std::vector<Track> m_vTracks;
    std::deque<Event> m_qEvents;
    std::vector<RefPtr<TrackEntry>> m_vRetired;  // ended since the last update
    bool m_bDelivering = false;
    Listener m_listener;
};

// Poses `skeleton` with `animation` at `time` seconds (clamped to its keys).
void applyAnimation(const Animation& animation, Skeleton& skeleton, float time);

}  // namespace skeleton
}  // namespace engine
