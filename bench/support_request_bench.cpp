// Cost of the signed request protocol without the network: what a client
// does per request (canonical form + signature), the check of a signed reply,
// and the service's check of a signed request.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "service/src/ServiceProtocol.h"
#include "support/config/QXBuildSettings.h"
#include "support/src/crypto/QXCryptor.h"
#include "support/src/request/QXRequestHelper.h"

namespace {

// A heartbeat's parameters, as the client sends them.
QXRequestHelper::Params heartbeat() {
    // The seed is the current time, so a request signed in a later second carries a different
    // signature input.
    return {{"user_id", "826ce72d79dac995471de3642269b4bd"}, {"platform", "android"}, {"channel", "1023"},
            {"channel_name", "google"}, {"qx_udid", "826ce72d79dac995471de3642269b4bd"},
            {"app_identify", "com.game.qx.ribbojump"}, {"count", "12"}, {"network", "wifi"},
            {"seed", std::to_string(time(nullptr))}};
}

// Each iteration builds the parameters again, so the figure includes filling the map as well as
// signing and converting it.
void BM_ClientSignRequest(benchmark::State& state) {
    for (auto _ : state) {
        QXRequestHelper::Params p = heartbeat();
        // The signature is computed while the map has no sign entry, then added, so the converted
        // string carries it along with the values it covers.
        p["sign"] = QXRequestHelper::signatureWithDictionary(p, kQXRequestMD5);
        benchmark::DoNotOptimize(QXRequestHelper::convertRequestToStringWithDictionary(p));
    }
}
BENCHMARK(BM_ClientSignRequest)->Unit(benchmark::kMicrosecond);

void BM_ClientVerifyReply(benchmark::State& state) {
    // Signed once outside the loop, so only the check is timed. Replies are signed with the
    // response key, requests with the request key.
    std::string body = service::successEnvelope(R"({"interval":300,"seed":1400000000})", kQXResponseMD5);
    for (auto _ : state) {
        std::string error;
        QXRequestHelper::Reply reply = QXRequestHelper::replyWithBody(body, error, false);
        // An empty error string means the reply was accepted; a refusal stops the benchmark from
        // reporting a time for the failure path.
        if (!error.empty()) state.SkipWithError("reply did not verify");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ClientVerifyReply)->Unit(benchmark::kMicrosecond);

void BM_ServiceVerifyRequest(benchmark::State& state) {
    QXRequestHelper::Params p = heartbeat();
    // Must use the same key that verifyRequest gets below, or the form is refused.
    p["sign"] = QXRequestHelper::signatureWithDictionary(p, kQXRequestMD5);
    std::string form = QXRequestHelper::convertRequestToStringWithDictionary(p);
    for (auto _ : state) {
        service::VerifiedRequest out;
        // The clock is read in each iteration, as part of the timed work, while the form keeps the
        // seed from before the loop.
        auto result = service::verifyRequest(form, kQXRequestMD5, time(nullptr), 300, out);
        if (result.refusal != service::Refusal::None) state.SkipWithError("request did not verify");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ServiceVerifyRequest)->Unit(benchmark::kMicrosecond);

// Signs a fixed short body, so this is the cost of the envelope and its signature alone.
void BM_ServiceSignReply(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(service::successEnvelope(R"({"interval":300})", kQXResponseMD5));
}
BENCHMARK(BM_ServiceSignReply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
