/*
 * Sets up a small interactive scene and registers it as what the host launches. Initialisation
 * builds the nodes and listeners once; after that the scene runs on callbacks. The touch and tilt
 * listeners write the shared speed and tilt, and the per-frame update reads them to move the
 * block. The launch handler fixes the design resolution before it creates the scene, because the
 * layout is computed from the visible size.
 */
#include "engine/sample/SampleScene.h"

#include <cstdio>

#include "engine/actions/ActionComposites.h"
#include "engine/actions/ActionInstants.h"
#include "engine/actions/ActionIntervals.h"
#include "engine/audio/AudioEngine.h"
#include "engine/events/EventDispatcher.h"
#include "engine/label/Label.h"
#include "engine/platform/AppHost.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace sample {
namespace {

// A block that bounces on a floor and follows the tilt, wrapping at the edges.
class SampleScene : public Scene {
public:
    static SampleScene* create(bool verbose) {
        // The nothrow new yields null when memory runs out; the && below then skips
        // initialisation, so no method is called on a null scene.
        auto* s = new (std::nothrow) SampleScene();
        return autoreleaseIfInitialised(s, s && s->initWithVerbose(verbose));
    }

    bool initWithVerbose(bool verbose) {
        if (!Scene::init()) return false;
        m_bVerbose = verbose;
        const Size visible = Director::getInstance()->getVisibleSize();

        addChild(LayerColor::create(Color4B(120, 200, 255, 255)), -1);  // sky
        auto* ground = LayerColor::create(Color4B(90, 170, 60, 255), visible.width, 120);
        addChild(ground, 0);

        m_pBlock = LayerColor::create(Color4B(60, 190, 80, 255), 60, 60);
        m_pBlock->ignoreAnchor(false);
        m_pBlock->setPosition(visible.width / 2, kFloor);
        addChild(m_pBlock, 2);

        // A marker that spins forever and pulses its opacity: actions at work.
        m_pMarker = LayerColor::create(Color4B(255, 220, 40, 255), 40, 40);
        m_pMarker->ignoreAnchor(false);
        m_pMarker->setPosition(visible.width / 2, visible.height - 180);
        addChild(m_pMarker, 1);
        m_pMarker->runAction(RepeatForever::create(RotateBy::create(2.f, 360.f)));
        // One pulse takes 0.5 + 0.5 = 1 s, so the marker pulses twice during each 2 s turn.
        m_pMarker->runAction(RepeatForever::create(
            Sequence::create(FadeTo::create(0.5f, 90), FadeTo::create(0.5f, 255))));

        // The desktop controls, in the font the game uses (nothing shows when
        // the asset root has no fonts).
        auto* hint = Label::createWithTTF("click: jump    arrows or A/D: steer\nEsc: quit    F11: fullscreen",
                                          "fonts/zh_CN.ttf", 24.f, Size::ZERO, TextHAlignment::CENTER);
        hint->enableOutline(Color4B(0, 0, 0, 255), 2);
        hint->setPosition(visible.width / 2, visible.height - 40 - hint->getContentSize().height / 2);
        addChild(hint, 5);

        // Starts with alpha 0 and has the highest z order here; a tap raises its opacity and fades
        // it back.
        m_pFlash = LayerColor::create(Color4B(255, 255, 255, 0));
        addChild(m_pFlash, 10);

        auto* touch = EventListenerTouchOneByOne::create();
        touch->onTouchBegan = [this](Touch* t, Event*) {
            say("tap at (%.0f, %.0f): jump and flash", t->getLocation().x, t->getLocation().y);
            // Replaces the speed instead of adding to it, so a tap in mid-air restarts the climb.
            // At 16 the block rises 16² / (2 * 20) = 6.4, or 640 design units, above the tap
            // height.
            m_fSpeed = 16.f;
            AudioEngine::getInstance()->playEffect("audio/music/game_scene_second_jump.mp3");
            // An earlier fade that is still running would keep changing the opacity, so it is
            // stopped before the flash restarts at 160.
            m_pFlash->stopAllActions();
            m_pFlash->setOpacity(160);
            m_pFlash->runAction(FadeTo::create(0.3f, 0));
            m_pBlock->runAction(Sequence::create(ScaleTo::create(0.1f, 1.3f, 0.7f), ScaleTo::create(0.2f, 1.f),
                                                 CallFunc::create([this] { say("squash done"); })));
            return true;
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, this);

        auto* keys = EventListenerKeyboard::create();
        keys->onKeyReleased = [this](KeyCode code, Event*) {
            if (code == KeyCode::KEY_BACK) {
                say("back key: ending");
                // This only sets a flag: the current frame still ticks and draws before the
                // Director drops the scene.
                Director::getInstance()->end();
            }
        };
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

        // Between samples m_fTilt keeps its last value, so steering goes on in frames that bring
        // no new reading.
        Director::getInstance()->setAccelerometerEnabled(true);
        Director::getInstance()->setAccelerometerInterval(0.05f);
        auto* tilt = EventListenerAcceleration::create([this](Acceleration* a, Event*) { m_fTilt = (float)a->x; });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(tilt, this);

        // Sound, when the asset root has it (missing files are logged and skipped).
        AudioEngine::getInstance()->playBackgroundMusic("audio/music/bgm_welcome.mp3", true);

        scheduleUpdate();
        say("sample scene: tap to jump, tilt (arrow keys) to steer, back key to quit");
        return true;
    }

    // Speed is updated before position, and both scale with dt. A bounce at 11.5 peaks about 11.5²
    // / 40 = 3.3, or 330 units, above the floor.
    void update(float dt) override {
        const Size visible = Director::getInstance()->getVisibleSize();
        // Ballistic bounce in units of 100 px/s, like the game's frog.
        m_fSpeed -= 20.f * dt;
        Vec2 p = m_pBlock->getPosition();
        p.y += m_fSpeed * 100.f * dt;
        // The block starts exactly on the floor with speed 0, so this test also launches it on the
        // first update. The rebound speed is fixed, so bounces don't die down.
        if (p.y <= kFloor) {
            p.y = kFloor;
            m_fSpeed = 11.5f;
            ++m_nBounces;
            if (m_nBounces % 5 == 0) say("bounce %d at x = %.0f", m_nBounces, p.x);
        }
        p.x += m_fTilt * 1200.f * dt;
        // Adds or subtracts one width, which is enough while a step is shorter than the screen:
        // with width 640, x = -5 becomes 635. Full tilt (1.0) at 60 fps moves 20 units per frame.
        if (p.x < 0) p.x += visible.width;
        if (p.x > visible.width) p.x -= visible.width;
        m_pBlock->setPosition(p);
    }

private:
    // The ground's height of 120 plus half the block's 60: with a centred anchor the block's lower
    // edge rests on the ground.
    static constexpr float kFloor = 150.f;

    // The format goes straight to printf, so the argument types must match its specifiers. Each
    // message is flushed so that it shows at once even through a pipe.
    template <class... A>
    void say(const char* fmt, A... args) {
        if (!m_bVerbose) return;
        std::printf("[frame %llu] ", static_cast<unsigned long long>(Director::getInstance()->getTotalFrames()));
        std::printf(fmt, args...);
        std::printf("\n");
        std::fflush(stdout);
    }

    bool m_bVerbose = false;
    LayerColor* m_pBlock = nullptr;
    LayerColor* m_pMarker = nullptr;
    LayerColor* m_pFlash = nullptr;
    // In units of 100 design units per second; positive is upwards.
    float m_fSpeed = 0.f;
    float m_fTilt = 0.f;
    int m_nBounces = 0;
};

}  // namespace

Scene* createSampleScene(bool verbose) { return SampleScene::create(verbose); }

void runSampleScene() {
    AppHost::setLaunchHandler([] {
        Director* d = Director::getInstance();
        // Must come before the scene is created, since its layout reads the visible size this
        // policy determines.
        d->setDesignResolutionSize(640, 960, ResolutionPolicy::FIXED_WIDTH);
        d->setAnimationInterval(1.0 / 60);
        Scene* scene = createSampleScene(AppHost::config().bHeadless);
        if (!scene) return false;
        // Only retains the scene and marks it as pending; it enters during the next mainLoop.
        d->runWithScene(scene);
        return true;
    });
}

}  // namespace sample
}  // namespace engine
