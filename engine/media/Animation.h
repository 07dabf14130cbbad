#pragma once
// Frame animations: a list of sprite frames, each shown for delayUnits x
// delayPerUnit seconds, played `loops` times, and the Animate action that
// plays one on a Sprite.
//
// Timing: with duration D, frame k is shown for elapsed time in
// [start_k, start_{k+1}) and the last frame shows at the end. With
// restoreOriginalFrame the sprite goes back to the frame it had before the
// action began whenever the action stops (a completed pass, a stop, removal).
// Inside a RepeatForever the next pass sets its first frame in the same step,
// so the restored frame is never drawn.

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/core/Ref.h"

namespace engine {

class Sprite;
class SpriteFrame;

class AnimationFrame : public Ref {
public:
    static AnimationFrame* create(SpriteFrame* frame, float delayUnits);
    AnimationFrame() = default;
    ~AnimationFrame() override;
    bool init(SpriteFrame* frame, float delayUnits);
    SpriteFrame* getSpriteFrame() const { return m_pFrame; }
    float getDelayUnits() const { return m_fDelayUnits; }

private:
    SpriteFrame* m_pFrame = nullptr;  // retained
    float m_fDelayUnits = 1.f;
};

class Animation : public Ref {
public:
    static Animation* create();
    // Each frame one unit of `delayPerUnit` seconds.
    static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit,
                                             unsigned int loops = 1);
    Animation() = default;
    ~Animation() override;
    bool init();
    bool initWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit, unsigned int loops);

    void addSpriteFrame(SpriteFrame* frame, float delayUnits = 1.f);
    // Loads the picture synchronously as a whole-picture frame; skipped (logged)
    // when it cannot be loaded.
    void addSpriteFrameWithFile(const std::string& filename);
    // addSpriteFrameWithFile for each name in order; the pictures not cached
    // yet are decoded side by side.
    void addSpriteFramesWithFiles(const std::vector<std::string>& filenames);
    // A frame from the frame cache; skipped (logged) when the name is unknown.
    void addSpriteFrameWithName(const std::string& frameName);

    const std::vector<AnimationFrame*>& getFrames() const { return m_vFrames; }
    float getDelayPerUnit() const { return m_fDelayPerUnit; }
    void setDelayPerUnit(float seconds) { m_fDelayPerUnit = seconds < 0.f ? 0.f : seconds; }
    unsigned int getLoops() const { return m_uLoops; }
    void setLoops(unsigned int loops) { m_uLoops = loops == 0 ? 1 : loops; }
    bool getRestoreOriginalFrame() const { return m_bRestoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { m_bRestoreOriginalFrame = restore; }
    float getTotalDelayUnits() const { return m_fTotalDelayUnits; }
    // One pass: total delay units x delay per unit.
    float getDuration() const { return m_fTotalDelayUnits * m_fDelayPerUnit; }

private:
    std::vector<AnimationFrame*> m_vFrames;  // retained
    float m_fDelayPerUnit = 0.f;
    float m_fTotalDelayUnits = 0.f;
    unsigned int m_uLoops = 1;
    bool m_bRestoreOriginalFrame = false;
};

// Named animations (optional convenience).
class AnimationCache {
public:
    static AnimationCache* getInstance();
    void addAnimation(Animation* animation, const std::string& name);  // retains
    Animation* getAnimation(const std::string& name) const;            // null when unknown
    void removeAnimation(const std::string& name);
    void removeAll();

private:
    AnimationCache() = default;
    std::unordered_map<std::string, Animation*> m_mAnimations;
};

// Plays an Animation on a Sprite target; duration = pass duration x loops.
// On a non-sprite target it does nothing for its duration.
class Animate : public ActionInterval {
public:
    static Animate* create(Animation* animation);
    Animate() = default;
    ~Animate() override;
    bool initWithAnimation(Animation* animation);
    Animation* getAnimation() const { return m_pAnimation; }

    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    Action* clone() const override;
    // The frames in reverse order.
    Action* reverse() const override;
    // Index of the frame shown last, -1 before the first update.
    int getCurrentFrameIndex() const { return m_nCurrentFrame; }

private:
    Animation* m_pAnimation = nullptr;      // retained
    std::vector<float> m_vSplitTimes;       // start of each frame within one pass, 0..1
    SpriteFrame* m_pOriginalFrame = nullptr;  // retained while running with restore
    bool m_bOriginalCaptured = false;       // (the original may be "no frame": an empty sprite)
    Sprite* m_pSprite = nullptr;
    int m_nCurrentFrame = -1;
    unsigned int m_uExecutedLoops = 0;
};

}  // namespace engine
