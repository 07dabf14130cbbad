// SVG templates: text with {{ expr }} (number), {{$name}} (string variable) and
// {{@file}} (include another fragment, expanded with the same variables).
// Lets one source picture describe a whole frame sequence (t = i / n).
#pragma once
#include <map>
#include <string>

namespace art {

struct Vars {
    std::map<std::string, double> num;
    std::map<std::string, std::string> str;
};

// Evaluates an arithmetic expression; sets err on failure.
double evalExpr(const std::string& text, const Vars& vars, std::string& err);

// Expands a template. baseDir resolves {{@...}} includes. err collects the first problem.
std::string expandTemplate(const std::string& text, const Vars& vars, const std::string& baseDir,
                           std::string& err, int depth = 0);

std::string formatNumber(double v);
bool readFile(const std::string& path, std::string& out);

}  // namespace art
