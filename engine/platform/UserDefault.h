#pragma once
// Stored settings: integers by text key. Every write goes to disk at once and
// atomically (temp file in the same folder, fsync, rename, fsync the folder),
// so a crash at any moment leaves either the old or the new file, complete.
// An absent key gives the caller's default; stored values come back exactly as
// written (no value is special). Main thread only.

#include <map>
#include <string>

namespace engine {

class UserDefault {
public:
    static UserDefault& getInstance();

    int getIntegerForKey(const std::string& key);  // default 0
    int getIntegerForKey(const std::string& key, int defaultValue);
    void setIntegerForKey(const std::string& key, int value);
    bool hasKey(const std::string& key);

    // The file the settings live in: <data directory>/settings.txt.
    std::string getFilePath() const;
    // Reads the file again (tests, or after the data directory changed).
    void reload();

private:
    UserDefault() = default;
    void ensureLoaded();
    bool writeFile() const;

    bool m_bLoaded = false;
    std::map<std::string, int> m_mValues;
};

}  // namespace engine
