/*
 * Expands {{...}} tags in text: loops, string variables, included files and arithmetic.
 * expandTemplate copies plain text through and calls itself for loop bodies and includes; what is
 * left goes to evalExpr, whose recursive-descent Parser computes a number that formatNumber
 * prints. All of them share one err string, and several errors let the expansion run on with a 0
 * or a gap in the output. Callers therefore have to pass err in empty and check it afterwards,
 * whatever text comes back.
 */
#include "tools/art/Template.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>
#include <algorithm>

namespace art {

bool readFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

// Prints up to four decimals and drops trailing zeros: 2.5 gives "2.5" and 3 gives "3".
std::string formatNumber(double v) {
    if (std::fabs(v) < 5e-5) v = 0;  // no "-0"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", v);
    std::string s = buf;
    // Zeros are stripped only after a decimal point; text without one, such as "inf", stays whole.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

namespace {

// One method per precedence level, loosest first: expr, term, unary, primary. Each starts at p and
// leaves p behind what it read. The members are references, so the text, variables and error
// string must outlive the parser.
struct Parser {
    const std::string& s;
    const Vars& v;
    std::string& err;
    size_t p = 0;

    void ws() {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    }
    // Skips white space even when the character does not match, but consumes the character only on
    // a match.
    bool eat(char c) {
        ws();
        if (p < s.size() && s[p] == c) { ++p; return true; }
        return false;
    }
    // Keeps the first message, since later ones are often just its consequences.
    void fail(const std::string& m) {
        if (err.empty()) err = m + " in '" + s + "'";
    }
    double expr() {
        double a = term();
        for (;;) {
            // Looping instead of recursing groups from the left: 10 - 3 - 2 is 5.
            if (eat('+')) a += term();
            else if (eat('-')) a -= term();
            else return a;
        }
    }
    double term() {
        double a = unary();
        for (;;) {
            // Division and remainder by zero give 0 without an error. The remainder takes the
            // divisor's sign, so -1 % 4 is -1 - 4 * floor(-0.25) = 3, which suits wrapping an
            // index.
            if (eat('*')) a *= unary();
            else if (eat('/')) { double b = unary(); a = b == 0 ? 0 : a / b; }
            else if (eat('%')) { double b = unary(); a = b == 0 ? 0 : a - b * std::floor(a / b); }
            else return a;
        }
    }
    double unary() {
        // The sign applies after the power, so -2^2 is -4. The exponent is read by unary() again,
        // which allows 2^-1 and groups from the right: 2^3^2 is 2^9 = 512.
        if (eat('-')) return -unary();
        if (eat('+')) return unary();
        double a = primary();
        if (eat('^')) return std::pow(a, unary());
        return a;
    }
    double call(const std::string& f, const std::vector<double>& a) {
        // Has to be asked before a[i] is read, as the argument list may be shorter; a wrong count
        // sets the error and the call yields 0.
        auto need = [&](size_t n) {
            if (a.size() != n) { fail("function " + f + " wants " + std::to_string(n) + " arguments"); return false; }
            return true;
        };
        const double kDeg = M_PI / 180.0;
        if (f == "sin") return need(1) ? std::sin(a[0]) : 0;
        if (f == "cos") return need(1) ? std::cos(a[0]) : 0;
        if (f == "sind") return need(1) ? std::sin(a[0] * kDeg) : 0;
        if (f == "cosd") return need(1) ? std::cos(a[0] * kDeg) : 0;
        if (f == "abs") return need(1) ? std::fabs(a[0]) : 0;
        if (f == "floor") return need(1) ? std::floor(a[0]) : 0;
        if (f == "sqrt") return need(1) ? std::sqrt(std::fabs(a[0])) : 0;
        if (f == "min") return need(2) ? std::min(a[0], a[1]) : 0;
        if (f == "max") return need(2) ? std::max(a[0], a[1]) : 0;
        if (f == "step") return need(2) ? (a[1] >= a[0] ? 1.0 : 0.0) : 0;
        // Arguments are value, low, high. If low is above high, high wins: clamp(5, 8, 3) is 3.
        if (f == "clamp") return need(3) ? std::min(std::max(a[0], a[1]), a[2]) : 0;
        if (f == "mix") return need(3) ? a[0] + (a[1] - a[0]) * a[2] : 0;
        // tri(x): triangle wave, 0 at integers, 1 at halves.
        if (f == "tri") return need(1) ? 1.0 - std::fabs(2.0 * (a[0] - std::floor(a[0])) - 1.0) : 0;
        // smooth(a, b, x): smoothstep from a to b.
        if (f == "smooth") {
            if (!need(3)) return 0;
            // Equal ends would divide by zero, so t is 0 there. smooth(0, 10, 2.5) has t = 0.25
            // and gives 0.0625 * 2.5 = 0.15625.
            double t = a[1] == a[0] ? 0 : std::min(std::max((a[2] - a[0]) / (a[1] - a[0]), 0.0), 1.0);
            return t * t * (3 - 2 * t);
        }
        // hash(k): deterministic pseudo-random number in [0, 1).
        if (f == "hash") {
            if (!need(1)) return 0;
            double x = std::sin(a[0] * 12.9898 + 78.233) * 43758.5453;
            // Subtracting the floor keeps the fraction non-negative even when the sine is
            // negative.
            return x - std::floor(x);
        }
        fail("unknown function " + f);
        return 0;
    }
    double primary() {
        ws();
        if (eat('(')) {
            double a = expr();
            if (!eat(')')) fail("missing )");
            return a;
        }
        if (p < s.size() && (std::isdigit(static_cast<unsigned char>(s[p])) || s[p] == '.')) {
            // Takes digits and dots only, so exponents are not understood: "1e3" reads as 1 and
            // leaves "e3" behind.
            size_t q = p;
            while (q < s.size() && (std::isdigit(static_cast<unsigned char>(s[q])) || s[q] == '.')) ++q;
            double a = std::stod(s.substr(p, q - p));
            p = q;
            return a;
        }
        if (p < s.size() && (std::isalpha(static_cast<unsigned char>(s[p])) || s[p] == '_')) {
            size_t q = p;
            while (q < s.size() && (std::isalnum(static_cast<unsigned char>(s[q])) || s[q] == '_')) ++q;
            std::string id = s.substr(p, q - p);
            p = q;
            // A name followed by a parenthesis is a function, so functions and variables may share
            // names. pi is tested before the variables and cannot be redefined by them.
            if (eat('(')) {
                std::vector<double> args;
                if (!eat(')')) {
                    do { args.push_back(expr()); } while (eat(','));
                    if (!eat(')')) fail("missing ) after arguments of " + id);
                }
                return call(id, args);
            }
            if (id == "pi") return M_PI;
            auto it = v.num.find(id);
            if (it == v.num.end()) { fail("unknown variable " + id); return 0; }
            return it->second;
        }
        // p does not move here, yet parsing still ends, because the loops above continue only
        // after consuming an operator or comma.
        fail("unexpected text at " + std::to_string(p));
        return 0;
    }
};

}  // namespace

double evalExpr(const std::string& text, const Vars& vars, std::string& err) {
    Parser ps{text, vars, err};
    double r = ps.expr();
    ps.ws();
    // The parser stops at the first thing it cannot use, so leftovers such as the second number in
    // "1 2" are caught here. The value read so far is still returned.
    if (ps.p != text.size()) ps.fail("trailing text");
    return r;
}

std::string expandTemplate(const std::string& text, const Vars& vars, const std::string& baseDir,
                           std::string& err, int depth) {
    // Loops and includes both add a level, so a file that includes itself ends here instead of
    // recursing forever.
    if (depth > 8) { err = "includes nested too deep"; return {}; }
    std::string out;
    out.reserve(text.size());
    size_t p = 0;
    while (p < text.size()) {
        size_t a = text.find("{{", p);
        if (a == std::string::npos) { out.append(text, p, std::string::npos); break; }
        out.append(text, p, a - p);
        size_t b = text.find("}}", a + 2);
        if (b == std::string::npos) { err = "unclosed {{"; return out; }
        std::string inner = text.substr(a + 2, b - a - 2);
        size_t f = inner.find_first_not_of(" \t");
        size_t l = inner.find_last_not_of(" \t");
        inner = f == std::string::npos ? "" : inner.substr(f, l - f + 1);
        if (inner.compare(0, 4, "for ") == 0) {
            // {{for j = a .. b}} body {{end}}: body repeated for j = a, a+1, ..., b-1.
            size_t eq = inner.find('='), dots = inner.find("..");
            if (eq == std::string::npos || dots == std::string::npos || dots < eq) { err = "bad for: " + inner; return out; }
            std::string var = inner.substr(4, eq - 4);
            var.erase(std::remove_if(var.begin(), var.end(), ::isspace), var.end());
            // Bounds may be expressions over the surrounding variables, outer loop counters
            // included, and are rounded to the nearest integer.
            int from = int(std::lround(evalExpr(inner.substr(eq + 1, dots - eq - 1), vars, err)));
            int to = int(std::lround(evalExpr(inner.substr(dots + 2), vars, err)));
            // Find the matching {{end}}.
            size_t q = b + 2;
            // Counts open loops so that an inner end does not close the outer one: for, for, end,
            // end takes nest from 1 to 2, 1 and 0. If the text runs out first, bodyEnd stays npos
            // and the error below is raised.
            int nest = 1;
            size_t bodyEnd = std::string::npos, after = std::string::npos;
            while (nest > 0) {
                size_t o = text.find("{{", q);
                if (o == std::string::npos) break;
                size_t c = text.find("}}", o + 2);
                if (c == std::string::npos) break;
                std::string tag = text.substr(o + 2, c - o - 2);
                size_t tf = tag.find_first_not_of(" \t");
                tag = tf == std::string::npos ? "" : tag.substr(tf);
                if (tag.compare(0, 4, "for ") == 0) ++nest;
                else if (tag.compare(0, 3, "end") == 0 && --nest == 0) { bodyEnd = o; after = c + 2; }
                q = c + 2;
            }
            if (bodyEnd == std::string::npos) { err = "for without end"; return out; }
            std::string body = text.substr(b + 2, bodyEnd - b - 2);
            // The counter goes into a copy, so it hides an outer variable of the same name inside
            // the body only.
            Vars local = vars;
            // Runs at most 10000 passes, and none when to is not above from.
            for (int j = from; j < to && j - from < 10000; ++j) {
                local.num[var] = j;
                out += expandTemplate(body, local, baseDir, err, depth + 1);
            }
            p = after;
            continue;
        }
        // A string variable wins over a number of the same name; the number is the fallback and is
        // formatted like an expression.
        if (!inner.empty() && inner[0] == '$') {
            auto it = vars.str.find(inner.substr(1));
            if (it != vars.str.end()) out += it->second;
            else {
                auto nt = vars.num.find(inner.substr(1));
                if (nt != vars.num.end()) out += formatNumber(nt->second);
                else if (err.empty()) err = "unknown string variable " + inner;
            }
        } else if (!inner.empty() && inner[0] == '@') {
            // "$name" inside an include path is replaced by that string variable, so one
            // template can pick its fragment: {{@ui/icon_$icon.svgf}}.
            std::string rel;
            for (size_t q = 1; q < inner.size(); ++q) {
                if (inner[q] != '$') { rel += inner[q]; continue; }
                // The name ends at the first character that is not a letter, digit or underscore,
                // so "$icon.svgf" looks up "icon". Setting q to e - 1 lets the loop's ++q resume
                // right at that character.
                size_t e = q + 1;
                while (e < inner.size() && (std::isalnum(static_cast<unsigned char>(inner[e])) || inner[e] == '_')) ++e;
                auto it = vars.str.find(inner.substr(q + 1, e - q - 1));
                if (it == vars.str.end()) { if (err.empty()) err = "unknown variable in include " + inner; }
                else rel += it->second;
                q = e - 1;
            }
            // baseDir is passed on unchanged, so paths in nested includes also start there and not
            // at the including file's folder.
            std::string path = baseDir + "/" + rel;
            std::string sub;
            if (!readFile(path, sub)) { if (err.empty()) err = "cannot read include " + path; }
            else out += expandTemplate(sub, vars, baseDir, err, depth + 1);
        } else {
            // Empty tags and a stray end land here too: the first is a parse error, the second is
            // looked up as a variable named end.
            out += formatNumber(evalExpr(inner, vars, err));
        }
        p = b + 2;
    }
    return out;
}

}  // namespace art
