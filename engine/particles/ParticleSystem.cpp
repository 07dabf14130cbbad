/*
 * Turns a plist into a checked ParticleConfig, then simulates the particles and draws them as
 * textured quads. The creation paths lead through initWithConfig, which sizes m_vParticles once
 * and loads the picture. Each update emits through addParticle, then ages and moves the living
 * particles, which fill the first m_nCount slots; draw reads those same slots. A particle stores
 * the transform that was current at its birth, and the position type decides how draw and
 * getParticleWorldPosition combine it with the node's present place.
 */
#include "engine/particles/ParticleSystem.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/Random.h"
#include "engine/media/Image.h"
#include "engine/media/Plist.h"
#include "engine/media/Texture2D.h"
#include "engine/media/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/sched/Scheduler.h"

namespace engine {

// ---- reading the file ------------------------------------------------------------

namespace {

constexpr std::size_t kMaxImageBytes = 16u << 20;  // an embedded picture is a few KB; refuse bombs

bool isBlendFactor(int64_t v) {
    switch (v) {
        case blend::ZERO:
        case blend::ONE:
        case blend::SRC_COLOR:
        case blend::ONE_MINUS_SRC_COLOR:
        case blend::SRC_ALPHA:
        case blend::ONE_MINUS_SRC_ALPHA:
        case blend::DST_ALPHA:
        case blend::ONE_MINUS_DST_ALPHA:
        case blend::DST_COLOR:
        case blend::ONE_MINUS_DST_COLOR:
            return true;
        default:
            return false;
    }
}

// Reads typed values out of one dict and remembers the first failure. It holds a reference to the
// dict, so it must not outlive it.
struct ConfigReader {
    const PlistValue& root;
    std::string error;

    bool fail(const std::string& why) {
        // Keeps the first reason, and returns false so that a check can fail and return in one
        // statement.
        if (error.empty()) error = why;
        return false;
    }
    // Optional number; present but not a finite number (or numeric string) is an error.
    bool num(const char* key, float def, float& out, float limit = 1e7f) {
        if (!root.has(key)) {
            out = def;
            return true;
        }
        const PlistValue& v = root[key];
        // Text that is no number falls back to NaN, which the isfinite test below turns into an
        // error.
        double d = v.asDouble(std::nan(""));
        if (v.isDict() || v.isArray() || !std::isfinite(d))
            return fail(std::string("'") + key + "' must be a number");
        // The bound also keeps values small enough for the integer casts done by the caller.
        if (std::fabs(d) > limit) return fail(std::string("'") + key + "' is out of range");
        out = static_cast<float>(d);
        return true;
    }
    bool color(const char* prefix, Color4F def, Color4F& out) {
        static const char* kChannels[4] = {"Red", "Green", "Blue", "Alpha"};
        float ch[4] = {def.r, def.g, def.b, def.a};
        // Joins prefix and channel, so startColor reads startColorRed, startColorGreen and so on.
        // The default is passed by value, so ch[i] can serve as both default and target.
        for (int i = 0; i < 4; ++i)
            if (!num((std::string(prefix) + kChannels[i]).c_str(), ch[i], ch[i], 1e3f)) return false;
        out = Color4F(ch[0], ch[1], ch[2], ch[3]);
        return true;
    }
};

}  // namespace

bool parseParticleConfig(const PlistValue& root, ParticleConfig& out, std::string& error) {
    // Reset first and filled only at the very end, so a failed parse leaves defaults in out and
    // not a half-read configuration.
    out = ParticleConfig();
    if (!root.isDict()) {
        error = "a particle file must hold a dict";
        return false;
    }
    ConfigReader r{root, {}};
    ParticleConfig c;
    float f = 0.f;
    // Steps are chained on ok: once one fails, the later reads are skipped and the first error is
    // the one reported.
    bool ok = true;
    if (!root.has("maxParticles")) ok = r.fail("'maxParticles' is missing");
    ok = ok && r.num("maxParticles", 0.f, f);
    if (ok && (f < 1.f || f > ParticleSystem::kMaxParticles))
        ok = r.fail("'maxParticles' must be between 1 and " + std::to_string(ParticleSystem::kMaxParticles));
    // A fraction is cut off, so 2.7 gives 2 particles. The range check above has already ruled out
    // anything below 1.
    c.maxParticles = ok ? static_cast<int>(f) : 0;
    float mode = 0.f;
    ok = ok && r.num("emitterType", 0.f, mode);
    if (ok && mode != 0.f && mode != 1.f) ok = r.fail("'emitterType' must be 0 (gravity) or 1 (radius)");
    c.mode = mode == 1.f ? ParticleConfig::Mode::RADIUS : ParticleConfig::Mode::GRAVITY;
    // Two defaults are signals, not sizes: a duration of -1 emits without end, and a
    // finishParticleSize of -1 keeps the starting size. In radius mode particles travel from
    // maxRadius at birth to minRadius at death, hence the start and end names.
    ok = ok && r.num("duration", -1.f, c.duration) && r.num("particleLifespan", 0.f, c.life) &&
         r.num("particleLifespanVariance", 0.f, c.lifeVar) && r.num("angle", 0.f, c.angle) &&
         r.num("angleVariance", 0.f, c.angleVar) && r.num("speed", 0.f, c.speed) &&
         r.num("speedVariance", 0.f, c.speedVar) && r.num("gravityx", 0.f, c.gravity.x) &&
         r.num("gravityy", 0.f, c.gravity.y) && r.num("radialAcceleration", 0.f, c.radialAccel) &&
         r.num("radialAccelVariance", 0.f, c.radialAccelVar) &&
         r.num("tangentialAcceleration", 0.f, c.tangentialAccel) &&
         r.num("tangentialAccelVariance", 0.f, c.tangentialAccelVar) &&
         r.num("maxRadius", 0.f, c.startRadius) && r.num("maxRadiusVariance", 0.f, c.startRadiusVar) &&
         r.num("minRadius", 0.f, c.endRadius) && r.num("minRadiusVariance", 0.f, c.endRadiusVar) &&
         r.num("rotatePerSecond", 0.f, c.rotatePerSecond) &&
         r.num("rotatePerSecondVariance", 0.f, c.rotatePerSecondVar) &&
         r.color("startColor", Color4F(1, 1, 1, 1), c.startColor) &&
         r.color("startColorVariance", Color4F(0, 0, 0, 0), c.startColorVar) &&
         r.color("finishColor", Color4F(1, 1, 1, 1), c.endColor) &&
         r.color("finishColorVariance", Color4F(0, 0, 0, 0), c.endColorVar) &&
         r.num("startParticleSize", 0.f, c.startSize) &&
         r.num("startParticleSizeVariance", 0.f, c.startSizeVar) &&
         r.num("finishParticleSize", -1.f, c.endSize) &&
         r.num("finishParticleSizeVariance", 0.f, c.endSizeVar) && r.num("rotationStart", 0.f, c.startSpin) &&
         r.num("rotationStartVariance", 0.f, c.startSpinVar) && r.num("rotationEnd", 0.f, c.endSpin) &&
         r.num("rotationEndVariance", 0.f, c.endSpinVar) &&
         r.num("sourcePositionx", 0.f, c.sourcePosition.x) &&
         r.num("sourcePositiony", 0.f, c.sourcePosition.y) &&
         r.num("sourcePositionVariancex", 0.f, c.posVar.x) &&
         r.num("sourcePositionVariancey", 0.f, c.posVar.y);
    if (ok && c.life < 0.f) ok = r.fail("'particleLifespan' must not be negative");
    float rate = 0.f;
    ok = ok && r.num("emissionRate", 0.f, rate);
    if (ok && rate < 0.f) ok = r.fail("'emissionRate' must not be negative");
    if (ok) {
        // A missing or zero rate is derived so that the system fills up in about one lifespan: 100
        // particles living 2 seconds give 50 a second. With a lifespan of 0 the rate stays 0 and
        // update emits nothing.
        if (root.has("emissionRate") && rate > 0.f)
            c.emissionRate = rate;
        else
            c.emissionRate = c.life > 0.f ? c.maxParticles / c.life : 0.f;
    }
    float src = static_cast<float>(blend::SRC_ALPHA), dst = static_cast<float>(blend::ONE_MINUS_SRC_ALPHA);
    ok = ok && r.num("blendFuncSource", src, src) && r.num("blendFuncDestination", dst, dst);
    if (ok && (!isBlendFactor(static_cast<int64_t>(src)) || !isBlendFactor(static_cast<int64_t>(dst))))
        ok = r.fail("'blendFuncSource'/'blendFuncDestination' must be GL blend factors");
    c.blendFunc = BlendFunc{static_cast<uint32_t>(src), static_cast<uint32_t>(dst)};
    float posType = 0.f, rotIsDir = 0.f;
    ok = ok && r.num("positionType", 0.f, posType) && r.num("rotationIsDir", 0.f, rotIsDir);
    if (ok && posType != 0.f && posType != 1.f && posType != 2.f)
        ok = r.fail("'positionType' must be 0, 1 or 2");
    c.positionType = static_cast<int>(posType);
    c.rotationIsDir = rotIsDir != 0.f;
    if (ok && root.has("textureFileName")) {
        const PlistValue& t = root["textureFileName"];
        if (!t.isString())
            ok = r.fail("'textureFileName' must be a string");
        else
            c.textureFileName = t.asString();
    }
    if (ok && root.has("textureImageData")) {
        const PlistValue& t = root["textureImageData"];
        // The bytes come either as plist data or as base64 text. They are still compressed here;
        // loadTexture inflates them.
        if (t.getType() == PlistValue::Type::DATA)
            c.textureImageData = t.asData();
        else if (!t.isString() || !decodeBase64(t.asString(), c.textureImageData))
            ok = r.fail("'textureImageData' is not base64 text");
    }
    if (!ok) {
        error = r.error;
        return false;
    }
    out = std::move(c);
    return true;
}

// Inflates in 16 KiB steps until the stream's end marker; bytes after that marker are ignored. On
// failure out may hold the part inflated so far, so callers must go by the return value. Once
// inflateInit2 has succeeded, each exit has to call inflateEnd or zlib's state leaks.
bool inflateParticleImage(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& out,
                          std::size_t maxBytes, std::string& error) {
    out.clear();
    z_stream zs{};
    // 15 + 32: accept both gzip and zlib headers.
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {
        error = "cannot start inflating";
        return false;
    }
    // zlib's input pointer is not const by default, but inflate only reads through it.
    zs.next_in = const_cast<Bytef*>(compressed.data());
    zs.avail_in = static_cast<uInt>(compressed.size());
    uint8_t buf[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            error = "embedded picture is not gzip or zlib data";
            return false;
        }
        std::size_t got = sizeof buf - zs.avail_out;
        // Tested before appending, so out never grows past maxBytes however small the input was.
        // With the 16 MiB limit, 1024 full buffers fit exactly and one more byte fails.
        if (out.size() + got > maxBytes) {
            inflateEnd(&zs);
            error = "embedded picture inflates to more than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        out.insert(out.end(), buf, buf + got);
        if (rc == Z_OK && got == 0 && zs.avail_in == 0) {
            inflateEnd(&zs);
            error = "embedded picture data is truncated";
            return false;
        }
    }
    inflateEnd(&zs);
    return true;
}

// ---- the node ---------------------------------------------------------------------

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
    auto* p = new (std::nothrow) ParticleSystem();
    return autoreleaseIfInitialised(p, p && p->initWithFile(plistFile));
}

ParticleSystem* ParticleSystem::createWithString(const std::string& plistText, const std::string& plistPath) {
    auto* p = new (std::nothrow) ParticleSystem();
    return autoreleaseIfInitialised(p, p && p->initWithString(plistText, plistPath));
}

ParticleSystem::ParticleSystem() = default;

ParticleSystem::~ParticleSystem() {
    if (m_pTexture) m_pTexture->release();
}

bool ParticleSystem::initWithFile(const std::string& plistFile) {
    FileUtils& fu = FileUtils::getInstance();
    const std::string path = fu.fullPathForFilename(plistFile);
    if (path.empty()) {
        std::fprintf(stderr, "particles: '%s' not found\n", plistFile.c_str());
        return false;
    }
    // Passes the resolved path on, because the picture's name is looked up relative to it and an
    // embedded picture's cache key is built from it.
    return initWithString(fu.getStringFromFile(path), path);
}

bool ParticleSystem::initWithString(const std::string& plistText, const std::string& plistPath) {
    PlistValue root;
    ParticleConfig config;
    std::string error;
    // The second parse runs only if the first succeeded, so error holds the reason from whichever
    // one failed.
    if (!parsePlist(plistText, root, error) || !parseParticleConfig(root, config, error)) {
        std::fprintf(stderr, "particles: '%s' rejected: %s\n", plistPath.c_str(), error.c_str());
        return false;
    }
    return initWithConfig(config, plistPath);
}

bool ParticleSystem::initWithConfig(const ParticleConfig& config, const std::string& plistPath) {
    if (!Node::init()) return false;
    // Checked again because a configuration can also be built in code, without
    // parseParticleConfig. The count sizes the particle array below.
    if (config.maxParticles < 1 || config.maxParticles > kMaxParticles) {
        std::fprintf(stderr, "particles: '%s': bad particle count %d\n", plistPath.c_str(),
                     config.maxParticles);
        return false;
    }
    m_config = config;
    // The editor's emitter position becomes the node's starting position;
    // callers place the node themselves, so it never shifts the particles.
    setPosition(config.sourcePosition);
    // The slots are allocated once; births and deaths only move m_nCount, so emitting needs no
    // allocation.
    m_vParticles.assign(static_cast<std::size_t>(config.maxParticles), Particle{});
    m_nCount = 0;
    m_fEmitCounter = 0.f;
    m_fElapsed = 0.f;
    m_bActive = true;
    // Needs m_config to be in place. A picture that cannot be loaded does not fail the init: the
    // system still runs but draws nothing until setTexture is called.
    loadTexture(plistPath);
    m_config.textureImageData.clear();  // decoded or not, it is not needed any more
    scheduleUpdateWithPriority(Scheduler::PRIORITY_ENGINE_ANIMATION);
    return true;
}

void ParticleSystem::loadTexture(const std::string& plistPath) {
    FileUtils& fu = FileUtils::getInstance();
    const std::string& name = m_config.textureFileName;
    if (!name.empty()) {
        // The folder of the plist comes first, then the search paths. A file that is found but
        // does not decode falls through to the embedded picture.
        std::string path = fu.fullPathFromRelativeFile(name, plistPath);
        if (!fu.isFileExist(path)) path = fu.fullPathForFilename(name);
        if (!path.empty()) {
            if (Texture2D* t = TextureCache::getInstance()->addImage(path)) {
                setTexture(t);
                return;
            }
        }
    }
    if (!m_config.textureImageData.empty()) {
        std::vector<uint8_t> png;
        std::string error;
        Image image;
        if (!inflateParticleImage(m_config.textureImageData, png, kMaxImageBytes, error)) {
            std::fprintf(stderr, "particles: '%s': %s; nothing will be drawn\n", plistPath.c_str(),
                         error.c_str());
            return;
        }
        if (!image.initWithImageData(png.data(), png.size())) {
            std::fprintf(stderr,
                         "particles: '%s': embedded picture does not decode (%s); nothing will be drawn\n",
                         plistPath.c_str(), image.getLastError().c_str());
            return;
        }
        // Keyed by the file it came from: two files may embed different pictures under one name.
        setTexture(TextureCache::getInstance()->addImage(image, plistPath + "#" + name));
        return;
    }
    // A configuration without any picture is set up in code (setTexture); only a named one that failed is
    // news.
    if (!name.empty())
        std::fprintf(stderr, "particles: '%s': no usable picture ('%s'); nothing will be drawn\n",
                     plistPath.c_str(), name.c_str());
}

void ParticleSystem::setTexture(Texture2D* texture) {
    if (texture == m_pTexture) return;
    // The new texture is retained before the old one is released. Null is allowed and makes draw
    // skip the system.
    if (texture) texture->retain();
    if (m_pTexture) m_pTexture->release();
    m_pTexture = texture;
}

// Ends emission only; living particles go on moving and ageing in update until they die.
void ParticleSystem::stopSystem() {
    m_bActive = false;
    m_fElapsed = m_config.duration;
    m_fEmitCounter = 0.f;
}

void ParticleSystem::resetSystem() {
    m_bActive = true;
    m_fElapsed = 0.f;
    m_fEmitCounter = 0.f;
    // Living particles are dropped by the count alone. Their slots keep old data, which
    // addParticle overwrites as far as the mode in use reads it.
    m_nCount = 0;
}

// A system with no particle slots has not been set up yet, so it is not scheduled.
void ParticleSystem::onEnter() {
    Node::onEnter();
    // Again here: a system removed with cleanup and added back lost its update.
    if (!m_vParticles.empty()) scheduleUpdateWithPriority(Scheduler::PRIORITY_ENGINE_ANIMATION);
}

// Fills the next free slot with values drawn around the configured ones. The caller must make sure
// that m_nCount is below maxParticles, as nothing here checks it. Start and end values are turned
// into rates per second, so update only has to multiply by dt.
void ParticleSystem::addParticle() {
    Random& rnd = Random::getInstance();
    const ParticleConfig& c = m_config;
    Particle& p = m_vParticles[static_cast<std::size_t>(m_nCount++)];
    // The random factor lies between -1 and 1: a life of 1 with a variance of 0.5 gives 0.5 to 1.5
    // seconds. A negative outcome becomes 0.
    p.timeToLive = std::max(0.f, c.life + c.lifeVar * rnd.nextFloatMinus1To1());
    p.pos = Vec2(c.posVar.x * rnd.nextFloatMinus1To1(), c.posVar.y * rnd.nextFloatMinus1To1());
    auto clamp01 = [](float v) { return std::min(1.f, std::max(0.f, v)); };
    auto varied = [&](const Color4F& base, const Color4F& var) {
        // Separate statements fix the order of the random draws; as constructor arguments their
        // order would be unspecified.
        float r = clamp01(base.r + var.r * rnd.nextFloatMinus1To1());
        float g = clamp01(base.g + var.g * rnd.nextFloatMinus1To1());
        float b = clamp01(base.b + var.b * rnd.nextFloatMinus1To1());
        float a = clamp01(base.a + var.a * rnd.nextFloatMinus1To1());
        return Color4F(r, g, b, a);
    };
    const Color4F start = varied(c.startColor, c.startColorVar);
    const Color4F end = varied(c.endColor, c.endColorVar);
    // Avoids dividing by zero for a particle born with no time to live. The ageing loop of the
    // same update removes it again.
    const float life = p.timeToLive > 0.f ? p.timeToLive : 1.f;
    p.color = start;
    // With alpha going from 1 to 0 over a life of 2 seconds, the rate is -0.5 per second.
    p.deltaColor = Color4F((end.r - start.r) / life, (end.g - start.g) / life, (end.b - start.b) / life,
                           (end.a - start.a) / life);
    p.size = std::max(0.f, c.startSize + c.startSizeVar * rnd.nextFloatMinus1To1());
    // The exact comparison is meant for the marker value -1, which the parser also supplies when
    // finishParticleSize is absent.
    if (c.endSize == -1.f) {
        p.deltaSize = 0.f;
    } else {
        const float endSize = std::max(0.f, c.endSize + c.endSizeVar * rnd.nextFloatMinus1To1());
        p.deltaSize = (endSize - p.size) / life;
    }
    const float spinStart = c.startSpin + c.startSpinVar * rnd.nextFloatMinus1To1();
    const float spinEnd = c.endSpin + c.endSpinVar * rnd.nextFloatMinus1To1();
    p.rotation = spinStart;
    p.deltaRotation = (spinEnd - spinStart) / life;

    // One angle with two uses: the direction of flight in gravity mode, the starting place on the
    // circle in radius mode.
    const float a = degreesToRadians(c.angle + c.angleVar * rnd.nextFloatMinus1To1());
    if (c.mode == ParticleConfig::Mode::GRAVITY) {
        const float speed = c.speed + c.speedVar * rnd.nextFloatMinus1To1();
        // Direction and speed merge into one velocity: 90 degrees at speed 100 gives about (0,
        // 100).
        p.dir = Vec2(std::cos(a) * speed, std::sin(a) * speed);
        p.radialAccel = c.radialAccel + c.radialAccelVar * rnd.nextFloatMinus1To1();
        p.tangentialAccel = c.tangentialAccel + c.tangentialAccelVar * rnd.nextFloatMinus1To1();
        // Screen rotation is clockwise, the direction's angle counter-clockwise.
        if (c.rotationIsDir) p.rotation = -radiansToDegrees(std::atan2(p.dir.y, p.dir.x));
    } else {
        p.radius = c.startRadius + c.startRadiusVar * rnd.nextFloatMinus1To1();
        const float endRadius = c.endRadius + c.endRadiusVar * rnd.nextFloatMinus1To1();
        // From radius 100 to 20 over 2 seconds the rate is -40 per second.
        p.deltaRadius = (endRadius - p.radius) / life;
        p.angle = a;
        // Holds radians per second despite its name, since update adds it to an angle that is in
        // radians.
        p.degreesPerSecond =
            degreesToRadians(c.rotatePerSecond + c.rotatePerSecondVar * rnd.nextFloatMinus1To1());
        // Radius mode has no velocity, so dir is reused for a fixed point. Setting it must come
        // before pos is overwritten on the next line.
        p.dir = p.pos;  // the circle's centre
        // The minus signs put angle 0 to the left of the centre, at (-radius, 0). update uses the
        // same formula, so the two must change together.
        p.pos = p.dir + Vec2(-std::cos(a) * p.radius, -std::sin(a) * p.radius);
    }
    // FREE stores the node's world transform, so later moves of the node leave the particle
    // behind. RELATIVE stores the transform to the parent, so the particle follows the parent but
    // not the node. GROUPED stores nothing useful, because drawing uses the node's current
    // transform.
    switch (static_cast<PositionType>(c.positionType)) {
        case PositionType::FREE:
            p.emitted = getNodeToWorldTransform();
            break;
        case PositionType::RELATIVE:
            p.emitted = getNodeToParentTransform();
            break;
        case PositionType::GROUPED:
            p.emitted = AffineTransform::IDENTITY;
            break;
    }
}

void ParticleSystem::update(float dt) {
    // A single NaN would spread into the positions and timers and stay there, and a negative step
    // would make particles younger.
    if (!std::isfinite(dt) || dt < 0.f) dt = 0.f;
    RefPtr<ParticleSystem> keep(this);  // auto-remove may drop the last reference
    if (m_bActive) {
        m_fElapsed += dt;
        // The step that passes the end emits nothing: with a duration of 1 and steps of 0.4,
        // particles are emitted at 0.4 and 0.8, and the step to 1.2 only switches emission off. A
        // negative duration never ends.
        if (m_config.duration >= 0.f && m_fElapsed > m_config.duration) {
            m_bActive = false;
        } else if (m_config.emissionRate > 0.f) {
            const float interval = 1.f / m_config.emissionRate;
            if (m_nCount < m_config.maxParticles) m_fEmitCounter += dt;
            // Time left over is carried to the next frame. At 50 a second the interval is 0.02, so
            // a step of 0.05 emits two particles and keeps 0.01.
            while (m_nCount < m_config.maxParticles && m_fEmitCounter >= interval) {
                addParticle();
                m_fEmitCounter -= interval;
            }
            // A full system does not save up emissions for later.
            if (m_nCount >= m_config.maxParticles) m_fEmitCounter = std::min(m_fEmitCounter, interval);
        }
    }
    const bool gravity = m_config.mode == ParticleConfig::Mode::GRAVITY;
    int i = 0;
    // Particles emitted above are aged here by the full dt as well.
    while (i < m_nCount) {
        Particle& p = m_vParticles[static_cast<std::size_t>(i)];
        p.timeToLive -= dt;
        if (p.timeToLive <= 0.f) {
            // Swap the last living particle in; order does not matter.
            p = m_vParticles[static_cast<std::size_t>(--m_nCount)];
            // i stays put, because the slot now holds a particle that has not been updated in this
            // step.
            continue;
        }
        if (gravity) {
            Vec2 radial;
            const float len = p.pos.length();
            // At the emission origin there is no outward direction; radial stays zero there, which
            // avoids a division by zero.
            if (len > 0.f) radial = p.pos / len;
            // The outward direction turned a quarter counter-clockwise: (1, 0) becomes (0, 1). It
            // has to be computed before radial is scaled on the next line, while that is still a
            // unit vector.
            const Vec2 tangential(-radial.y * p.tangentialAccel, radial.x * p.tangentialAccel);
            radial = radial * p.radialAccel;
            // Velocity is advanced first and the new velocity then moves the particle; swapping
            // the two lines would change the paths.
            p.dir += (radial + tangential + m_config.gravity) * dt;
            p.pos += p.dir * dt;
        } else {
            p.angle += p.degreesPerSecond * dt;
            p.radius += p.deltaRadius * dt;
            // The position is recomputed from centre, angle and radius rather than accumulated, so
            // it cannot drift off the circle.
            p.pos = p.dir + Vec2(-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius);
        }
        // The channels are not clamped here, so a last step may carry them slightly past their
        // range; draw clamps when it converts to bytes.
        p.color.r += p.deltaColor.r * dt;
        p.color.g += p.deltaColor.g * dt;
        p.color.b += p.deltaColor.b * dt;
        p.color.a += p.deltaColor.a * dt;
        p.size = std::max(0.f, p.size + p.deltaSize * dt);
        p.rotation += p.deltaRotation * dt;
        ++i;
    }
    // Kept last because removal can drop the parent's reference; keep holds the object alive until
    // the function returns.
    if (m_bAutoRemove && isFinished() && getParent()) removeFromParent();
}

// Follows the same position types as draw, so the two must stay in step. An index is no lasting
// identity: when a particle dies, update moves the last one into its slot.
Vec2 ParticleSystem::getParticleWorldPosition(int index) const {
    if (index < 0 || index >= m_nCount) return Vec2::ZERO;
    const Particle& p = m_vParticles[static_cast<std::size_t>(index)];
    switch (static_cast<PositionType>(m_config.positionType)) {
        case PositionType::FREE:
            return p.emitted.apply(p.pos);
        case PositionType::RELATIVE: {
            const AffineTransform parentWorld =
                m_pParent ? m_pParent->getNodeToWorldTransform() : AffineTransform::IDENTITY;
            // The stored transform applies first and the parent's current one second, so the
            // particle moves along with the parent.
            return parentWorld.concat(p.emitted).apply(p.pos);
        }
        case PositionType::GROUPED:
            break;
    }
    return getNodeToWorldTransform().apply(p.pos);
}

void ParticleSystem::draw(DrawList& list, const VisitState& state) {
    if (!m_pTexture || m_nCount == 0) return;
    const PositionType type = static_cast<PositionType>(m_config.positionType);
    AffineTransform parentWorld;
    // state.transform already contains the node's own transform. Multiplying by that transform's
    // inverse takes it out again and leaves the parent's part, to which each particle's stored
    // transform is then added.
    if (type == PositionType::RELATIVE)
        parentWorld = state.transform.concat(getNodeToParentTransform().inverse());
    BlendFunc blendFunc = m_config.blendFunc;
    // With straight alpha, a source factor of ONE would add the colour of transparent pixels at
    // full strength. SRC_ALPHA weights it by alpha, as premultiplied pixels would be.
    if (blendFunc.src == blend::ONE && !m_pTexture->hasPremultipliedAlpha()) blendFunc.src = blend::SRC_ALPHA;
    const float nodeA = state.opacity / 255.f;
    const float nodeR = state.color.r / 255.f, nodeG = state.color.g / 255.f, nodeB = state.color.b / 255.f;
    // Clamps and rounds: 0.5 becomes 127.5 and then 128, while anything from 1 up gives 255.
    auto toByte = [](float v) {
        return static_cast<uint8_t>(v <= 0.f ? 0 : v >= 1.f ? 255 : std::lround(v * 255.f));
    };
    Vertex quad[4];
    // The corners run bottom left, bottom right, top left, top right, matching offs below. v is 1
    // at the bottom because pixel rows are stored from the top down. The texture coordinates are
    // the same for each particle, so they are set once outside the loop.
    quad[0].u = 0.f;
    quad[0].v = 1.f;
    quad[1].u = 1.f;
    quad[1].v = 1.f;
    quad[2].u = 0.f;
    quad[2].v = 0.f;
    quad[3].u = 1.f;
    quad[3].v = 0.f;
    for (int i = 0; i < m_nCount; ++i) {
        const Particle& p = m_vParticles[static_cast<std::size_t>(i)];
        const AffineTransform t = type == PositionType::FREE       ? p.emitted
                                  : type == PositionType::RELATIVE ? parentWorld.concat(p.emitted)
                                                                   : state.transform;
        // Size is the full edge length: 10 puts the corners 5 away from the centre on each axis,
        // before the transform scales them.
        const float h = p.size / 2.f;
        const float rad = degreesToRadians(p.rotation);
        const float cs = std::cos(rad), sn = std::sin(rad);
        // Clockwise turn of the corner offsets.
        const Vec2 offs[4] = {{-h, -h}, {h, -h}, {-h, h}, {h, h}};
        // The node's tint and opacity are multiplied in before clamping, so a channel above 1 can
        // still saturate after tinting.
        const Color4B color(toByte(p.color.r * nodeR), toByte(p.color.g * nodeG), toByte(p.color.b * nodeB),
                            toByte(p.color.a * nodeA));
        for (int k = 0; k < 4; ++k) {
            // At 90 degrees cs is 0 and sn is 1, so the top right corner (h, h) goes to (h, -h),
            // the bottom right. The turn is about the particle's own centre, since pos is added
            // afterwards.
            const Vec2 o(offs[k].x * cs + offs[k].y * sn, -offs[k].x * sn + offs[k].y * cs);
            quad[k].pos = t.apply(p.pos + o);
            quad[k].color = color;
        }
        list.addQuad(m_pTexture, blendFunc, quad);
    }
}

}  // namespace engine
