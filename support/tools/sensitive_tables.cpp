// Build-time generator of the word filter's built-in tables.
//
//   sensitive_tables OUT.cpp TS_CHARACTERS.txt WORDS.json...
//
// WORDS.json: JSON arrays of words, concatenated in the order given.
// TS_CHARACTERS.txt: traditional → simplified character data in the text form
// ("traditional<TAB>candidate candidate..."); the first candidate is used,
// identities and multi-character keys are left out.
// The full-width table comes from the Unicode ranges: U+FF01..U+FF5E are the
// full-width forms of ASCII U+0021..U+007E, and U+3000 is the ideographic space.
//
// Every key of the two character tables must be exactly one UTF-8 character
// of two or more bytes: the filter's one-pass normalisation relies on it.

#include <cjson/cJSON.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return true;
}

std::string utf8(unsigned cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Length of the one well-formed UTF-8 character s consists of, or 0.
size_t singleCharacter(const std::string& s) {
    if (s.empty()) return 0;
    unsigned char b = static_cast<unsigned char>(s[0]);
    size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || s.size() != n) return 0;
    unsigned cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF) return 0;
    return n;
}

// A C++ string literal for any bytes: printable ASCII as is, the rest as
// three-digit octal escapes (which never swallow a following digit).
std::string literal(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

void writeTable(std::ostream& out, const char* name, const std::vector<std::string>& items) {
    out << "const char* const " << name << "[] = {\n";
    for (const std::string& s : items) out << "    " << literal(s) << ",\n";
    out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: sensitive_tables OUT.cpp TS_CHARACTERS.txt WORDS.json...\n";
        return 2;
    }
    const std::string outPath = argv[1];

    std::vector<std::string> words;
    for (int a = 3; a < argc; ++a) {
        std::string text;
        if (!readFile(argv[a], &text)) {
            std::cerr << "sensitive_tables: cannot read " << argv[a] << "\n";
            return 1;
        }
        cJSON* root = cJSON_Parse(text.c_str());
        if (!root || !cJSON_IsArray(root)) {
            std::cerr << "sensitive_tables: " << argv[a] << " is not a JSON array\n";
            cJSON_Delete(root);
            return 1;
        }
        for (cJSON* item = root->child; item; item = item->next) {
            if (!cJSON_IsString(item) || !item->valuestring[0]) continue;
            words.emplace_back(item->valuestring);
        }
        cJSON_Delete(root);
    }

    std::vector<std::string> full, half;
    full.push_back(utf8(0x3000));
    half.push_back(" ");
    for (unsigned cp = 0xFF01; cp <= 0xFF5E; ++cp) {
        full.push_back(utf8(cp));
        half.push_back(std::string(1, static_cast<char>(cp - 0xFF01 + 0x21)));
    }

    std::vector<std::string> traditional, simplified;
    {
        std::string text;
        if (!readFile(argv[2], &text)) {
            std::cerr << "sensitive_tables: cannot read " << argv[2] << "\n";
            return 1;
        }
        std::set<std::string> seen;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            std::string key = line.substr(0, tab);
            std::string value = line.substr(tab + 1);
            size_t space = value.find(' ');
            if (space != std::string::npos) value.resize(space);
            if (key == value || value.empty()) continue;
            if (singleCharacter(key) < 2 || singleCharacter(value) == 0) continue;
            if (!seen.insert(key).second) continue;
            traditional.push_back(key);
            simplified.push_back(value);
        }
    }
    if (words.empty() || traditional.empty()) {
        std::cerr << "sensitive_tables: no words or no character pairs read\n";
        return 1;
    }

    std::ostringstream out;
    out << "// Generated at build time by support/tools/sensitive_tables.cpp; do not edit.\n"
           "// Word list, full-width table and traditional characters: support/data/sensitive/README.md.\n"
           "#include \"support/src/sensitive/QXSensitiveTables.h\"\n\n"
           "#include <iterator>\n\n"
           "namespace {\n\n";
    writeTable(out, "kWords", words);
    writeTable(out, "kFull", full);
    writeTable(out, "kHalf", half);
    writeTable(out, "kTraditional", traditional);
    writeTable(out, "kSimplified", simplified);
    out << "\n}  // namespace\n\n"
           "const std::vector<std::string> kSensitiveWords(std::begin(kWords), std::end(kWords));\n"
           "const std::vector<std::string> kSensitiveFull(std::begin(kFull), std::end(kFull));\n"
           "const std::vector<std::string> kSensitiveHalf(std::begin(kHalf), std::end(kHalf));\n"
           "const std::vector<std::string> kSensitiveTraditionalChinese(std::begin(kTraditional), "
           "std::end(kTraditional));\n"
           "const std::vector<std::string> kSensitiveSimplifiedChinese(std::begin(kSimplified), "
           "std::end(kSimplified));\n";

    std::ofstream file(outPath, std::ios::binary);
    file << out.str();
    return file.good() ? 0 : 1;
}
