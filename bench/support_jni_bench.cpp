// The host bridge's costs with the real host jar in an in-process JVM: one
// JNI round trip (a host method call) and reading a 1 MB asset through the
// host, against reading the same file with the C library.
#include <benchmark/benchmark.h>
#include <jni.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "StartJavaVM.h"
#include "support/platform/QXNDKUtils.h"
#include "support/src/file/QXFileHandle.h"

// A JVM calls this itself only for libraries it loads; here the bridge is linked into the program,
// so main has to call it.
extern "C" jint JNI_OnLoad(JavaVM* vm, void* reserved);

namespace {

// Set in main before the benchmarks run; the absolute read builds its path from it.
std::string g_assetDir;
constexpr size_t kAssetSize = 1024 * 1024;

void BM_JniRoundTrip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QXNDKUtils::callIntMethod("screenWidth", 0));
}
BENCHMARK(BM_JniRoundTrip);

// Returns text instead of an int, so its excess over BM_JniRoundTrip shows what passing strings
// adds.
void BM_JniStringRoundTrip(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QXNDKUtils::callStringMethod("packageName", ""));
}
BENCHMARK(BM_JniStringRoundTrip);

void BM_ReadAsset1MB(benchmark::State& state) {
    std::vector<char> buffer(kAssetSize);
    for (auto _ : state) {
        // The relative name goes through the host, whose asset directory main sets to the one
        // BM_ReadAbsolute1MB reads, so both fetch the same bytes.
        size_t n = QXFileHandle::sharedHandle()->readFileData("big.bin", buffer.data(), buffer.size());
        if (n != kAssetSize) state.SkipWithError("short asset read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAssetSize));
}
BENCHMARK(BM_ReadAsset1MB)->Unit(benchmark::kMicrosecond);

void BM_ReadAbsolute1MB(benchmark::State& state) {
    std::vector<char> buffer(kAssetSize);
    const std::string path = g_assetDir + "/big.bin";
    for (auto _ : state) benchmark::DoNotOptimize(QXFileHandle::sharedHandle()->readFileData(path, buffer.data(), buffer.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAssetSize));
}
BENCHMARK(BM_ReadAbsolute1MB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qxbench_XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    g_assetDir = pattern;
    std::string bytes(kAssetSize, 'r');
    // Exactly kAssetSize bytes, the length BM_ReadAsset1MB checks for; it must exist before the
    // benchmarks start.
    QXFileHandle::sharedHandle()->createFile(g_assetDir + "/big.bin", bytes.data(), bytes.size());

    std::vector<std::string> options = {
        std::string("-Djava.class.path=") + RIBBO_HOST_JAR, "-Xrs", "-Djava.awt.headless=true",
        "-Dribbo.headless=true", "-Dribbo.assets=" + g_assetDir, "-Dribbo.data.dir=" + g_assetDir + "/data",
    };
    JavaVM* vm = jvmtest::startJavaVM(options);
    // JNI_OnLoad returns the JNI version it needs, or a negative value on failure.
    if (!vm || JNI_OnLoad(vm, nullptr) < 0) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system(("rm -rf '" + g_assetDir + "'").c_str());
    std::fflush(stdout);
    // Leaves without running static destructors or exit handlers while the JVM is still up. This
    // does not flush stdio either, hence the flush before it.
    std::_Exit(0);
}
