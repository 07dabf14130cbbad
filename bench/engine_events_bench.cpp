// Cost of dispatching one touch (began + ended) through 1,000 scene-graph
// listeners that do not swallow; only the last one offered the touch claims it.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

constexpr int kListeners = 1000;

// layers = 1: 1,000 sibling nodes under the scene; layers = 10: ten layers of
// 100 nodes each (the shape of a screen with several stacked panels).
void setUpScene(int layers, long& began, long& ended) {
    Director* d = Director::getInstance();
    d->reset();
    Scene* scene = Scene::create();
    d->runWithScene(scene);
    d->mainLoop(1.0f / 60);
    EventDispatcher* dispatcher = d->getEventDispatcher();
    const int perLayer = kListeners / layers;
    bool first = true;
    for (int l = 0; l < layers; ++l) {
        Node* layer = Layer::create();
        scene->addChild(layer, l);
        for (int i = 0; i < perLayer; ++i) {
            Node* n = Node::create();
            layer->addChild(n);
            auto* listener = EventListenerTouchOneByOne::create();
            listener->setSwallowTouches(false);
            // The first node drawn is the last one offered the touch: it claims.
            const bool claims = first;
            first = false;
            listener->onTouchBegan = [&began, claims](Touch*, Event*) {
                ++began;
                return claims;
            };
            listener->onTouchEnded = [&ended](Touch*, Event*) { ++ended; };
            dispatcher->addEventListenerWithSceneGraphPriority(listener, n);
        }
    }
    d->mainLoop(1.0f / 60);  // drain the pool; everything is held by the tree and the dispatcher
}

void BM_TouchThrough1000Listeners(benchmark::State& state) {
    long began = 0, ended = 0;
    setUpScene(static_cast<int>(state.range(0)), began, ended);
    EventDispatcher* dispatcher = Director::getInstance()->getEventDispatcher();
    for (auto _ : state) {
        dispatcher->dispatchTouchBegan(Vec2(100, 100));
        dispatcher->dispatchTouchEnded(Vec2(100, 100));
    }
    if (began != static_cast<long>(state.iterations()) * kListeners || ended != static_cast<long>(state.iterations()))
        state.SkipWithError("listeners were not all called");
    state.counters["listeners"] = kListeners;
    state.SetLabel("ns per touch = time per iteration");
    Director::getInstance()->reset();
}
BENCHMARK(BM_TouchThrough1000Listeners)->Arg(1)->Arg(10)->ArgName("layers")->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
