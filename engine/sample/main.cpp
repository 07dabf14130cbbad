// Native launcher of the sample scene: ./run uses it until the Java host is built.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/platform/AppHost.h"
#include "engine/sample/SampleScene.h"
#include "engine/scene/Director.h"

int main(int argc, char** argv) {
    engine::HostConfig config;
    config.bHeadless = std::getenv("DISPLAY") == nullptr;
    long frames = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) {
            config.bHeadless = true;
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--assets") && i + 1 < argc) {
            config.sAssetRoot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--headless] [--frames N] [--assets DIR]\n", argv[0]);
            return 2;
        }
    }
    if (config.bHeadless && frames < 0) frames = 600;  // ten seconds of frame time, then stop
    engine::sample::runSampleScene();
    if (!engine::AppHost::init(config)) return 1;
    for (long n = 0; frames < 0 || n < frames; ++n)
        if (!engine::AppHost::frame()) break;
    engine::AppHost::exit();
    return 0;
}
