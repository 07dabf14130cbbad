#pragma once
// The word filter's built-in tables, generated at build time (see
// support/data/sensitive/README.md) and turned into strings when the library
// is loaded.
//
// kSensitiveFull[i] / kSensitiveHalf[i]: a full-width form and the ASCII
// character it stands for. kSensitiveTraditionalChinese[i] /
// kSensitiveSimplifiedChinese[i]: a traditional character and its simplified
// form. Every key of these two pairs of tables is one UTF-8 character of two
// or more bytes.

#include <string>
#include <vector>

extern const std::vector<std::string> kSensitiveWords;
extern const std::vector<std::string> kSensitiveFull;
extern const std::vector<std::string> kSensitiveHalf;
extern const std::vector<std::string> kSensitiveTraditionalChinese;
extern const std::vector<std::string> kSensitiveSimplifiedChinese;
