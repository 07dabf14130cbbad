// The JSON model against the raw cJSON it wraps, on mixed documents of about
// 1 MB and 10 MB (objects, arrays, Chinese and escaped strings, integers,
// floats, booleans, nulls). Measured interleaved in one run, per document:
//  - parse: cJSON_Parse + cJSON_Delete, against elementWithData + destroying
//    the element (goal: within 2x);
//  - print: cJSON_Print of the parsed tree, against dataWithJSONElement
//    (goal: within 1.2x);
//  - walk: reading every value of the cJSON tree, against reading every value
//    of the element through the views (by copy, as getArray/getObject give,
//    and through the const access that does not copy).
//
//   ribbo_bench_support_json [--rounds N]
#include <cjson/cJSON.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/src/json/QXJSONSerialization.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string makeDocument(std::size_t bytes) {
    static const char* const kNames[] = {"梯子", "金币\\n\\t奖励", "frog \\\"jump\\\"", "怪物_монстр", "plain",
                                         "path\\/to\\\\file", "\\u00e9t\\u00e9", "水晶 crystal"};
    std::string text = "{\"version\":3,\"title\":\"跳跃的青蛙\",\"records\":[";
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; text.size() < bytes; ++i) {
        if (i) text += ',';
        char number[64];
        std::snprintf(number, sizeof number, "%.6g", (next() % 100000) / 37.0);
        text += "{\"id\":" + std::to_string(i) + ",\"name\":\"" + kNames[next() % 8] + "_" + std::to_string(i) +
                "\",\"rate\":" + number + ",\"count\":" + std::to_string(static_cast<int>(next() % 2000000) - 1000000) +
                ",\"enabled\":" + (next() % 2 ? "true" : "false") + ",\"tags\":[\"a\",\"b\",\"水\",1,2.5,null]" +
                ",\"pos\":{\"x\":" + std::to_string(next() % 640) + ",\"y\":" + std::to_string(next() % 960) +
                ",\"z\":-0.125},\"note\":\"" + (i % 3 ? "" : "line one\\nline two \\\"quoted\\\" 终") +
                "\",\"extra\":null,\"nested\":[[1,2],[3,[4,{\"deep\":\"yes\"}]]]}";
    }
    text += "]}";
    return text;
}

// Reads every value, as a reader of the tree would.
double walkCJSON(const cJSON* item) {
    double sum = 0;
    for (const cJSON* child = item->child; child; child = child->next) {
        if (child->string) sum += static_cast<double>(std::strlen(child->string));
        if (cJSON_IsNumber(child)) sum += child->valuedouble;
        if (cJSON_IsString(child)) sum += static_cast<double>(std::strlen(child->valuestring));
        if (cJSON_IsTrue(child)) sum += 1;
        if (child->child) sum += walkCJSON(child);
    }
    return sum;
}

// Through the copying views getArray / getObject / getString.
double walkByCopy(const JSONElement& e) {
    double sum = 0;
    if (e.isArray()) {
        for (const JSONElement& child : e.getArray()) sum += walkByCopy(child);
    } else if (e.isObject()) {
        for (const auto& member : e.getObject()) sum += static_cast<double>(member.first.size()) + walkByCopy(member.second);
    } else if (e.isString()) {
        sum += static_cast<double>(e.getString().size());
    } else {
        sum += e.getNumber();
    }
    return sum;
}

// Through the const access that does not copy.
double walkByReference(const JSONElement& e) {
    double sum = 0;
    if (e.isArray()) {
        for (const JSONElement& child : e.arrayItems()) sum += walkByReference(child);
    } else if (e.isObject()) {
        for (const auto& member : e.objectMembers())
            sum += static_cast<double>(member.key().size()) + walkByReference(member.value());
    } else if (e.isString()) {
        sum += static_cast<double>(e.stringView().size());
    } else {
        sum += e.getNumber();
    }
    return sum;
}

template <typename F>
double timed(F&& f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

volatile double g_sink;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Medians over the rounds, of the times and of each round's ratio: a shared
// machine's bursts of load hit single rounds.
void measure(const std::string& doc, int rounds) {
    enum { RawParse, ModelParse, RawPrint, ModelPrint, RawWalk, CopyWalk, RefWalk, Kinds };
    std::vector<double> t[Kinds];
    cJSON* tree = cJSON_Parse(doc.c_str());
    JSONElement element = QXJSONSerialization::elementWithData(doc);
    if (!tree || !element.isObject()) {
        std::fprintf(stderr, "bench: the document does not parse\n");
        std::exit(1);
    }
    for (int r = 0; r < rounds; ++r) {
        t[RawParse].push_back(timed([&] { cJSON_Delete(cJSON_Parse(doc.c_str())); }));
        t[ModelParse].push_back(timed([&] {
            JSONElement e = QXJSONSerialization::elementWithData(doc);
            g_sink = e.type();
        }));
        t[RawPrint].push_back(timed([&] {
            char* printed = cJSON_Print(tree);
            g_sink = static_cast<double>(std::strlen(printed));
            cJSON_free(printed);
        }));
        t[ModelPrint].push_back(
            timed([&] { g_sink = static_cast<double>(QXJSONSerialization::dataWithJSONElement(element).size()); }));
        t[RawWalk].push_back(timed([&] { g_sink = walkCJSON(tree); }));
        t[CopyWalk].push_back(timed([&] { g_sink = walkByCopy(element); }));
        t[RefWalk].push_back(timed([&] { g_sink = walkByReference(element); }));
    }
    // The model prints its keys sorted: compare with cJSON printing the same tree.
    cJSON* sorted = cJSON_CreateItemFromElement(element);
    char* printed = cJSON_Print(sorted);
    const bool same = QXJSONSerialization::dataWithJSONElement(element) == printed;
    cJSON_free(printed);
    cJSON_Delete(sorted);
    cJSON_Delete(tree);
    auto ratio = [&](int model, int raw) {
        std::vector<double> r;
        for (int i = 0; i < rounds; ++i) r.push_back(t[model][i] / t[raw][i]);
        return median(r);
    };
    auto ms = [&](int kind) { return median(t[kind]) * 1000; };
    std::printf("document %.1f MB (medians of %d rounds):\n", static_cast<double>(doc.size()) / (1024 * 1024), rounds);
    std::printf("  parse+convert+free  cJSON %8.2f ms  JSONElement %8.2f ms  ratio %.2f (goal <= 2)\n", ms(RawParse),
                ms(ModelParse), ratio(ModelParse, RawParse));
    std::printf("  formatted print     cJSON %8.2f ms  JSONElement %8.2f ms  ratio %.2f (goal <= 1.2)%s\n",
                ms(RawPrint), ms(ModelPrint), ratio(ModelPrint, RawPrint), same ? "" : "  OUTPUT DIFFERS");
    std::printf("  walk every value    cJSON %8.2f ms  by copy %8.2f ms (ratio %.2f)  by reference %8.2f ms (ratio %.2f)\n",
                ms(RawWalk), ms(CopyWalk), ratio(CopyWalk, RawWalk), ms(RefWalk), ratio(RefWalk, RawWalk));
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    }
    measure(makeDocument(1024 * 1024), rounds * 3);
    measure(makeDocument(10 * 1024 * 1024), rounds);
    return 0;
}
