// Native launcher of the sample scene: ./run uses it until the Java host is built.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/AppHost.h"
#include "engine/sample/SampleScene.h"
#include "engine/scene/Director.h"
#ifdef RIBBO_WITH_WINDOW_BACKEND
#include "engine/present/DesktopPresentation.h"
#endif

int main(int argc, char** argv) {
    engine::HostConfig config;
#ifdef RIBBO_WITH_WINDOW_BACKEND
    // Windowed unless asked otherwise; without a display the presentation
    // says so and the run goes on headless.
    config.bHeadless = false;
    engine::installDesktopPresentation();
#else
    config.bHeadless = true;
#endif
    long frames = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) {
            config.bHeadless = true;
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--assets") && i + 1 < argc) {
            config.sAssetRoot = argv[++i];
        } else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) {
            config.sScreenshotPath = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--headless] [--frames N] [--assets DIR] [--screenshot FILE.png]\n",
                         argv[0]);
            return 2;
        }
    }
    if (frames > 0) config.nScreenshotFrame = frames;
    engine::sample::runSampleScene();
    if (!engine::AppHost::init(config)) return 1;
    if (engine::AppHost::config().bHeadless && frames < 0) frames = 600;  // ten seconds of frame time, then stop
    for (long n = 0; frames < 0 || n < frames; ++n)
        if (!engine::AppHost::frame()) break;
    engine::AppHost::exit();
    return engine::AppHost::screenshotOk() ? 0 : 1;
}
