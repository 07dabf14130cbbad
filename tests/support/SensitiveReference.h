#pragma once
// The word filter's normalisation written the long way, as the tests' reference:
// ASCII case first, then one find-and-replace pass per table pair, in table order.

#include <string>
#include <vector>

#include "support/src/sensitive/QXSensitiveTables.h"

namespace sensitivetest {

inline std::string passByPass(const std::string& text) {
    std::string s = text;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto passes = [&s](const std::vector<std::string>& from, const std::vector<std::string>& to) {
        for (size_t i = 0; i < from.size(); ++i) {
            size_t at = 0;
            while ((at = s.find(from[i], at)) != std::string::npos) {
                s.replace(at, from[i].size(), to[i]);
                at += to[i].size();
            }
        }
    };
    passes(kSensitiveFull, kSensitiveHalf);
    passes(kSensitiveTraditionalChinese, kSensitiveSimplifiedChinese);
    return s;
}

}  // namespace sensitivetest
