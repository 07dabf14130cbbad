/*
 * Turns a text script of taps and tilts into steps and hands them to the Director frame by frame.
 * parse builds the sorted list and rewinds playback; load reads a file and goes through parse.
 * deliverNextFrame counts frames itself, so it must be called exactly once per frame.
 */
#include "engine/platform/InputScript.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "engine/events/Event.h"
#include "engine/scene/Director.h"

namespace engine {

bool InputScript::parse(const std::string& text, std::string* why) {
    std::vector<Step> steps;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        Step step;
        std::string kind, extra;
        // Words that are not a number, a missing kind and frames below 1 all make the line bad.
        bool ok = static_cast<bool>(words >> step.frame >> kind) && step.frame >= 1;
        if (ok && kind == "tap") {
            step.kind = Step::Kind::TAP;
            ok = static_cast<bool>(words >> step.x >> step.y);
        } else if (ok && kind == "tilt") {
            step.kind = Step::Kind::TILT;
            ok = static_cast<bool>(words >> step.x >> step.y >> step.z);
        } else {
            ok = false;
        }
        // A leftover word also fails the line, so "5 tap 10 20 30" is refused. A tap leaves z at
        // 0, which passes the finite check.
        ok = ok && !(words >> extra) && std::isfinite(step.x) && std::isfinite(step.y) && std::isfinite(step.z);
        if (!ok) {
            if (why) *why = "line " + std::to_string(number) + ": " + line;
            return false;
        }
        steps.push_back(step);
    }
    // Delivery only walks forward, so the steps must be in frame order. The stable sort keeps
    // steps of the same frame in file order.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.frame < b.frame; });
    // Members change only once every line has passed, so a refused script leaves the earlier one
    // and its position as they were.
    m_vSteps = std::move(steps);
    m_nNext = 0;
    m_nFrame = 0;
    return true;
}

bool InputScript::load(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (why) *why = "cannot read " + path;
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    return parse(buffer.str(), why);
}

void InputScript::deliverNextFrame(Director* director) {
    ++m_nFrame;
    // With steps at frames 2, 2 and 5, the second call delivers two steps and the fifth call the
    // last.
    while (m_nNext < m_vSteps.size() && m_vSteps[m_nNext].frame <= m_nFrame) {
        const Step& s = m_vSteps[m_nNext++];
        if (s.kind == Step::Kind::TAP) {
            const Vec2 at(static_cast<float>(s.x), static_cast<float>(s.y));
            director->queueTouch(TouchPhase::BEGAN, at);
            director->queueTouch(TouchPhase::ENDED, at);
        } else {
            Acceleration a;
            a.x = s.x;
            a.y = s.y;
            a.z = s.z;
            director->setCurrentAcceleration(a);
        }
    }
}

}  // namespace engine
