#pragma once
// Particle systems from the standard particle .plist (an XML property list).
//
// - Two emitter kinds: gravity (0: speed and angle, gravity, radial and
//   tangential acceleration) and radius (1: particles circle the source,
//   moving from maxRadius to minRadius while turning rotatePerSecond).
// - Emission rate = maxParticles / particleLifespan (an explicit emissionRate
//   member wins); at most maxParticles live at once. duration -1 (or any
//   negative value) emits forever; otherwise emission stops after it, and the
//   system is finished once the last particle dies.
// - Sizes, colours and rotations go from their start to their finish values
//   over each particle's life; "-1" as finishParticleSize keeps the start size.
// - Every random draw goes through engine::Random, so a seeded run repeats.
// - Updates at the engine's animation priority (before the game's updates)
//   while the node runs, hidden or not; a hidden system keeps emitting and
//   shows its particles again when made visible.
// - Where particles live (positionType, default FREE): FREE keeps each
//   particle where it was emitted in the world, whatever the emitter does
//   afterwards; RELATIVE keeps it relative to the emitter's parent; GROUPED
//   moves it with the emitter.
// - The texture comes from textureFileName (relative to the plist, then the
//   search paths), else from textureImageData (base64 of a gzip- or
//   zlib-compressed PNG). Without a usable picture the system still runs and
//   draws nothing (logged).
// - Our textures are straight alpha: a source blend factor ONE (written for
//   premultiplied pictures) is used as SRC_ALPHA.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/render/DrawList.h"
#include "engine/scene/Node.h"

namespace engine {

class PlistValue;
class Texture2D;

struct ParticleConfig {
    enum class Mode { GRAVITY = 0, RADIUS = 1 };
    Mode mode = Mode::GRAVITY;
    int maxParticles = 0;
    float duration = -1.f;
    float emissionRate = 0.f;
    float life = 0.f, lifeVar = 0.f;
    float angle = 0.f, angleVar = 0.f;
    float speed = 0.f, speedVar = 0.f;
    Vec2 gravity;
    float radialAccel = 0.f, radialAccelVar = 0.f;
    float tangentialAccel = 0.f, tangentialAccelVar = 0.f;
    bool rotationIsDir = false;
    float startRadius = 0.f, startRadiusVar = 0.f;  // maxRadius
    float endRadius = 0.f, endRadiusVar = 0.f;      // minRadius
    float rotatePerSecond = 0.f, rotatePerSecondVar = 0.f;
    Color4F startColor, startColorVar{0, 0, 0, 0}, endColor, endColorVar{0, 0, 0, 0};
    float startSize = 0.f, startSizeVar = 0.f;
    float endSize = -1.f, endSizeVar = 0.f;  // -1: same as the start size
    float startSpin = 0.f, startSpinVar = 0.f, endSpin = 0.f, endSpinVar = 0.f;
    Vec2 sourcePosition;  // the node's initial position
    Vec2 posVar;          // emission spread around the node's origin
    BlendFunc blendFunc;
    int positionType = 0;  // ParticleSystem::PositionType
    std::string textureFileName;
    std::vector<uint8_t> textureImageData;  // compressed PNG, still to inflate
};

// Reads the members of a particle plist. False with a message naming the
// member when a value is malformed or out of range.
bool parseParticleConfig(const PlistValue& root, ParticleConfig& out, std::string& error);
// Inflates gzip or zlib data, refusing output larger than `maxBytes`.
bool inflateParticleImage(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& out,
                          std::size_t maxBytes, std::string& error);

class ParticleSystem : public Node {
public:
    enum class PositionType { FREE = 0, RELATIVE = 1, GROUPED = 2 };
    static constexpr int kMaxParticles = 100000;

    // Null (with a log line naming the file and the problem) when the file is
    // missing or malformed.
    static ParticleSystem* create(const std::string& plistFile);
    // From plist text; `plistPath` is where texture names are resolved from.
    static ParticleSystem* createWithString(const std::string& plistText, const std::string& plistPath);
    bool initWithFile(const std::string& plistFile);
    bool initWithString(const std::string& plistText, const std::string& plistPath);
    bool initWithConfig(const ParticleConfig& config, const std::string& plistPath);

    ParticleSystem();
    ~ParticleSystem() override;

    // Emitting (not yet past its duration, not stopped).
    bool isActive() const { return m_bActive; }
    // Stops emitting; living particles play out.
    void stopSystem();
    // Kills every particle and starts emitting again from time 0.
    void resetSystem();
    // Not emitting and no particle left.
    bool isFinished() const { return !m_bActive && m_nCount == 0; }
    int getParticleCount() const { return m_nCount; }
    int getTotalParticles() const { return m_config.maxParticles; }
    float getEmissionRate() const { return m_config.emissionRate; }
    float getDuration() const { return m_config.duration; }
    const ParticleConfig& getConfig() const { return m_config; }

    void setAutoRemoveOnFinish(bool remove) { m_bAutoRemove = remove; }
    bool isAutoRemoveOnFinish() const { return m_bAutoRemove; }
    void setPositionType(PositionType type) { m_config.positionType = static_cast<int>(type); }
    PositionType getPositionType() const { return static_cast<PositionType>(m_config.positionType); }
    void setBlendFunc(const BlendFunc& blend) { m_config.blendFunc = blend; }
    const BlendFunc& getBlendFunc() const { return m_config.blendFunc; }
    Texture2D* getTexture() const { return m_pTexture; }
    void setTexture(Texture2D* texture);

    // World position of a living particle (tests, effects that follow one).
    Vec2 getParticleWorldPosition(int index) const;

    void onEnter() override;
    void update(float dt) override;
    void draw(DrawList& list, const VisitState& state) override;

private:
    struct Particle {
        Vec2 pos;  // relative to the emission origin, in emitter units
        Vec2 dir;  // gravity mode: velocity
        float radialAccel, tangentialAccel;
        float angle, degreesPerSecond, radius, deltaRadius;  // radius mode (radians)
        Color4F color, deltaColor;
        float size, deltaSize;
        float rotation, deltaRotation;
        float timeToLive;
        AffineTransform emitted;  // FREE: node-to-world, RELATIVE: node-to-parent, at emission
    };
    void addParticle();
    void loadTexture(const std::string& plistPath);

    ParticleConfig m_config;
    std::vector<Particle> m_vParticles;
    int m_nCount = 0;
    float m_fEmitCounter = 0.f;
    float m_fElapsed = 0.f;
    bool m_bActive = true;
    bool m_bAutoRemove = false;
    Texture2D* m_pTexture = nullptr;  // retained
};

}  // namespace engine
