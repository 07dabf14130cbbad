/*
 * Small helpers for text, dates, random values and assertions. The text and date helpers keep no
 * state, while random numbers and strings draw from the engine's one random source and uuid asks
 * the host. Date and format failures come back as an empty text or 0. A failed assertion logs,
 * asks for a host dialog and returns, so its caller carries on.
 */
#include "support/src/static/common/qx_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/Random.h"
#include "support/platform/QXNDKUtils.h"
#include "support/src/static/common/QXCommonHelper.h"
#include "support/src/static/common/QXLog.h"

namespace qx_support {

const char kRandomStringAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::vector<std::string> split(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    if (delimiter.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    // With "a,,b" and ",", the finds at 1 and 2 give "a" and "", and the rest from 3 is "b".
    size_t start = 0;
    for (;;) {
        size_t at = text.find(delimiter, start);
        if (at == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
}

std::string join(const std::vector<std::string>& pieces, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

std::string join(const std::map<std::string, std::string>& pairs, const std::string& separator) {
    std::string out;
    bool first = true;
    for (const auto& pair : pairs) {
        if (!first) out += separator;
        first = false;
        out += pair.first;
        out += '=';
        out += pair.second;
    }
    return out;
}

bool has_prefix(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool has_suffix(const std::string& text, const std::string& suffix) {
    // The size test must come first, or the subtraction would wrap for a suffix longer than the
    // text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string format(const char* fmt, ...) {
    if (!fmt) return std::string();
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n < 0) return std::string();
    return std::string(buffer);
}

std::string date_to_string(time_t time, const std::string& format) {
    struct tm local;
    if (!localtime_r(&time, &local)) return std::string();
    char buffer[32];
    // strftime answers 0 when the result and its ending zero do not fit in the 32 bytes, which
    // makes the text empty.
    size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, n);
}

time_t date_from_string(const std::string& text, const std::string& format) {
    if (text.size() > 31) return 0;
    struct tm local;
    std::memset(&local, 0, sizeof local);
    const char* end = strptime(text.c_str(), format.c_str(), &local);
    if (!end) return 0;
    local.tm_isdst = -1;  // let the C library decide summer time for that date
    time_t result = std::mktime(&local);
    // mktime's failure value -1 becomes the same 0 that a mismatch gives.
    return result == static_cast<time_t>(-1) ? 0 : result;
}

int random(int min, int max) {
    if (min > max) std::swap(min, max);
    // Computed in 64 bits because the whole int range holds 4294967296 values, one more than the
    // largest 32-bit number. random(5, 3) swaps to 3 and 5 and has span 3, so draws 0 to 2 give 3
    // to 5.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min) + 1;
    uint64_t draw;
    if (span > 0xffffffffull) {
        draw = engine::Random::getInstance().next32();  // the whole int range
    } else {
        draw = engine::Random::getInstance().uniform(static_cast<uint32_t>(span));
    }
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(draw));
}

std::string random_string(size_t length) {
    std::string out(length, '0');
    auto& source = engine::Random::getInstance();
    // 62 is the number of characters in the alphabet without its ending zero.
    for (size_t i = 0; i < length; ++i) out[i] = kRandomStringAlphabet[source.uniform(62)];
    return out;
}

std::string uuid() { return QXNDKUtils::callStringMethod("uuid", std::string()); }

}  // namespace qx_support

void qx_assert(bool condition, const std::string& message) {
    if (condition) return;
    QXLogError("assert: %s", message.c_str());
    // The null callback replaces any stored one, so an answer to this dialog runs nothing.
    QXCommonHelper::showMessageBox("抱歉，错误啦", message, "知道了", "", nullptr, false);
}
