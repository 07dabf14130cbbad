#pragma once
// Input replayed from a text file, so tests and demonstrations can drive a
// real host process the way a player does: taps and tilt, at given frames.
// One instruction a line; blank lines and lines starting with '#' are skipped:
//   <frame> tap <x> <y>          a touch down and up at a design-space point
//   <frame> tilt <x> <y> <z>     the accelerometer reading from that frame on
// Frames count the host's frames from 1. A script with any bad line is
// refused whole (the line is reported), so a typo never half-plays a script.
// The host reads the file named by RIBBO_INPUT_SCRIPT when it starts.

#include <string>
#include <vector>

namespace engine {

class Director;

class InputScript {
public:
    struct Step {
        long frame = 0;
        enum class Kind { TAP, TILT } kind = Kind::TAP;
        double x = 0, y = 0, z = 0;
    };

    // Parses `text`; false (with the first bad line in `why`) when any line is bad.
    bool parse(const std::string& text, std::string* why = nullptr);
    // Reads and parses a file; false when it cannot be read or parsed.
    bool load(const std::string& path, std::string* why = nullptr);
    // Gives the Director every step of the next frame, before that frame runs.
    void deliverNextFrame(Director* director);

    const std::vector<Step>& steps() const { return m_vSteps; }
    bool empty() const { return m_vSteps.empty(); }

private:
    std::vector<Step> m_vSteps;  // by frame, then file order
    size_t m_nNext = 0;
    long m_nFrame = 0;
};

}  // namespace engine
