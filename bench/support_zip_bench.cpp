// Zip buffers and archives: inflateMemory against a raw zlib inflate into a
// buffer of the known size, fresh and reused (goal: about 1x), deflateMemory against zlib's
// compress2, and unpacking a 200-entry archive. Prints MB/s and ratios.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/src/zip/QXZipArchive.h"

namespace {

// Text-like data that compresses about 3:1, like the assets' tables and layouts.
std::string sampleData(size_t size) {
    // The fixed seed gives the same text on each run of the program, so figures from different
    // builds can be compared.
    std::mt19937 rng(5);
    const char* words[] = {"ladder", "frog", "\"rate\": 0.25, ", "{\"id\": ", "item_", "crystal", "\n", "  ", "}, "};
    std::string s;
    // The last word may overshoot, so the loop ends at or just past the size and resize() cuts the
    // text to exactly that length.
    while (s.size() < size) {
        s += words[rng() % 9];
        if (rng() % 4 == 0) s += std::to_string(rng() % 100000);
    }
    s.resize(size);
    return s;
}

// Keeps the shortest run rather than the mean, since interruptions by the system can only add
// time. f is called repeatedly, so it must reset or free its own results, and that work is timed
// too.
template <typename F>
double bestMs(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// One MB is 1048576 bytes here: 33554432 bytes in 16 ms give 32 / 0.016 = 2000 MB/s.
double mbps(size_t bytes, double ms) { return bytes / 1048576.0 / (ms / 1000.0); }

}  // namespace

int main() {
    const std::string data = sampleData(32u << 20);
    QXZipArchive archive;

    unsigned char* packed = nullptr;
    size_t packedLength = 0;
    double ourDeflateMs = bestMs(3, [&] {
        // Frees the previous run's result; on the first run the pointer is null and nothing
        // happens. The last result stays alive as input for the inflate tests and is freed at the
        // end of main().
        delete[] packed;
        archive.deflateMemory(reinterpret_cast<const unsigned char*>(data.data()), data.size(), &packed, &packedLength,
                              Z_DEFAULT_COMPRESSION);
    });
    std::vector<unsigned char> zlibPacked(compressBound(data.size()));
    double zlibDeflateMs = bestMs(3, [&] {
        // compress2 reads n as the room available and overwrites it with the packed size, so it
        // must be set again for each run.
        uLongf n = zlibPacked.size();
        compress2(zlibPacked.data(), &n, reinterpret_cast<const Bytef*>(data.data()), data.size(), Z_DEFAULT_COMPRESSION);
    });

    double ourInflateMs = bestMs(5, [&] {
        unsigned char* out = nullptr;
        size_t outLength = 0;
        // Stops the program on an error or a wrong length, so a failed unpack never shows up as a
        // fast one.
        if (archive.inflateMemory(packed, packedLength, &out, &outLength) != 0 || outLength != data.size()) std::abort();
        delete[] out;
    });
    auto rawInflate = [&](unsigned char* out) {
        // Zeroed fields leave the allocator hooks null, which makes zlib use its default ones.
        z_stream s{};
        inflateInit2(&s, 47);
        s.next_in = packed;
        s.avail_in = static_cast<uInt>(packedLength);
        s.next_out = out;
        s.avail_out = static_cast<uInt>(data.size());
        // A single call with Z_FINISH is enough because the output has room for the whole text;
        // other results than Z_STREAM_END mean it did not unpack fully.
        if (inflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
        inflateEnd(&s);
    };
    // As a caller that knows the size would: a fresh buffer of exactly that size.
    double zlibInflateMs = bestMs(5, [&] {
        // The array is left uninitialised, so the cost of first touching its memory falls inside
        // the timing.
        unsigned char* out = new unsigned char[data.size()];
        rawInflate(out);
        delete[] out;
    });
    // The floor: one buffer reused, already in memory.
    std::vector<unsigned char> warm(data.size());
    // The vector's constructor has already written zeros to the whole buffer, so this run pays for
    // neither allocation nor first touch.
    double zlibWarmMs = bestMs(5, [&] { rawInflate(warm.data()); });

    // An archive of 200 entries of 64 KB each, unpacked into a fresh folder.
    char folder[] = "/tmp/ribbo_zipbench_XXXXXX";
    std::string root = ::mkdtemp(folder);
    std::string src = root + "/src.bin";
    std::string zipPath = root + "/bench.zip";
    {
        FILE* f = std::fopen(src.c_str(), "wb");
        std::fwrite(data.data(), 1, 65536, f);
        std::fclose(f);
        QXZipArchive writer;
        writer.createZipFile(zipPath);
        // The files spread over ten folders of 20 entries, and i in the name keeps the paths
        // distinct.
        for (int i = 0; i < 200; ++i) writer.addFileToZip(src, "assets/folder" + std::to_string(i % 10) + "/file" + std::to_string(i));
        writer.closeZipFile();
    }
    // Gives each run its own output folder, so later runs do not overwrite the files of earlier
    // ones.
    int round = 0;
    double unzipMs = bestMs(3, [&] {
        QXZipArchive reader;
        reader.unzipOpenFile(zipPath);
        if (!reader.unzipFileTo(root + "/out" + std::to_string(round++), true)) std::abort();
        reader.closeUnzipFile();
    });
    std::system(("rm -rf '" + root + "'").c_str());

    std::printf("zip buffers, %.0f MB of text-like data (packed %.1f MB)\n", data.size() / 1048576.0,
                packedLength / 1048576.0);
    std::printf("  inflateMemory        %8.1f MB/s\n", mbps(data.size(), ourInflateMs));
    // The ratio is zlib's time over ours, so above 1 means inflateMemory is faster: 20 ms against
    // 25 ms prints 0.80x.
    std::printf("  raw zlib inflate, fresh buffer of the known size  %8.1f MB/s   ratio %.2fx\n",
                mbps(data.size(), zlibInflateMs), zlibInflateMs / ourInflateMs);
    std::printf("  raw zlib inflate, reused warm buffer              %8.1f MB/s   ratio %.2fx\n",
                mbps(data.size(), zlibWarmMs), zlibWarmMs / ourInflateMs);
    std::printf("  deflateMemory        %8.1f MB/s\n", mbps(data.size(), ourDeflateMs));
    std::printf("  zlib compress2       %8.1f MB/s   ratio %.2fx\n", mbps(data.size(), zlibDeflateMs),
                zlibDeflateMs / ourDeflateMs);
    std::printf("  unzipFileTo, 200 x 64 KB entries  %8.1f ms  (%.1f MB/s)\n", unzipMs, mbps(200 * 65536, unzipMs));
    delete[] packed;
    return 0;
}
