#pragma once
// Free functions used across the support library.

#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace qx_support {

// Splits at every occurrence of delimiter, keeping empty pieces: "a&" gives
// "a" and "", the empty text one empty piece. An empty delimiter gives the
// text as one piece.
std::vector<std::string> split(const std::string& text, const std::string& delimiter);
std::string join(const std::vector<std::string>& pieces, const std::string& separator);
// Map pairs as key "=" value, in key order, separated by separator.
std::string join(const std::map<std::string, std::string>& pairs, const std::string& separator);

bool has_prefix(const std::string& text, const std::string& prefix);
bool has_suffix(const std::string& text, const std::string& suffix);

// printf-style; the result holds at most 1023 characters.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

template <typename T>
std::string to_string(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Local time through strftime / strptime; results of more than 31
// characters are not produced (empty text). A text that does not match the
// format gives 0.
std::string date_to_string(time_t time, const std::string& format);
time_t date_from_string(const std::string& text, const std::string& format);

// Uniform in [min, max] (either order), drawn from the process's one random
// source, so consecutive calls are independent.
int random(int min, int max);
// length characters of "0-9a-zA-Z".
std::string random_string(size_t length);
extern const char kRandomStringAlphabet[];

// A new unique identifier from the host (empty without a host).
std::string uuid();

}  // namespace qx_support

// When condition is false: logs the message and shows it in a host dialog
// titled "抱歉，错误啦" with the single button "知道了".
void qx_assert(bool condition, const std::string& message);
