/*
 * Connects the game to the engine's host loop: ribbo_game_install registers the handlers, which
 * the host calls at launch and on moves to the background and back. Launch is an ordered sequence:
 * languages are registered before one is looked up by folder name, and the random generator is
 * seeded before the kernel and the first scene are requested. Autoplay and the screen tour are
 * optional drivers, at most one per launch, and are started last.
 */
#include "game/screens/AppDelegate.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/Random.h"
#include "engine/platform/AppHost.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "game/autoplay/AutoPlayer.h"
#include "game/play/GameKernel.h"
#include "game/screens/LogoScene.h"
#include "game/screens/QXRibboJumpAnalysis.h"
#include "game/screens/QXRibboJumpOffersHandle.h"
#include "game/tour/ScreenTour.h"
#include "support/src/device/QXDevice.h"
#include "support/src/localization/QXLocalization.h"

using engine::Director;

namespace {
// Applied during launch, so it has to be set before applicationDidFinishLaunching to change the
// language there.
std::string g_sLanguageOverride;

void applyLanguageOverride(QXLocalization* l10n) {
    const std::string wanted = AppDelegate::languageOverride();
    if (wanted.empty()) return;
    QXLocalization::Language language;
    // The lookup fills `language` only on success, so the variable is not read on the failing
    // path.
    if (!l10n->languageForFolder(wanted, language)) {
        std::printf("AppDelegate: no language \"%s\"; keeping the default\n", wanted.c_str());
        return;
    }
    l10n->setSelectedLanguage(language);
}
}  // namespace

void AppDelegate::setLanguageOverride(const std::string& folderName) { g_sLanguageOverride = folderName; }

std::string AppDelegate::languageOverride() {
    if (!g_sLanguageOverride.empty()) return g_sLanguageOverride;
    // The text is copied into a string, since the pointer from getenv can go stale when the
    // environment changes. An unset and an empty variable both give an empty string, which counts
    // as no choice.
    const char* env = std::getenv("RIBBO_LANG");
    return env ? std::string(env) : std::string();
}

bool AppDelegate::applicationDidFinishLaunching() {
    Director* director = Director::getInstance();
    const bool tablet = QXDevice::currentDevice()->isPadUI();
    director->setDesignResolutionSize(640.f, 960.f,
                                      tablet ? engine::ResolutionPolicy::SHOW_ALL : engine::ResolutionPolicy::FIXED_WIDTH);

    QXLocalization* l10n = QXCreateDefaultLocalization("localization");
    l10n->addSupportedLocalizedLanguage(QXLocalization::kLanguageChinese, "zh_CN");
    l10n->addSupportedLocalizedLanguage(QXLocalization::kLanguageEnglish, "en_US");
    l10n->setSelectedLanguage(QXLocalization::kLanguageChinese);
    // Comes after both languages are registered and the default is selected, so a failed lookup
    // has a language to stay with.
    applyLanguageOverride(l10n);

    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60);

    engine::FileUtils::getInstance().setSearchPaths({"audio", "images/1136x640"});

    // The autoplay (the launcher's --autoplay) plays every draw of the game from its seed.
    autoplay::Options autoplayOptions;
    // The screen tour (the launcher's --tour) plays instead, from its own seed.
    const std::string tourDir = tour::requestedDir();
    // The tour wins: with a tour directory set, the && stops before the autoplay options are read,
    // so at most one of the two seeds below is applied.
    const bool autoplayWanted = tourDir.empty() && autoplay::AutoPlayer::optionsFromEnvironment(autoplayOptions);
    if (autoplayWanted) engine::Random::getInstance().seed(autoplayOptions.seed);
    if (!tourDir.empty()) engine::Random::getInstance().seed(tour::ScreenTour::kSeed);

    // Requested ahead of the first scene but after seeding, so random draws from here on follow
    // the chosen seed.
    GameKernel::getInstance();

    LogoScene* logo = LogoScene::create();
    if (logo) director->runWithScene(logo);

    QXRibboJumpAnalysis::onStart();
    QXRibboJumpOffersHandle::sharedOffersHandle()->prepare();

    if (autoplayWanted) autoplay::AutoPlayer::start(autoplayOptions);
    if (!tourDir.empty()) tour::ScreenTour::start(tourDir);
    return true;
}

void AppDelegate::applicationDidEnterBackground() {
    Director::getInstance()->stopAnimation();
    QXRibboJumpAnalysis::onPause();
}

void AppDelegate::applicationWillEnterForeground() {
    Director::getInstance()->startAnimation();
    QXRibboJumpAnalysis::onResume();
}

void AppDelegate::install() {
    engine::AppHost::setLaunchHandler([] { return applicationDidFinishLaunching(); });
    engine::AppHost::setBackgroundHandlers([] { applicationDidEnterBackground(); },
                                           [] { applicationWillEnterForeground(); });
}

// C linkage keeps the symbol name unmangled, so the host can refer to it by this plain name.
extern "C" void ribbo_game_install() { AppDelegate::install(); }
