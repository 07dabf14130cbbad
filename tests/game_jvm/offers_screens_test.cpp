// Reward offers end to end with the real host: the rebirth offer's video
// revives and credits nothing, free crystals are credited wherever the
// free-crystal layer was opened from, a video closed without points still
// revives, the host's rebirth question, switched-off offers, and a late
// "closed" report after the layer's scene was replaced.

#include <chrono>
#include <memory>
#include <thread>

#include "HttpTestServer.h"
#include "JvmTestEnv.h"
#include "game/screens/GameOverLayer.h"
#include "game/screens/GoldForFreeLayer.h"
#include "game/screens/QXRibboJumpAnalysis.h"
#include "game/screens/QXRibboJumpOffersHandle.h"
#include "game/screens_test_support.h"
#include "support/config/QXBuildSettings.h"
#include "support/platform/QXJavaClassCacher.h"
#include "support/platform/QXNDKHelper.h"
#include "support/src/analysis/qx_user_id.h"
#include "support/src/request/QXRequestHelper.h"

using screentest::setCrystals;

namespace {

// The fields of an application/x-www-form-urlencoded body.
std::map<std::string, std::string> formFields(const std::string& body) {
    // Undoes form encoding one character at a time: "run+7" becomes "run 7" and "%26" becomes "&".
    // The extra step of 2 skips the hex digits, with the loop's own increment skipping the percent
    // sign. A percent sign with fewer than two characters after it is copied as it stands.
    auto decode = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::map<std::string, std::string> fields;
    // Splitting has to come before decoding. The value "a&b=c" travels as "a%26b%3Dc", so its own
    // separators are still hidden here; decoded first, it would break into two fields. A pair
    // without "=" is dropped, and one with nothing after it is kept as an empty value.
    for (const std::string& pair : QXRequestHelper::componentsSplitedByString(body, "&")) {
        const size_t eq = pair.find('=');
        if (eq != std::string::npos) fields[decode(pair.substr(0, eq))] = decode(pair.substr(eq + 1));
    }
    return fields;
}

// Looks at direct children only and returns the first match, or null if there is none. Because of
// dynamic_cast, an object of a class derived from T matches too.
template <class T>
T* childOf(engine::Node* parent) {
    for (engine::Node* child : parent->getChildren())
        if (T* hit = dynamic_cast<T*>(child)) return hit;
    return nullptr;
}

// Runs the screens against the Java host in one process. Taps start an ad, the host reports points
// and the close through its main-thread tasks, and waitUntil pumps those tasks and engine frames
// until the effect shows. A test that checks totals right after a tap, without waitUntil or
// settle, would look before the reports have been delivered.
class OfferScreens : public screentest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Both flags are static and outlive the layers, so a value left by an earlier test would
        // change how this one's points are treated.
        GoldForFreeLayer::s_bIsRelive = false;
        GoldForFreeLayer::s_bIsGetGoldToRebirth = false;
        QXRibboJumpOffersHandle::sharedOffersHandle();
        // Reward records go to this test's own loopback server.
        service.reset(new HttpTestServer());
        // The prefix comes from the running server, so the server has to be started first.
        QXRequestHelper::setServiceURLPrefix(service->url(""));
        // Each ad pays 25 points; the expected totals build on this, for example 10, then 35, then
        // 60.
        jvmtest::setHostSetting("ribbo.offers.points", "25");
        // Nothing left over from an earlier ad.
        waitUntil([] { return !adPlaying(); }, 2000);
    }
    void TearDown() override {
        // Host settings also outlast a test, so every key that the tests here change is blanked
        // again.
        for (const char* key : {"ribbo.offers.points", "ribbo.offers.video", "ribbo.offers.common"})
            jvmtest::setHostSetting(key, "");
        ScreenTest::TearDown();
        // The prefix is cleared before the server goes away, so that no later request is addressed
        // to a server that no longer exists.
        QXRequestHelper::setServiceURLPrefix("");
        service.reset();
    }
    std::unique_ptr<HttpTestServer> service;

    // This class reference belongs to the cacher and must not be deleted by the callers, unlike
    // the ones that FindClass returns below.
    static jclass manager() { return QXJavaClassCacher::sharedCacher()->offerManagerClass(); }
    static bool adPlaying() {
        JNIEnv* env = jvmtest::env();
        jboolean playing =
            env->CallStaticBooleanMethod(manager(), env->GetStaticMethodID(manager(), "isPlaying", "()Z"));
        // Most JNI calls are not allowed while a Java exception is pending, so each helper checks
        // for one right after its call.
        jvmtest::expectNoPendingException();
        return playing == JNI_TRUE;
    }
    // What the host does when a network reports outside a shown offer, or on its own.
    static void hostCall(const char* className, const char* method, const char* signature, int a = 0,
                         int b = 0) {
        // The signature string selects the JNI call, which must match the Java method's return
        // type and arguments: "()Z" and "(II)V" have their own branches and everything else is
        // called as a void method without arguments. A method of another shape needs a new branch
        // here. The values a and b are used for "(II)V" only.
        JNIEnv* env = jvmtest::env();
        jclass cls = env->FindClass(className);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(cls, nullptr) << className;
        jmethodID m = env->GetStaticMethodID(cls, method, signature);
        ASSERT_NE(m, nullptr) << method;
        if (std::string(signature) == "()Z")
            env->CallStaticBooleanMethod(cls, m);
        else if (std::string(signature) == "(II)V")
            env->CallStaticVoidMethod(cls, m, a, b);
        else
            env->CallStaticVoidMethod(cls, m);
        jvmtest::expectNoPendingException();
        // The test runs in native code that does not return to Java after each call, so local
        // references would pile up if they were not released by hand.
        env->DeleteLocalRef(cls);
    }
    // Asks the Java side whether it regards the current offer as a rebirth offer, the state that
    // decides whether earned points are credited.
    static bool hostSaysOnRebirth() {
        JNIEnv* env = jvmtest::env();
        jclass cls = env->FindClass("com/game/qx/support/offer/YouMiOfferHandle");
        jboolean answer =
            env->CallStaticBooleanMethod(cls, env->GetStaticMethodID(cls, "isOnRebirth", "()Z"));
        jvmtest::expectNoPendingException();
        env->DeleteLocalRef(cls);
        return answer == JNI_TRUE;
    }

    // The host's frame loop: its main-thread tasks, then one engine frame.
    template <class Pred>
    bool waitUntil(Pred done, int millis = 3000) {
        // The limit counts the 5 ms sleeps, not the time spent in tasks and frames: 3000 allows
        // 600 rounds and can take longer by the clock. The condition is tested after the tasks and
        // the frame, so at least one round runs even if it already holds.
        for (int waited = 0; waited < millis; waited += 5) {
            jvmtest::runMainThreadTasks();
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Lets the ad finish and every report arrive.
    void settle() {
        // The result is ignored on purpose: this only gives the ad time to end. The five further
        // rounds deliver reports that were still queued when it stopped playing.
        waitUntil([] { return !adPlaying(); });
        for (int i = 0; i < 5; ++i) {
            jvmtest::runMainThreadTasks();
            frame();
        }
    }

    // Opens the rebirth offer on the test scene with its scene and callback set before it is
    // added, then runs 45 frames so that a test taps a layer that has had time to open. The
    // callback adds to hudShown, which lets a test check that it ran exactly once.
    GameOverLayer* openOffer() {
        GameOverLayer* offer = GameOverLayer::create();
        offer->setGameScene(scene.get());
        offer->setRemoveCallBack([this] { ++hudShown; });
        scene->addChild(offer, 100);
        frames(45);
        return offer;
    }
    int hudShown = 0;
};

TEST_F(OfferScreens, TheRebirthVideoRevivesAndCreditsNothing) {
    setCrystals(12);
    GameOverLayer* offer = openOffer();
    EXPECT_TRUE(hostSaysOnRebirth());
    tap(widget(offer, "watchmovie"));
    EXPECT_EQ(events(QXTalkingDataHandle::ReportKind::Event),
              std::vector<std::string>{"video for rebirth=clicked"});
    EXPECT_TRUE(adPlaying());
    // The revival is the signal to wait for. After settle the count must still be 1, so the close
    // that follows the points may not revive a second time.
    ASSERT_TRUE(waitUntil([this] { return scene->rebirths > 0; }));
    settle();
    EXPECT_EQ(scene->rebirths, 1);
    EXPECT_EQ(hudShown, 1);
    EXPECT_EQ(childOf<GameOverLayer>(scene.get()), nullptr);
    // The ad paid 25 points, yet the total stays at 12: the revival is the whole reward.
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 12);
    // The flag stays until the next offer: late points of that video are not credited.
    EXPECT_TRUE(hostSaysOnRebirth());
    hostCall("com/game/qx/support/offer/QXOfferManager", "offerGotEarnPoint", "(II)V", 100, 25);
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 12);
}

TEST_F(OfferScreens, AVideoClosedWithoutPointsStillRevives) {
    setCrystals(3);
    openOffer();
    // Reports the close directly, with no ad played and no points sent, so the revival checked
    // next can come from the close alone.
    hostCall("com/game/qx/support/offer/YouMiOfferHandle", "nativeOnCloseVideo", "()V");
    EXPECT_EQ(scene->rebirths, 1);
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 3);
    EXPECT_EQ(GameOverLayer::s_pCurrentLayer, nullptr);
}

TEST_F(OfferScreens, FreeCrystalsOpenedFromTheRebirthOfferAreCredited) {
    setCrystals(10);
    GameOverLayer* offer = openOffer();
    tap(widget(offer, "button"));  // 10 < 99: free crystals instead
    GoldForFreeLayer* more = childOf<GoldForFreeLayer>(scene.get());
    ASSERT_NE(more, nullptr);
    frames(60);
    reports.clear();
    struct Case {
        const char* button;
        const char* event;
    } cases[] = {{"button_get", "video=clicked"}, {"button_get_1", "common=clicked"}};
    int expected = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        reports.clear();
        tap(widget(more, c.button));
        EXPECT_EQ(events(QXTalkingDataHandle::ReportKind::Event), std::vector<std::string>{c.event});
        // The total runs from 10 to 35 after the video and to 60 after the second button.
        expected += 25;
        ASSERT_TRUE(waitUntil([&] { return GameKernel::getInstance()->getPlayerTotalGold() == expected; }));
        // The new total must also be in the saved settings, not just in memory, by the time the
        // credit is visible.
        EXPECT_EQ(engine::UserDefault::getInstance().getIntegerForKey(GameKernel::s_sPLAYER_GOLD), expected);
        // The points come first; the close that follows them (later on a busy
        // machine) refreshes the layer's total and shows the reward picture.
        EXPECT_TRUE(waitUntil([&] { return text(more, "number_all_crystal") == std::to_string(expected); }));
        settle();
        EXPECT_GT(widget(more, "get_crystal_reward")->getNumberOfRunningActions(), 0u);
        EXPECT_EQ(text(more, "number_add_crystal"), "20");
        // Nobody was revived: the offer is still there, now affordable.
        EXPECT_EQ(scene->rebirths, 0);
        EXPECT_EQ(childOf<GameOverLayer>(scene.get()), offer);
    }
    // The offer underneath must show the new total too, although the crystals were earned in the
    // layer opened from it.
    EXPECT_EQ(text(offer, "allnumber"), std::to_string(expected));
}

TEST_F(OfferScreens, FreeCrystalsOutsideARunAreCredited) {
    setCrystals(0);
    GoldForFreeLayer* more = GoldForFreeLayer::create();
    scene->addChild(more, 100);
    frames(60);
    // With no rebirth offer open the host answers no, which is why these points are credited.
    EXPECT_FALSE(hostSaysOnRebirth());
    tap(widget(more, "button_get"));
    ASSERT_TRUE(waitUntil([] { return GameKernel::getInstance()->getPlayerTotalGold() == 25; }));
    settle();
    EXPECT_EQ(text(more, "number_all_crystal"), "25");
    // Points the network kept for later arrive with the start-up fetch.
    hostCall("com/game/qx/support/offer/QXOfferManager", "grantPoints", "(II)V", 100, 30);
    // The 30 points granted just before stay with the host until prepare fetches them; the total
    // then goes from 25 to 55.
    QXRibboJumpOffersHandle::sharedOffersHandle()->prepare();
    ASSERT_TRUE(waitUntil([] { return GameKernel::getInstance()->getPlayerTotalGold() == 55; }));
    // Reports of no points are ignored.
    hostCall("com/game/qx/support/offer/QXOfferManager", "offerGotEarnPoint", "(II)V", 100, 0);
    // Zero and negative reports must both leave 55; a negative one may not take crystals away.
    hostCall("com/game/qx/support/offer/QXOfferManager", "offerGotEarnPoint", "(II)V", 100, -40);
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 55);
}

TEST_F(OfferScreens, SwitchedOffOrUnsupportedOffersOpenNothing) {
    setCrystals(0);
    jvmtest::setHostSetting("ribbo.offers.video", "7");
    jvmtest::setHostSetting("ribbo.offers.common", "7");
    GoldForFreeLayer* more = GoldForFreeLayer::create();
    scene->addChild(more, 100);
    frames(60);
    tap(widget(more, "button_get"));
    tap(widget(more, "button_get_1"));
    // Checked straight after the taps, then backed up by settle and the total, in case something
    // starts or pays late. The two click events are still expected, so a click is reported whether
    // or not an offer opens.
    EXPECT_FALSE(adPlaying());
    EXPECT_EQ(events(QXTalkingDataHandle::ReportKind::Event),
              (std::vector<std::string>{"video=clicked", "common=clicked"}));
    settle();
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 0);
}

TEST_F(OfferScreens, ALateCloseAfterTheSceneWasReplacedDoesNothing) {
    setCrystals(0);
    GoldForFreeLayer* more = GoldForFreeLayer::create();
    scene->addChild(more, 100);
    frames(30);
    tap(widget(more, "button_get"));
    ASSERT_TRUE(adPlaying());
    // The ad is still playing when its layer's scene goes. Clearing the test's own pointer as well
    // lets the old scene be released, and the null s_pCurrentLayer after two frames confirms that
    // the layer is gone.
    engine::Director::getInstance()->replaceScene(engine::Scene::create());
    scene = nullptr;
    frames(2);
    EXPECT_EQ(GoldForFreeLayer::s_pCurrentLayer, nullptr);
    // The ad ends: its points are still credited, the close finds no layer.
    ASSERT_TRUE(waitUntil([] { return GameKernel::getInstance()->getPlayerTotalGold() == 25; }));
    settle();
    // Both kinds of close are sent once more with no layer left. There is no value to compare
    // afterwards: the test passes if the calls return without a Java exception and the next frames
    // run.
    hostCall("com/game/qx/support/offer/YouMiOfferHandle", "nativeOnCloseVideo", "()V");
    hostCall("com/game/qx/support/offer/YouMiOfferHandle", "nativeOnCloseCommon", "()V");
    frames(2);
}

TEST_F(OfferScreens, EveryEarnedPointReachesTheServiceAsASignedRewardRecord) {
    // The three values cover a space, an empty text and the form's own separators, so the records
    // show whether escaping works and whether empty fields are still sent.
    QXOffersHandle::sharedOffersHandle()->setExtraInfos("run 7", "", "a&b=c");
    setCrystals(10);
    // Credited from the free-crystal layer, not credited when the video revives: recorded both times.
    GoldForFreeLayer* more = GoldForFreeLayer::create();
    scene->addChild(more, 100);
    frames(60);
    tap(widget(more, "button_get"));
    ASSERT_TRUE(waitUntil([] { return GameKernel::getInstance()->getPlayerTotalGold() == 35; }));
    settle();
    // The free-crystal layer is taken away before the rebirth offer opens, so the second video
    // belongs to the rebirth alone.
    scene->removeChild(more);
    GameOverLayer* offer = openOffer();
    tap(widget(offer, "watchmovie"));
    ASSERT_TRUE(waitUntil([this] { return scene->rebirths > 0; }));
    settle();
    EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), 35);
    // Records are posted separately from the crediting, so the test has to wait for both to
    // arrive. The wait accepts two or more; the check on the copied list then fails if there were
    // extra ones.
    ASSERT_TRUE(waitUntil([&] { return service->requests().size() >= 2; }));

    const std::string path =
        "/" + std::string(kQXAppID) + "/" + std::to_string(kQXVersionCode) + "/offer/reward";
    const std::vector<HttpTestServer::Request> records = service->requests();
    EXPECT_EQ(records.size(), 2u);
    for (const HttpTestServer::Request& r : records) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, path);
        std::map<std::string, std::string> fields = formFields(r.body);
        const std::string sign = fields["sign"];
        // The signature covers every field except itself, so "sign" is removed before it is
        // computed again. "seed" must stay in until then, because it is signed too; it is dropped
        // only afterwards, as its value cannot be predicted for the comparison.
        fields.erase("sign");
        EXPECT_EQ(sign, QXRequestHelper::signatureWithDictionary(fields, kQXRequestMD5));
        EXPECT_FALSE(fields["seed"].empty());
        fields.erase("seed");
        const std::map<std::string, std::string> expected = {
            {"user_id", qx_user_id_copy()},
            {"platform", kQXPlatform},
            {"channel", std::to_string(kQXChannelCode)},
            {"total_award", "25"},
            {"offer_channel", "youmi"},
            {"ext_1", "run 7"},
            {"ext_2", ""},
            {"ext_3", "a&b=c"},
        };
        // The whole map is compared, so an unexpected additional field fails as well as a missing
        // or altered one.
        EXPECT_EQ(fields, expected);
    }
    EXPECT_FALSE(qx_user_id_copy().empty());
    QXOffersHandle::sharedOffersHandle()->setExtraInfos("", "", "");
}

TEST_F(OfferScreens, TheOnlineSwitchesChooseTheWallAndPopupNetworks) {
    setCrystals(0);
    // The host is set to 104 for the whole test, and only the online switch changes between the
    // cases.
    jvmtest::setHostSetting("ribbo.offers.common", "104");
    struct Case {
        const char* enable;
        bool credited;
    } cases[] = {{"104", true}, {"0", false}, {"100", false}};
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.enable);
        JSONElement::Object profile = {{QXRibboJumpAnalysis::offersEnableKey(), JSONElement(c.enable)}};
        QXRibboJumpAnalysis::applyOnlineProfile(profile);
        // The switch arrives as text and is held as a number. The handle takes over 100 as readily
        // as 104; it is the host that then does not play it.
        EXPECT_EQ(QXRibboJumpOffersHandle::sharedOffersHandle()->availableCommonOffer(), std::atoi(c.enable));
        GoldForFreeLayer* more = GoldForFreeLayer::create();
        scene->addChild(more, 100);
        frames(60);
        tap(widget(more, "button_get_1"));
        // Only a network the host supports plays its wall; 0 switches it off.
        EXPECT_EQ(adPlaying(), c.credited);
        settle();
        // Only the first case pays, so the total is 25 after it and must stay there through the
        // other two.
        if (c.credited) expected += 25;
        EXPECT_EQ(GameKernel::getInstance()->getPlayerTotalGold(), expected);
        scene->removeChild(more);
    }
    // The applied profile stays in shared state after the test, so the switch is set to "100" for
    // whatever runs next.
    JSONElement::Object back = {{QXRibboJumpAnalysis::offersEnableKey(), JSONElement("100")}};
    QXRibboJumpAnalysis::applyOnlineProfile(back);
}

}  // namespace
