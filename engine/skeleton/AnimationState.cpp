/*
 * Keeps a queue of animation entries per track and turns their playing time into a pose on the
 * skeleton. update() advances track times, hands over to queued entries, writes poses through
 * applyAnimation() and queues events, but calls no listener itself. deliverEvents() drains those
 * events; setAnimation() and the clear methods call it themselves once the tracks are in their new
 * state. Ended entries stay in m_vRetired until the next update(), so pointers given to callers
 * outlive the change.
 */
#include "engine/skeleton/AnimationState.h"

#include <cmath>
#include <cstdio>

namespace engine {
namespace skeleton {

// ---- applying an animation ----------------------------------------------------

namespace {

// Index of the last key at or before `time`, -1 when time is before the first.
template <class Keys>
int keyAt(const Keys& keys, float time) {
    // Binary search, so the keys must be sorted by ascending time. With keys at 0, 1 and 2 and
    // time 1.5, index 1 matches, index 2 is too late, and 1 is returned. Among keys with equal
    // times the last one wins; an empty list gives -1.
    int lo = 0, hi = static_cast<int>(keys.size()) - 1, found = -1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (keys[mid].time <= time) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

template <class Key>
float fractionBetween(const Key& k0, const Key& k1, float time) {
    const float span = k1.time - k0.time;
    // Keys at the same time would divide by zero; 1 selects the later key's value.
    if (span <= 0.f) return 1.f;
    return k0.curve.apply((time - k0.time) / span);
}

}  // namespace

// Values are built from the setup pose or the keys, not from the current pose, so repeating a call
// does not accumulate. Bones and slots without a timeline keep what an earlier call or a lower
// track left.
void applyAnimation(const Animation& animation, Skeleton& skeleton, float time) {
    std::vector<Bone>& bones = skeleton.getBones();
    for (const BoneTimeline& t : animation.boneTimelines) {
        Bone& bone = bones[t.bone];
        const BoneData& setup = *bone.data;
        // Before the first key the setup value holds.
        float v0 = t.kind == BoneTimeline::Kind::Scale ? 1.f : 0.f, v1 = v0;
        int i = keyAt(t.keys, time);
        if (i >= 0) {
            const BoneTimeline::Key& k0 = t.keys[i];
            v0 = k0.value[0];
            v1 = k0.value[1];
            // Past the last key its value holds. Otherwise a fraction of 0.25 between 10 and 30
            // gives 10 + 20 * 0.25 = 15.
            if (static_cast<std::size_t>(i) + 1 < t.keys.size()) {
                const BoneTimeline::Key& k1 = t.keys[i + 1];
                const float f = fractionBetween(k0, k1, time);
                v0 += (k1.value[0] - v0) * f;
                v1 += (k1.value[1] - v1) * f;
            }
        }
        switch (t.kind) {
            case BoneTimeline::Kind::Rotate:
                bone.rotation = setup.rotation + v0;
                break;
            case BoneTimeline::Kind::Translate:
                bone.x = setup.x + v0;
                bone.y = setup.y + v1;
                break;
            case BoneTimeline::Kind::Scale:
                // Scale keys are factors on the setup scale, hence the neutral value 1 above; the
                // other kinds add, so theirs is 0.
                bone.scaleX = setup.scaleX * v0;
                bone.scaleY = setup.scaleY * v1;
                break;
            case BoneTimeline::Kind::Shear:
                bone.shearX = setup.shearX + v0;
                bone.shearY = setup.shearY + v1;
                break;
        }
    }
    std::vector<Slot>& slots = skeleton.getSlots();
    for (const ColorTimeline& t : animation.colorTimelines) {
        Slot& slot = slots[t.slot];
        int i = keyAt(t.keys, time);
        // Written back explicitly, or a colour left by an earlier animation would stay until the
        // first key.
        if (i < 0) {
            slot.color = slot.data->color;
            continue;
        }
        Color4F c = t.keys[i].color;
        if (static_cast<std::size_t>(i) + 1 < t.keys.size()) {
            const ColorTimeline::Key& k1 = t.keys[i + 1];
            const float f = fractionBetween(t.keys[i], k1, time);
            c = Color4F(c.r + (k1.color.r - c.r) * f, c.g + (k1.color.g - c.g) * f,
                        c.b + (k1.color.b - c.b) * f, c.a + (k1.color.a - c.a) * f);
        }
        slot.color = c;
    }
    for (const AttachmentTimeline& t : animation.attachmentTimelines) {
        Slot& slot = slots[t.slot];
        int i = keyAt(t.keys, time);
        const std::string& name = i < 0 ? slot.data->attachmentName : t.keys[i].name;
        slot.attachment = name.empty() ? -1 : skeleton.findAttachment(t.slot, name);
    }
}

// ---- entries ------------------------------------------------------------------

float TrackEntry::getAnimationTime() const {
    // The wrap happens in double before narrowing. In a 2 s animation, a looped entry at 5 s is at
    // 1 s, and at exactly 4 s it is back at 0; a non-looped one stops at 2 s. Zero-length loops
    // avoid fmod, which would give NaN.
    const float d = m_pAnimation->duration;
    if (m_bLoop) return d > 0.f ? static_cast<float>(std::fmod(m_dTrackTime, static_cast<double>(d))) : 0.f;
    return static_cast<float>(std::fmin(m_dTrackTime, static_cast<double>(d)));
}

// ---- the state ----------------------------------------------------------------

AnimationState::AnimationState(Skeleton& skeleton) : m_skeleton(skeleton) {}

AnimationState::~AnimationState() = default;  // the node is going away: no end events

bool AnimationState::checkTrack(int track, const char* what) const {
    if (track >= 0 && track < kMaxTracks) return true;
    std::fprintf(stderr, "skeleton: %s on track %d ignored (tracks are 0..%d)\n", what, track,
                 kMaxTracks - 1);
    return false;
}

RefPtr<TrackEntry> AnimationState::newEntry(int track, const Animation* animation, bool loop) {
    RefPtr<TrackEntry> e(new TrackEntry());
    e->release();  // the handle holds the only reference
    e->m_pAnimation = animation;
    e->m_nTrack = track;
    e->m_bLoop = loop;
    // This can reallocate m_vTracks, so callers must take their Track reference after newEntry().
    // First use of track 3 grows the vector to four, leaving unused lower tracks with a null
    // current.
    if (m_vTracks.size() <= static_cast<std::size_t>(track)) m_vTracks.resize(track + 1);
    return e;
}

void AnimationState::queueEvent(TrackEntry* entry, TrackEventType type) {
    m_qEvents.push_back({entry, type});
}

void AnimationState::endEntry(TrackEntry* entry) {
    if (entry->m_bEnded) return;
    entry->m_bEnded = true;
    // Kept until the next update, so a caller still holding the pointer (a
    // listener replaced the entry it was just given) stays safe.
    m_vRetired.emplace_back(entry);
    queueEvent(entry, TrackEventType::End);
}

TrackEntry* AnimationState::setAnimation(int track, const std::string& name, bool loop) {
    if (!checkTrack(track, "setAnimation")) return nullptr;
    const Animation* animation = m_skeleton.getData().findAnimation(name);
    if (!animation) {
        std::fprintf(stderr, "skeleton: no animation named '%s'; track %d left as it was\n", name.c_str(),
                     track);
        return nullptr;
    }
    RefPtr<TrackEntry> e = newEntry(track, animation, loop);
    Track& t = m_vTracks[track];
    if (t.current) endEntry(t.current.get());
    for (auto& q : t.queue) endEntry(q.get());
    t.queue.clear();
    t.current = e;
    // The new entry is already current, so listeners that query the track see it. Inside a
    // listener this returns at once and the outer loop delivers. If a listener replaces e,
    // m_vRetired keeps the returned pointer valid until the next update.
    deliverEvents();
    return e.get();
}

TrackEntry* AnimationState::addAnimation(int track, const std::string& name, bool loop, float delay) {
    if (!checkTrack(track, "addAnimation")) return nullptr;
    const Animation* animation = m_skeleton.getData().findAnimation(name);
    if (!animation) {
        std::fprintf(stderr, "skeleton: no animation named '%s'; track %d left as it was\n", name.c_str(),
                     track);
        return nullptr;
    }
    if (!std::isfinite(delay)) delay = 0.f;
    RefPtr<TrackEntry> e = newEntry(track, animation, loop);
    e->m_fDelay = delay;
    Track& t = m_vTracks[track];
    if (!t.current) {
        e->m_fDelayRemaining = std::fmax(0.f, delay);
        t.current = e;
        return e.get();
    }
    const TrackEntry* last = t.queue.empty() ? t.current.get() : t.queue.back().get();
    // Measured on the predecessor's track time. After a 2 s animation, delay 3 gives 3, delay 0
    // gives 2, delay -0.5 gives 1.5, and delay -5 is clamped to 0. For a looped predecessor the
    // duration is one pass.
    e->m_fStartAfter = delay > 0.f ? delay : std::fmax(0.f, last->m_pAnimation->duration + delay);
    t.queue.push_back(e);
    return e.get();
}

TrackEntry* AnimationState::getCurrent(int track) const {
    if (track < 0 || static_cast<std::size_t>(track) >= m_vTracks.size()) return nullptr;
    return m_vTracks[track].current.get();
}

void AnimationState::clearTrack(int track) {
    if (track < 0 || static_cast<std::size_t>(track) >= m_vTracks.size()) return;
    Track& t = m_vTracks[track];
    if (t.current) endEntry(t.current.get());
    for (auto& q : t.queue) endEntry(q.get());
    t.queue.clear();
    // Emptied before delivery, so that an animation set by an end listener is not wiped
    // afterwards.
    t.current.reset();
    deliverEvents();
}

void AnimationState::clearTracks() {
    for (Track& t : m_vTracks) {
        if (t.current) endEntry(t.current.get());
        for (auto& q : t.queue) endEntry(q.get());
        t.queue.clear();
        t.current.reset();
    }
    // Delivered after the loop, because a listener starting an animation on a new track could grow
    // m_vTracks and break the iteration.
    deliverEvents();
}

void AnimationState::update(float dt) {
    if (!std::isfinite(dt) || dt < 0.f) dt = 0.f;
    m_vRetired.clear();
    for (std::size_t ti = 0; ti < m_vTracks.size(); ++ti) {
        Track& t = m_vTracks[ti];
        RefPtr<TrackEntry> entry = t.current;
        if (!entry) continue;
        float step = dt;
        // A waiting entry is neither started nor posed. When the wait ends mid-frame the rest is
        // played: 0.1 s left and a 0.25 s step leave 0.15 s.
        if (entry->m_fDelayRemaining > 0.f) {
            if (step < entry->m_fDelayRemaining) {
                entry->m_fDelayRemaining -= step;
                continue;
            }
            step -= entry->m_fDelayRemaining;
            entry->m_fDelayRemaining = 0.f;
        }
        if (!entry->m_bStarted) {
            entry->m_bStarted = true;
            queueEvent(entry.get(), TrackEventType::Start);
        }
        entry->m_dTrackTime += step;
        // Each pass hands over to at most one queued entry, so this ends.
        while (true) {
            const float d = entry->m_pAnimation->duration;
            const bool handOver = !t.queue.empty() && entry->m_dTrackTime >= t.queue.front()->m_fStartAfter;
            // Only time played before a hand-over counts towards completing.
            const double played = handOver ? t.queue.front()->m_fStartAfter : entry->m_dTrackTime;
            if (entry->m_bLoop) {
                // A zero-length loop counts as one pass, and the cap keeps the cast within range.
                // When one long frame takes the count from 1 to 3, a single Complete is queued.
                long long passes = d > 0.f ? static_cast<long long>(std::fmin(played / d, 1e15)) : 1;
                if (passes > entry->m_nPassesCompleted) {
                    entry->m_nPassesCompleted = passes;
                    queueEvent(entry.get(), TrackEventType::Complete);
                }
            } else if (!entry->m_bCompleted && played >= d) {
                // Not reached when a successor takes over before the duration, so such an entry
                // ends without Complete.
                entry->m_bCompleted = true;
                queueEvent(entry.get(), TrackEventType::Complete);
            }
            if (!handOver) break;
            RefPtr<TrackEntry> next = t.queue.front();
            t.queue.pop_front();
            // Pose as of the hand-over, so values the next one does not key stay there.
            const double carried = entry->m_dTrackTime - next->m_fStartAfter;
            // Set back to the exact hand-over point: at 2.3 s with a successor due at 2.0 s, the
            // pose is taken at 2.0 s and 0.3 s carry over.
            entry->m_dTrackTime = next->m_fStartAfter;
            applyAnimation(*entry->m_pAnimation, m_skeleton, entry->getAnimationTime());
            endEntry(entry.get());
            t.current = next;
            // The loop then repeats for the successor, since the carried time may already complete
            // it or reach the next queued entry.
            entry = next;
            entry->m_bStarted = true;
            entry->m_dTrackTime = carried;
            queueEvent(entry.get(), TrackEventType::Start);
        }
        applyAnimation(*entry->m_pAnimation, m_skeleton, entry->getAnimationTime());
        // While something is queued, a finished entry stays current and holds its last pose until
        // the hand-over time.
        if (!entry->m_bLoop && entry->m_bCompleted && t.queue.empty()) {
            // Played to its end with nothing after it: leaves the track, the last pose stays.
            endEntry(entry.get());
            t.current.reset();
        }
    }
}

void AnimationState::deliverEvents() {
    if (m_bDelivering) return;  // the outer delivery loop picks new events up
    m_bDelivering = true;
    while (!m_qEvents.empty()) {
        // Copied and popped before listeners run, because they may append to the queue; the copy
        // also keeps the entry alive during the calls.
        Event ev = m_qEvents.front();
        m_qEvents.pop_front();
        TrackEntry* e = ev.entry.get();
        // Copies: a listener may replace itself.
        TrackEntry::Listener own = ev.type == TrackEventType::Start      ? e->m_startListener
                                   : ev.type == TrackEventType::Complete ? e->m_completeListener
                                                                         : e->m_endListener;
        if (own) own(e);
        Listener all = m_listener;
        if (all) all(e, ev.type);
    }
    m_bDelivering = false;
}

}  // namespace skeleton
}  // namespace engine
