// The rebirth offer and the results layer over a running scene, with the
// game's own layouts: paying to revive, the hand-over to free crystals, the
// close towards the results, the counting and its cut-short forms, the best
// score, and the static layer pointers when a layer leaves another way.

#include <functional>

#include "engine/core/Random.h"
#include "engine/media/Sprite.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/skeleton/SkeletonAnimation.h"
#include "game/play/GameScene.h"
#include "game/screens/AccountLayer.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/GuideLayer.h"
#include "game/screens/ItemShopLayer.h"
#include "game/screens/LoadingScene.h"
#include "game/screens/MusicManager.h"
#include "game/screens/QXRibboJumpOffersHandle.h"
#include "game/screens/WelcomeScene.h"
#include "screens_test_support.h"

using screentest::ScreenTest;
using screentest::setCrystals;
using screentest::setProgress;
using Kind = QXTalkingDataHandle::ReportKind;

namespace {

// Looks at direct children only and returns the first of the wanted type, subclasses included. z
// is written only on a hit, so callers give it a starting value; a null parent gives null.
template <class T>
T* childOf(engine::Node* parent, int* z = nullptr) {
    if (!parent) return nullptr;
    for (engine::Node* child : parent->getChildren())
        if (T* hit = dynamic_cast<T*>(child)) {
            if (z) *z = child->getLocalZOrder();
            return hit;
        }
    return nullptr;
}

template <class T>
int countOf(engine::Node* parent) {
    // Unlike childOf(), this needs a parent that is not null. Grandchildren are not counted.
    int n = 0;
    for (engine::Node* child : parent->getChildren()) n += dynamic_cast<T*>(child) ? 1 : 0;
    return n;
}

// A run with this score and these crystals collected (the balance rises with them).
void finishRun(int score, int crystals) {
    GameKernel* kernel = GameKernel::getInstance();
    // Starting a game first clears the previous run's score and crystals, without which the sums
    // below would not match.
    kernel->startANewGame();
    // The inverse of how the kernel turns height into score, so the wanted score comes out. The
    // cast makes the division a floating-point one, and the check below catches any rounding loss.
    kernel->dealWithHeightAndScore(static_cast<float>(score) / GameKernel::s_nSCORE_PER_PIXEL);
    for (int i = 0; i < crystals; ++i) kernel->gainAGold(false);
    // A failed ASSERT leaves only this helper; the calling test carries on with the failure
    // recorded.
    ASSERT_EQ(kernel->getScore(), score);
    ASSERT_EQ(kernel->getPlayerGold(), crystals);
}

// Writes straight to the stored settings instead of playing a run. The tests pass -1 for "no best
// yet".
void storeBest(int best) {
    engine::UserDefault::getInstance().setIntegerForKey(GameKernel::s_sPLAYER_HIGHEST_SCORE, best);
}

// The offer's flags are static and outlive each test, so SetUp clears them before preparing a run
// of 300 points without crystals.
class RebirthOffer : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        GoldForFreeLayer::s_bIsRelive = false;
        GoldForFreeLayer::s_bIsGetGoldToRebirth = false;
        finishRun(300, 0);
    }

    // What the play scene does at the frog's death.
    GameOverLayer* openOffer() {
        GameOverLayer* offer = GameOverLayer::create();
        EXPECT_NE(offer, nullptr);
        if (!offer) return nullptr;
        offer->setGameScene(scene.get());
        // Counts how often the offer hands the screen back to the play scene. That happens on a
        // revival, not when the offer gives way to the results.
        offer->setRemoveCallBack([this] { ++hudShown; });
        // 100 puts the offer below the free-crystals layer at 150 and the results at 200.
        scene->addChild(offer, 100);
        return offer;
    }
    int hudShown = 0;
};

TEST_F(RebirthOffer, OpensWithItsFlagsPriceAndQuietMusic) {
    setCrystals(40);
    GameOverLayer* offer = openOffer();
    EXPECT_EQ(GameOverLayer::s_pCurrentLayer, offer);
    EXPECT_TRUE(GoldForFreeLayer::s_bIsRelive);
    EXPECT_TRUE(QXRibboJumpOffersHandle::isOnRebirth());
    EXPECT_FLOAT_EQ(musicVolume(), 0.4f);
    EXPECT_EQ(played("music/relive.mp3"), 1);
    EXPECT_EQ(text(offer, "number"), "99");
    EXPECT_EQ(text(offer, "allnumber"), "40");
    // The video button carries the looping tv in its right quarter.
    engine::Node* watch = widget(offer, "watchmovie");
    engine::Sprite* tv = childOf<engine::Sprite>(watch);
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->getPosition(),
              engine::Vec2(0.75f * watch->getContentSize().width, 0.5f * watch->getContentSize().height));

    // The panel waits for the second frame, then slides in with the frog on top.
    engine::Node* panel = widget(offer, "background");
    ASSERT_NE(panel, nullptr);
    // Read before the first frame, while the panel is still where the layout put it; the slide has
    // to end exactly there.
    const engine::Vec2 laidOut = panel->getPosition();
    // After one frame the panel is still hidden and the frog does not exist; the second frame
    // creates it.
    frame();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(childOf<engine::SkeletonAnimation>(panel->getParent()), nullptr);
    frame();
    engine::SkeletonAnimation* frog = childOf<engine::SkeletonAnimation>(panel->getParent());
    ASSERT_NE(frog, nullptr);
    // Enough frames for the slide to finish, so the resting positions can be compared.
    frames(45);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(frog->isVisible());
    EXPECT_NEAR(panel->getPositionY(), laidOut.y, 0.01f);
    // The frog rests 0.45 of the panel's height above the panel's position: 180 units for a panel
    // 400 high.
    EXPECT_NEAR(frog->getPositionY(), laidOut.y + 0.45f * panel->getContentSize().height, 0.01f);

    // Crystals earned while it is open show on the next frame.
    GameKernel::getInstance()->gainGolds(20);
    // The offer refreshes its balance label as it runs, so one frame is enough to go from 40 to
    // 60.
    frame();
    EXPECT_EQ(text(offer, "allnumber"), "60");
}

// The price is 99. Exactly 99 pays and leaves 0, and 250 leaves 151. With 98, one short, nothing
// is taken and the free-crystals layer opens instead.
TEST_F(RebirthOffer, PayingRevivesOrHandsOverToFreeCrystals) {
    struct Case {
        int crystals;
        bool revived;
        int left;
    } cases[] = {{99, true, 0}, {98, false, 98}, {250, true, 151}, {0, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crystals);
        setCrystals(c.crystals);
        // All cases share one scene, so both counters start again from 0 in each round.
        scene->rebirths = 0;
        hudShown = 0;
        GameOverLayer* offer = openOffer();
        frames(45);
        // Empties the log after the opening sounds, so the count below covers the tap alone.
        engine::AudioEngine::getInstance()->reset();
        tap(widget(offer, "button"));
        EXPECT_EQ(played("music/button.mp3"), 1);
        EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), c.left);
        // The balance in memory and the stored one must agree, or a restart would bring back
        // crystals already spent.
        EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(GameKernel::s_sPLAYER_GOLD), c.left);
        if (c.revived) {
            EXPECT_EQ(scene->rebirths, 1);
            EXPECT_EQ(hudShown, 1);
            EXPECT_EQ(countOf<GameOverLayer>(scene.get()), 0);
            EXPECT_EQ(GameOverLayer::s_pCurrentLayer, nullptr);
            EXPECT_FALSE(GoldForFreeLayer::s_bIsRelive);
            EXPECT_FLOAT_EQ(musicVolume(), 1.f);
        } else {
            EXPECT_EQ(scene->rebirths, 0);
            int z = 0;
            GoldForFreeLayer* more = childOf<GoldForFreeLayer>(scene.get(), &z);
            ASSERT_NE(more, nullptr);
            EXPECT_EQ(z, 150);
            EXPECT_TRUE(GoldForFreeLayer::s_bIsGetGoldToRebirth);
            EXPECT_EQ(GoldForFreeLayer::s_pCurrentLayer, more);
            // The offer stays open underneath and stays the current one, so the player can return
            // to it.
            EXPECT_EQ(GameOverLayer::s_pCurrentLayer, offer);
            // Closing it slides it out and gives the offer back.
            frames(60);
            tap(widget(more, "button_close"));
            // The layer slides out before it is removed, so it is still in the scene right after
            // the tap.
            frames(40);
            EXPECT_EQ(countOf<GoldForFreeLayer>(scene.get()), 0);
            EXPECT_FALSE(GoldForFreeLayer::s_bIsGetGoldToRebirth);
            EXPECT_EQ(GoldForFreeLayer::s_pCurrentLayer, nullptr);
            EXPECT_EQ(countOf<GameOverLayer>(scene.get()), 1);
            // This offer ended neither in a revival nor through its close button, so it is taken
            // away by hand and its flag cleared before the next case.
            scene->removeChild(offer);
            GoldForFreeLayer::s_bIsRelive = false;
        }
    }
}

// 500 crystals would pay for a revival, so the unchanged balance and the absent rebirth show that
// closing neither charges nor revives.
TEST_F(RebirthOffer, ClosingLeadsToTheResultsWithoutReviving) {
    setCrystals(500);
    GameOverLayer* offer = openOffer();
    frames(45);
    tap(widget(offer, "close"));
    EXPECT_EQ(events(Kind::MissionCompleted),
              std::vector<std::string>{"game scene 0" +
                                       std::to_string(GameKernel::getInstance()->getGameSceneId())});
    // The panel slides down for 0.3 s; then the results take its place.
    frames(5);
    // Five frames in, the slide is still running and the offer must not have left yet.
    EXPECT_EQ(countOf<GameOverLayer>(scene.get()), 1);
    // Together with the five above, 30 frames cover the 0.3 s slide and the change to the results.
    frames(25);
    EXPECT_EQ(countOf<GameOverLayer>(scene.get()), 0);
    int z = 0;
    EXPECT_NE(childOf<AccountLayer>(scene.get(), &z), nullptr);
    EXPECT_EQ(z, 200);
    EXPECT_EQ(scene->rebirths, 0);
    // The hand-back callback must stay silent here, because play does not go on.
    EXPECT_EQ(hudShown, 0);
    EXPECT_EQ(GameOverLayer::s_pCurrentLayer, nullptr);
    EXPECT_FALSE(GoldForFreeLayer::s_bIsRelive);
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 500);
}

TEST_F(RebirthOffer, APointerToALayerThatLeftAnotherWayIsCleared) {
    GameOverLayer* offer = openOffer();
    frames(3);
    GoldForFreeLayer* more = GoldForFreeLayer::create();
    scene->addChild(more, 150);
    // Set by hand, as if the offer itself had opened the free-crystals layer.
    GoldForFreeLayer::s_bIsGetGoldToRebirth = true;
    ASSERT_EQ(GoldForFreeLayer::s_pCurrentLayer, more);
    ASSERT_EQ(GameOverLayer::s_pCurrentLayer, offer);

    // The scene is replaced: both layers go without their close paths.
    engine::Director::getInstance()->replaceScene(engine::Scene::create());
    // Drops the fixture's own reference too, since otherwise the old scene and both layers would
    // stay alive after the replacement.
    scene = nullptr;
    frames(2);
    // Neither layer's close button was used, so the pointers have to be cleared as the layers
    // leave; a stale one would lead later calls to a destroyed object.
    EXPECT_EQ(GoldForFreeLayer::s_pCurrentLayer, nullptr);
    EXPECT_EQ(GameOverLayer::s_pCurrentLayer, nullptr);
    // The flags are the offer's business and stay as they were.
    EXPECT_TRUE(GoldForFreeLayer::s_bIsRelive);
    EXPECT_TRUE(GoldForFreeLayer::s_bIsGetGoldToRebirth);
    // A late "offer closed" finds nothing to act on.
    QXRibboJumpOffersHandle::onOfferClosed();
    // The report is made once with this flag set and once with it cleared, and neither call may
    // reach for a layer that is gone.
    GoldForFreeLayer::s_bIsGetGoldToRebirth = false;
    QXRibboJumpOffersHandle::onOfferClosed();
    frames(2);
}

TEST_F(RebirthOffer, AClosedVideoRevivesThroughTheWaitingOffer) {
    // 5 crystals are far below the price of 99, so the revival that follows cannot be a paid one.
    setCrystals(5);
    GameOverLayer* offer = openOffer();
    frames(45);
    // The host reports the video closed (with or without points before it).
    QXRibboJumpOffersHandle::onOfferClosed();
    // The report finds the open offer through its static pointer and revives as a paid offer
    // would, callback included.
    EXPECT_EQ(scene->rebirths, 1);
    EXPECT_EQ(hudShown, 1);
    EXPECT_EQ(GameOverLayer::s_pCurrentLayer, nullptr);
    EXPECT_EQ(countOf<GameOverLayer>(scene.get()), 0);
    // Only the pointer is cleared: late points of that video stay uncredited.
    EXPECT_TRUE(GoldForFreeLayer::s_bIsRelive);
    // A repeated report meets a null pointer, so one video gives one revival.
    QXRibboJumpOffersHandle::onOfferClosed();
    EXPECT_EQ(scene->rebirths, 1);
    (void)offer;
}

class Results : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fixed seed makes whatever is drawn from the shared generator the same on every run.
        engine::Random::getInstance().seed(7);
    }
    AccountLayer* openResults() {
        AccountLayer* results = AccountLayer::create();
        EXPECT_NE(results, nullptr);
        // 200 is the same depth at which the rebirth offer places the results when it closes.
        if (results) scene->addChild(results, 200);
        return results;
    }
    // Takes the layer's first child as its layout and looks for a particle system directly below
    // it. A layer without children counts as having no stars.
    static bool hasStars(engine::Node* results) {
        engine::Node* layout = results->getChildren().empty() ? nullptr : results->getChildren().front();
        return childOf<engine::ParticleSystem>(layout) != nullptr;
    }
    // Counts every stopped effect in the log, whichever sound it was, so it fits only tests in
    // which nothing else is stopped.
    static int stopsOfResultSound() {
        int n = 0;
        for (const auto& c : engine::AudioEngine::getInstance()->getLog())
            n += c.kind == engine::AudioCall::Kind::STOP_EFFECT ? 1 : 0;
        return n;
    }
};

TEST_F(Results, CountsUpToTheRunRecordsTheBestOnceAndBursts) {
    storeBest(500);
    finishRun(2345, 17);
    AccountLayer* results = openResults();
    // Read before any frame has run: the counters start at 0 and the old best is already in place.
    EXPECT_EQ(text(results, "fraction"), "0");
    EXPECT_EQ(text(results, "fraction_best"), "500");
    EXPECT_EQ(text(results, "fraction_gold"), "0");
    EXPECT_FALSE(widget(results, "share")->isVisible());
    EXPECT_FALSE(widget(results, "share")->isEnabled());
    EXPECT_FLOAT_EQ(musicVolume(), 0.4f);
    EXPECT_EQ(played("music/result.mp3"), 1);
    // Both reports go out when the layer opens, with the final values of the run and not the
    // counted ones.
    EXPECT_EQ(events(Kind::Event), (std::vector<std::string>{"score=2345", "crystal gained=17"}));

    int previousScore = 0;
    int counted = 0;
    // Runs until the layer says it is finished; the limit of 600 ends the loop if it never does.
    while (!results->isFinished() && counted < 600) {
        frame();
        ++counted;
        // The shown score may pause but not drop, and it may not overshoot the run's 2345 even in
        // the last step.
        EXPECT_GE(results->getShownScore(), previousScore);
        EXPECT_LE(results->getShownScore(), 2345);
        previousScore = results->getShownScore();
    }
    ASSERT_TRUE(results->isFinished());
    // At under 200 a frame, 2345 needs at least 12 frames (11 * 200 = 2200).
    EXPECT_GT(counted, 10);  // 2345 at under 200 a frame cannot be reached at once
    EXPECT_EQ(text(results, "fraction"), "2345");
    EXPECT_EQ(text(results, "fraction_gold"), "17");
    EXPECT_EQ(text(results, "fraction_best"), "500");  // the old best stays on the label
    EXPECT_EQ(GameKernel::getInstance()->getHighestScore(), 2345);
    EXPECT_EQ(played("music/best_score.mp3"), 1);
    EXPECT_TRUE(hasStars(results));
    // 90 frames outlast the 1.4 s of the burst.
    frames(90);  // the burst goes after 1.4 s
    EXPECT_FALSE(hasStars(results));
    // A tap after the end changes nothing.
    tapAt(engine::Vec2(20, 940));
    EXPECT_EQ(played("music/best_score.mp3"), 1);
}

// A score has to beat the stored best, not equal it: 501 beats 500, while 500 does not. With -1
// stored even a run of 0 is a new best, but with 0 stored it is not.
TEST_F(Results, ABestScoreSoundOnlyForANewBest) {
    struct Case {
        int stored;  // -1: none stored yet
        int score;
        bool newBest;
    } cases[] = {{-1, 0, true}, {500, 400, false}, {500, 500, false}, {500, 501, true}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.stored << " " << c.score);
        storeBest(c.stored);
        finishRun(c.score, 0);
        engine::AudioEngine::getInstance()->reset();
        AccountLayer* results = openResults();
        // Grows with the score so the counting can reach its end: 501 / 50 + 5 = 15 frames, and 5
        // for a score of 0.
        frames(c.score / 50 + 5);
        ASSERT_TRUE(results->isFinished());
        EXPECT_EQ(played("music/best_score.mp3"), c.newBest ? 1 : 0);
        // Without a new best the stored value must come through unchanged, not be overwritten by
        // the lower score.
        EXPECT_EQ(GameKernel::getInstance()->getHighestScore(), c.newBest ? c.score : c.stored);
        // Without this the finished layer would stay in the scene beside the next case's.
        scene->removeChild(results);
    }
}

TEST_F(Results, ATapCutsTheCountingShortOnce) {
    // Out of reach for a run of 5000, so the best-score sound must stay silent and the stored
    // value must survive.
    storeBest(100000);
    finishRun(5000, 40);
    AccountLayer* results = openResults();
    // Four frames at under 200 each show less than 800 of 5000, so the counting is certainly still
    // under way.
    frames(4);
    ASSERT_FALSE(results->isFinished());
    tapAt(engine::Vec2(20, 940));
    EXPECT_TRUE(results->isFinished());
    EXPECT_EQ(text(results, "fraction"), "5000");
    EXPECT_EQ(text(results, "fraction_gold"), "40");
    EXPECT_EQ(stopsOfResultSound(), 1);
    EXPECT_TRUE(hasStars(results));
    EXPECT_EQ(played("music/best_score.mp3"), 0);
    tapAt(engine::Vec2(20, 940));
    // Cutting short is a one-time step whichever way it is asked for: neither the second tap nor
    // this direct call stops the sound again.
    results->stopResultShowing();
    EXPECT_EQ(stopsOfResultSound(), 1);
    EXPECT_EQ(GameKernel::getInstance()->getHighestScore(), 100000);
}

// The entrance and the counting run independently. Both rounds end the counting before the panel
// has begun to move, and the panel must come in all the same.
TEST_F(Results, ThePanelEntersEvenWhenTheCountingEndsBeforeItsFrame) {
    // Cut short before any frame, and a run of 0 that ends on the first frame.
    for (bool cutShort : {true, false}) {
        SCOPED_TRACE(cutShort);
        storeBest(-1);
        finishRun(cutShort ? 3000 : 0, 0);
        engine::AudioEngine::getInstance()->reset();
        AccountLayer* results = openResults();
        engine::Node* panel = widget(results, "background");
        ASSERT_NE(panel, nullptr);
        const engine::Vec2 laidOut = panel->getPosition();
        // Called before a single frame has run, the earliest moment at which the counting can be
        // ended.
        if (cutShort) results->stopResultShowing();
        frames(70);  // 0.5 s of entrance, then 0.5 s of light
        EXPECT_TRUE(results->isFinished());
        EXPECT_TRUE(results->isIntroStarted());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_NEAR(panel->getPositionY(), laidOut.y, 0.01f);
        // The light is a sibling of the panel, while the frog checked below is a child of it,
        // hence the two different parents.
        engine::SkeletonAnimation* light = childOf<engine::SkeletonAnimation>(panel->getParent());
        ASSERT_NE(light, nullptr);
        // Full opacity means the light's fade, which follows the panel's entrance, has also run to
        // its end.
        EXPECT_EQ(light->getOpacity(), 255);
        EXPECT_NE(childOf<engine::SkeletonAnimation>(panel), nullptr);  // the frog on the panel
        // The sound is stopped once in both rounds, whether the counting was cut short or ended on
        // its own.
        EXPECT_EQ(stopsOfResultSound(), 1);
        EXPECT_EQ(played("music/best_score.mp3"), 1);  // nothing stored: any score is a best
        EXPECT_EQ(GameKernel::getInstance()->getHighestScore(), cutShort ? 3000 : 0);
        // The home, again and shop buttons ride on the panel and can be pressed.
        engine::ui::Widget* shop = widget(results, "shop");
        // Checks the whole chain of parents, so it would fail if the panel had stayed hidden, even
        // with the button itself visible.
        EXPECT_TRUE(shop->isVisibleInTree());
        scene->removeChild(results);
    }
}

TEST_F(Results, TheShopButtonOpensTheItemShopOverTheResults) {
    finishRun(4000, 3);
    AccountLayer* results = openResults();
    frames(3);
    // Ends the counting at once, so the tap below lands on a settled screen and not on a running
    // count.
    results->stopResultShowing();
    frames(40);
    engine::AudioEngine::getInstance()->reset();
    tap(widget(results, "shop"));
    int z = 0;
    // The shop opens as a child of the results and not of the scene, so 100 orders it among the
    // results' own children.
    ItemShopLayer* shop = childOf<ItemShopLayer>(results, &z);
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(z, 100);
    EXPECT_EQ(shop->getPosition(), engine::Vec2::ZERO);
    EXPECT_EQ(played("music/button.mp3"), 1);
    tap(widget(shop, "close"));
    // Only the shop goes; the results stay below it.
    EXPECT_EQ(childOf<ItemShopLayer>(results), nullptr);
}

TEST_F(Results, HomeAndAgainLeaveThroughTheSceneRows) {
    struct Case {
        const char* button;
        bool home;
    } cases[] = {{"home", true}, {"again", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        if (!scene) {
            scene = screentest::PlayStandIn::create();
            engine::Director::getInstance()->replaceScene(scene.get());
            frame();
        }
        // With nothing stored, the 2500 points of this run must be recorded as the best.
        storeBest(-1);
        finishRun(2500, 9);
        AccountLayer* results = openResults();
        // Leaving replaces the scene that owns the layer; this reference keeps it alive for the
        // questions asked about it afterwards.
        engine::RefPtr<AccountLayer> keep(results);
        frames(3);
        engine::ui::Widget* button = widget(results, c.button);
        ASSERT_NE(button, nullptr);
        results->stopResultShowing();
        frames(40);
        engine::AudioEngine::getInstance()->reset();
        tap(button);
        EXPECT_TRUE(results->isFinished());
        // The best is stored before the player leaves, so neither button may lose it.
        EXPECT_EQ(GameKernel::getInstance()->getHighestScore(), 2500);
        frames(2);
        engine::Scene* running = engine::Director::getInstance()->getRunningScene();
        if (c.home) {
            // Through the loading scene (cross-fade), then the welcome scene.
            EXPECT_NE(dynamic_cast<LoadingScene*>(running), nullptr);
            // The music manager already counts the welcome scene as current while the loading
            // scene is still on screen.
            EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_WELCOME);
            EXPECT_EQ(results->getParent(), nullptr);
            EXPECT_FLOAT_EQ(musicVolume(), 1.f);
            EXPECT_EQ(played("music/button.mp3"), 1);
            bool welcome = false;
            // Loading time varies, so the test waits for the welcome scene itself, for at most 600
            // frames.
            for (int i = 0; i < 600 && !welcome; ++i) {
                frame();
                welcome = dynamic_cast<WelcomeScene*>(engine::Director::getInstance()->getRunningScene()) !=
                          nullptr;
            }
            EXPECT_TRUE(welcome);
        } else {
            // A new run straight away.
            EXPECT_NE(dynamic_cast<GameScene*>(running), nullptr);
            // The new run must start from 0, not carry on with the 2500 of the last one.
            EXPECT_EQ(GameKernel::getInstance()->getScore(), 0);
            EXPECT_EQ(MusicManager::getInstance()->getCurrentSceneId(), MusicManager::s_nScene_ID_GAME_SCENE);
            EXPECT_FLOAT_EQ(musicVolume(), 1.f);
            EXPECT_EQ(played("music/button.mp3"), 1);
        }
        scene = nullptr;
    }
}

class Guide : public ScreenTest {};

TEST_F(Guide, ShownUntilDismissedThenNeverAgain) {
    // A stored 0 means the guide has not been seen yet; dismissing it stores 1.
    setProgress({{GameKernel::s_sPLAYER_IF_FIRST_TIME_PLAY, 0}});
    ASSERT_TRUE(GameKernel::getInstance()->getIsGuide());
    int closed = 0;
    GuideLayer* guide = GuideLayer::create();
    ASSERT_NE(guide, nullptr);
    guide->setCloseCallBack([&closed] { ++closed; });
    scene->addChild(guide, 100);
    engine::Node* phone = widget(guide, "phone");
    ASSERT_NE(phone, nullptr);
    // The phone rocks to -40 and +40 degrees, pass after pass.
    float least = 0, most = 0;
    // Keeps the extremes over 150 frames, enough to reach both ends of the swing.
    for (int i = 0; i < 150; ++i) {
        frame();
        least = std::min(least, phone->getRotation());
        most = std::max(most, phone->getRotation());
    }
    // The angle is sampled once a frame and may miss the exact turning point, hence the tolerance
    // of one degree.
    EXPECT_NEAR(least, -40.f, 1.f);
    EXPECT_NEAR(most, 40.f, 1.f);
    tap(widget(guide, "Button"));
    // The callback runs once, and the layer removes itself from the scene without help from the
    // test.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(countOf<GuideLayer>(scene.get()), 0);
    EXPECT_FALSE(GameKernel::getInstance()->getIsGuide());
    EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(GameKernel::s_sPLAYER_IF_FIRST_TIME_PLAY),
              1);
    // What the next start of the game reads.
    GameKernel::getInstance()->initData();
    // initData() reads the stored values again, so this shows that the dismissal was saved and not
    // just held in memory.
    EXPECT_FALSE(GameKernel::getInstance()->getIsGuide());
}

}  // namespace
