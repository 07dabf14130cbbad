// Cost of one frame's tick (action phase + per-frame updates + timers) for
// 10,000 nodes that each run RepeatForever(Sequence(MoveBy, FadeTo, ScaleTo)).
// The figure to read is ns_per_node: nanoseconds per node per frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "engine/actions/Actions.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sched/Scheduler.h"

using namespace engine;

namespace {

constexpr int kNodes = 10000;
constexpr float kDt = 1.0f / 60;

void setUpScene() {
    Director* d = Director::getInstance();
    d->reset();
    Scene* scene = Scene::create();
    d->runWithScene(scene);
    d->mainLoop(kDt);  // the scene enters
    for (int i = 0; i < kNodes; ++i) {
        Node* n = Node::create();
        n->setPosition(static_cast<float>(i % 640), static_cast<float>(i / 640));
        scene->addChild(n);
        // Lengths differ per node so the children change at different frames.
        const float len = 0.25f + 0.01f * static_cast<float>(i % 50);
        n->runAction(RepeatForever::create(Sequence::create(
            MoveBy::create(len, Vec2(10.f, -5.f)), FadeTo::create(len, static_cast<uint8_t>(i % 200)),
            ScaleTo::create(len, 1.f + 0.001f * (i % 100)))));
    }
    d->mainLoop(kDt);  // first steps; drain the pool
}

// The last run's figure of each benchmark, printed after the table.
double g_dTickNsPerNode = 0.0;
double g_dFrameNsPerNode = 0.0;

using Clock = std::chrono::steady_clock;

double nsPerNode(Clock::duration total, benchmark::State& state) {
    const double ns = std::chrono::duration<double, std::nano>(total).count();
    const double perNode = ns / (static_cast<double>(state.iterations()) * kNodes);
    state.counters["nodes"] = kNodes;
    state.counters["ns_per_node"] = perNode;  // a plain number of nanoseconds
    return perNode;
}

// The scheduler + action tick only, as the Director runs it in phase 2.
void BM_TickActions10000Nodes(benchmark::State& state) {
    setUpScene();
    Director* d = Director::getInstance();
    ActionManager* actions = d->getActionManager();
    Scheduler* scheduler = d->getScheduler();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        actions->update(kDt);
        scheduler->runUpdates(kDt);
        scheduler->runTimers(kDt);
    }
    g_dTickNsPerNode = nsPerNode(Clock::now() - start, state);
    d->reset();
}
BENCHMARK(BM_TickActions10000Nodes)->Unit(benchmark::kMicrosecond);

// A whole headless frame for context: input, tick, visit of 10,000 nodes into
// the draw list, pool drain.
void BM_WholeFrame10000Nodes(benchmark::State& state) {
    setUpScene();
    Director* d = Director::getInstance();
    const Clock::time_point start = Clock::now();
    for (auto _ : state) d->mainLoop(kDt);
    g_dFrameNsPerNode = nsPerNode(Clock::now() - start, state);
    d->reset();
}
BENCHMARK(BM_WholeFrame10000Nodes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("scheduler + action tick, %d nodes: %.1f ns per node per frame\n", kNodes, g_dTickNsPerNode);
    std::printf("whole headless frame,    %d nodes: %.1f ns per node per frame\n", kNodes, g_dFrameNsPerNode);
    return 0;
}
