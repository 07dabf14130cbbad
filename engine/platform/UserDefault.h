#pragma once
// Stored settings: integers by text key. Every write goes to the file at once
// and atomically (temp file in the same folder, rename), so a crash of the
// process at any moment leaves either the old or the new file, complete. The
// fsyncs that carry a new file through power loss run on a background thread
// (a busy disk would otherwise stall the frame); until they are done the
// previous generation is the fallback. flush() waits for them.
// An absent key gives the caller's default; stored values come back exactly as
// written (no value is special). Main thread only.

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class UserDefault {
public:
    static UserDefault& getInstance();

    int getIntegerForKey(const std::string& key);  // default 0
    int getIntegerForKey(const std::string& key, int defaultValue);
    void setIntegerForKey(const std::string& key, int value);
    // Sets several keys with one write, so they reach the disk together or
    // not at all (a save of related counters).
    void setIntegersForKeys(const std::vector<std::pair<std::string, int>>& values);
    bool hasKey(const std::string& key);

    // The file the settings live in: <data directory>/settings.txt.
    std::string getFilePath() const;
    // The previous committed generation (a hard link kept at every write),
    // read only when the main file is found damaged.
    std::string getBackupFilePath() const;
    // Reads the file again (tests, or after the data directory changed). A
    // damaged file is rejected whole (reported on stderr); the previous
    // generation is used instead, else the values already in memory stay.
    // Answers false in that case, true when the file was read whole or is absent.
    bool reload();
    // False when the last set could not be written (reported on stderr); the
    // file on disk then still holds the state before that set.
    bool isLastWriteOk() const { return m_bLastWriteOk; }
    // Waits until every file written so far is on disk (fsynced with its folder).
    void flush();

private:
    UserDefault() = default;
    void ensureLoaded();
    bool writeFile();

    bool m_bLoaded = false;
    bool m_bFileGood = false;  // the main file on disk parsed (or was written) whole
    bool m_bLastWriteOk = true;
    std::map<std::string, int> m_mValues;
};

}  // namespace engine
