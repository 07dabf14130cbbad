#include "game/autoplay/PlaySteering.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/media/Sprite.h"
#include "engine/media/SpriteFrame.h"
#include "engine/media/SpriteFrameCache.h"
#include "engine/skeleton/AnimationState.h"
#include "engine/skeleton/Skeleton.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "engine/skeleton/SkeletonData.h"
#include "game/play/GameScene.h"

namespace autoplay {
namespace {

// The tilt reading that moves the frog a full step; larger readings only overshoot.
constexpr float kMaxTilt = 0.6f;
// Until a rise has been watched, how far a rising frog is expected to go on.
constexpr float kDefaultReach = 380.f;
// How far below the frog a ladder still counts as a place to land.
constexpr float kLookBelow = 700.f;

float halfHeightOf(engine::Node* node) {
    const engine::Rect box = node->getBoundingBox();
    const float h = box.size.height > 0.f ? box.size.height : node->getContentSize().height;
    return h / 2.f;
}

float halfWidthOf(engine::Node* node) {
    const engine::Rect box = node->getBoundingBox();
    const float w = box.size.width > 0.f ? box.size.width : node->getContentSize().width;
    return w / 2.f;
}

}  // namespace

LadderLook ladderLookOf(engine::Node* node) {
    if (!node) return LadderLook::UNKNOWN;
    // Ladders stand at the ladder order; the spring and other pickups stand behind them.
    if (node->getLocalZOrder() != GameScene::s_nORDER_LADDER) return LadderLook::UNKNOWN;
    if (auto* skel = dynamic_cast<engine::SkeletonAnimation*>(node)) {
        const engine::skeleton::Skeleton* s = skel->getSkeleton();
        if (!s || s->getData().attachments.empty()) return LadderLook::UNKNOWN;
        const std::string& picture = s->getData().attachments.front().path;
        if (picture == "normal") return LadderLook::NORMAL;
        if (picture == "boost") return LadderLook::BOOST;
        if (picture.rfind("broken", 0) == 0) return LadderLook::BROKEN;
        if (picture.rfind("fake", 0) == 0) return LadderLook::FAKE;
        if (picture == "sink") return LadderLook::SINK;
        return LadderLook::UNKNOWN;
    }
    if (dynamic_cast<engine::Sprite*>(node)) return LadderLook::TWINKLING;
    return LadderLook::UNKNOWN;
}

const char* ladderLookName(LadderLook look) {
    switch (look) {
        case LadderLook::NORMAL: return "normal";
        case LadderLook::BOOST: return "boost";
        case LadderLook::TWINKLING: return "twinkling";
        case LadderLook::BROKEN: return "broken";
        case LadderLook::FAKE: return "fake";
        case LadderLook::SINK: return "sink";
        case LadderLook::UNKNOWN: break;
    }
    return "";
}

namespace {
bool showsFrame(engine::Sprite* sprite, const char* frameName) {
    engine::SpriteFrame* f = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    return f && sprite->getTexture() == f->getTexture() && sprite->getTextureRect() == f->getRect();
}
}  // namespace

std::string pickupLookOf(engine::Node* node) {
    if (!node) return "";
    if (auto* skel = dynamic_cast<engine::SkeletonAnimation*>(node)) {
        const engine::skeleton::Skeleton* s = skel->getSkeleton();
        if (!s) return "";
        for (const auto& a : s->getData().attachments) {
            if (a.path == "coil") return "spring";
            if (a.path == "wingL" || a.path == "body") return "monster";
        }
        return "";
    }
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    if (!sprite) return "";
    static const struct {
        const char* frame;
        const char* name;
    } pictures[] = {{"blow.png", "blow"},       {"recover.png", "recovery"},    {"jump.png", "jump"},
                    {"magnet.png", "magnet"},   {"slow.png", "slow"},           {"unbeatable.png", "unbeatable"},
                    {"thorn.png", "thorn"}};
    for (const auto& p : pictures)
        if (showsFrame(sprite, p.frame)) return p.name;
    // The crystal and the bomb are pictureless holders: a crystal holds the
    // crystal picture, a bomb only its burning fuse.
    if (sprite->getTexture() || node->getChildren().empty()) return "";
    for (engine::Node* c : node->getChildren()) {
        auto* child = dynamic_cast<engine::Sprite*>(c);
        if (child && showsFrame(child, "gold.png")) return "crystal";
    }
    return "bomb";
}

void PlaySteering::reset() {
    m_pLastScene = nullptr;
    m_bHavePrevious = false;
    m_pReference = nullptr;
    m_fSpeed = 0.f;
    m_bTappedSinceLanding = false;
    m_pSecondJumpTarget = nullptr;
    m_fLastLandingTop = -1e9f;
    m_used.clear();
}

SteeringStep PlaySteering::step(GameScene* scene) {
    SteeringStep out;
    if (!scene || !scene->getFrog() || !scene->getLadderLayer()) {
        reset();
        return out;
    }
    if (scene != m_pLastScene) {
        reset();
        m_pLastScene = scene;
    }
    const engine::Vec2 frog = scene->getFrog()->convertToWorldSpaceAR(engine::Vec2::ZERO);
    const std::vector<engine::Node*>& children = scene->getLadderLayer()->getChildren();

    // The world's scroll this frame, from a ladder seen in both frames.
    float scroll = 0.f;
    bool referenceSeen = false;
    std::set<engine::Node*> stillUsed;
    struct Seen {
        engine::Node* node;
        LadderLook look;
        engine::Vec2 at;
    };
    std::vector<Seen> ladders;
    for (engine::Node* n : children) {
        const LadderLook look = ladderLookOf(n);
        if (look == LadderLook::UNKNOWN || !n->isVisible()) continue;
        const engine::Vec2 at = n->convertToWorldSpaceAR(engine::Vec2::ZERO);
        if (n == m_pReference) {
            scroll = at.y - m_fReferenceY;
            referenceSeen = true;
        }
        if (look == LadderLook::BROKEN) {
            auto* skel = static_cast<engine::SkeletonAnimation*>(n);
            const bool breaking = skel->getState() && skel->getState()->getCurrent(0);
            if (breaking || m_used.count(n)) stillUsed.insert(n);
        }
        ladders.push_back({n, look, at});
    }
    m_used.swap(stillUsed);

    if (m_bHavePrevious) {
        if (referenceSeen) m_fLastLandingTop += scroll;
        const float v = (frog.y - m_prevFrog.y) - (referenceSeen ? scroll : 0.f);
        if (m_fSpeed > 0.f && v > 0.f && v < m_fSpeed) {
            const float d = m_fSpeed - v;
            if (d > 0.01f && d < 5.f) m_fDeceleration = m_fDeceleration > 0.f ? 0.8f * m_fDeceleration + 0.2f * d : d;
        }
        if (m_fSpeed <= 0.f && v > 0.f) {
            // Bounced off something: a new rise, and a second jump to spend.
            m_bTappedSinceLanding = false;
            m_pSecondJumpTarget = nullptr;
            m_fLastLandingTop = frog.y;
            if (m_fDeceleration > 0.f) m_fFullReach = std::fmax(m_fFullReach, v * v / (2.f * m_fDeceleration));
        }
        m_fSpeed = v;
    }
    m_prevFrog = frog;
    m_bHavePrevious = true;
    m_pReference = nullptr;
    for (const Seen& s : ladders) {
        if (s.look == LadderLook::SINK) continue;
        m_pReference = s.node;
        m_fReferenceY = s.at.y;
        break;
    }

    const bool rising = m_fSpeed > 0.f;
    float reach = 0.f;
    if (rising) reach = m_fDeceleration > 0.f ? m_fSpeed * m_fSpeed / (2.f * m_fDeceleration) : kDefaultReach;

    const Seen* best = nullptr;
    float bestScore = 1e9f;
    for (const Seen& s : ladders) {
        if (s.look == LadderLook::FAKE) continue;
        if (s.look == LadderLook::BROKEN && m_used.count(s.node)) continue;
        if (s.look == LadderLook::TWINKLING && s.node->getOpacity() < 90) continue;
        const float top = s.at.y + halfHeightOf(s.node);
        // Within what is left of this rise (with a margin), and not far below.
        if (top > frog.y + reach - 30.f) continue;
        if (top < frog.y - kLookBelow) continue;
        float score = (frog.y - top) + std::fabs(s.at.x - frog.x) * 0.35f;
        if (s.look == LadderLook::TWINKLING) score += 60.f;
        if (s.look == LadderLook::BROKEN) score += 30.f;
        if (score < bestScore) {
            bestScore = score;
            best = &s;
        }
    }
    for (const Seen& s : ladders)
        if (s.node == m_pSecondJumpTarget && rising) best = &s;
    if (best) {
        out.hasTarget = true;
        out.target = engine::Vec2(best->at.x, best->at.y + halfHeightOf(best->node));
        float dx = (best->at.x - frog.x) / 100.f;
        // Close enough over a wide ladder: hold still rather than dance on it.
        if (std::fabs(best->at.x - frog.x) < halfWidthOf(best->node) * 0.3f) dx *= 0.5f;
        out.tiltX = std::fmax(-kMaxTilt, std::fmin(kMaxTilt, dx));
    }
    // At the top of a rise that reaches nothing new (the next ladder is out of
    // reach, or only the one just left is below): the second jump carries on to a
    // ladder above, if one is within a whole jump.
    const bool nearApex = rising && m_fSpeed < 1.5f;
    if (nearApex && !m_bTappedSinceLanding) {
        const float jump = m_fFullReach > 0.f ? m_fFullReach : kDefaultReach;
        const Seen* above = nullptr;
        float aboveScore = 1e9f;
        for (const Seen& s : ladders) {
            if (s.look == LadderLook::FAKE || (s.look == LadderLook::BROKEN && m_used.count(s.node))) continue;
            const float top = s.at.y + halfHeightOf(s.node);
            if (top <= frog.y + 10.f || top > frog.y + jump - 40.f) continue;
            const float score = -(top - frog.y) * 0.2f + std::fabs(s.at.x - frog.x) * 0.35f;
            if (score < aboveScore) {
                aboveScore = score;
                above = &s;
            }
        }
        const bool progress = best && best->at.y + halfHeightOf(best->node) > m_fLastLandingTop + 20.f;
        if (above && !progress) {
            out.wantsTap = true;
            m_bTappedSinceLanding = true;
            m_pSecondJumpTarget = above->node;
        }
    }
    // Falling with nothing to land on: the second jump is the last chance.
    if (!rising && m_fSpeed < -2.f && !best && !m_bTappedSinceLanding) {
        out.wantsTap = true;
        m_bTappedSinceLanding = true;
    }
    return out;
}

}  // namespace autoplay
