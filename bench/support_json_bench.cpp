// JSON text of about 1 MB: cJSON's own parse against parse + conversion into
// JSONElement, and printing back. Prints the parse cost ratio.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/src/json/QXJSONSerialization.h"

namespace {

std::string makeDocument() {
    std::string text = "{\"records\":[";
    int i = 0;
    while (text.size() < 1024 * 1024) {
        if (i) text += ',';
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"ladder_" + std::to_string(i) +
                "\",\"rate\":" + std::to_string(i % 100) + ".25,\"enabled\":" + (i % 2 ? "true" : "false") +
                ",\"tags\":[\"a\",\"b\",\"c\"],\"extra\":null}";
        ++i;
    }
    text += "],\"version\":3}";
    return text;
}

const std::string& document() {
    static const std::string text = makeDocument();
    return text;
}

void BM_cJSON_Parse(benchmark::State& state) {
    for (auto _ : state) {
        cJSON* root = cJSON_Parse(document().c_str());
        benchmark::DoNotOptimize(root);
        cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
}
BENCHMARK(BM_cJSON_Parse)->Unit(benchmark::kMillisecond);

void BM_JSONElement_Parse(benchmark::State& state) {
    for (auto _ : state) {
        JSONElement element = QXJSONSerialization::elementWithData(document());
        benchmark::DoNotOptimize(element);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document().size()));
}
BENCHMARK(BM_JSONElement_Parse)->Unit(benchmark::kMillisecond);

void BM_JSONElement_Print(benchmark::State& state) {
    JSONElement element = QXJSONSerialization::elementWithData(document());
    for (auto _ : state) {
        std::string text = QXJSONSerialization::dataWithJSONElement(element);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_JSONElement_Print)->Unit(benchmark::kMillisecond);

template <typename F>
double secondsFor(int rounds, F&& f) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const int rounds = 10;
    double raw = secondsFor(rounds, [] { cJSON_Delete(cJSON_Parse(document().c_str())); });
    double model = secondsFor(rounds, [] { benchmark::DoNotOptimize(QXJSONSerialization::elementWithData(document())); });
    std::printf("document: %zu bytes; cJSON parse %.2f ms, JSONElement parse+convert %.2f ms, ratio %.2f\n",
                document().size(), raw * 1000 / rounds, model * 1000 / rounds, model / raw);
    benchmark::Shutdown();
    return 0;
}
