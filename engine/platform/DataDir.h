#pragma once
// Where the engine keeps what it writes (stored settings, its writable folder):
// $RIBBO_DATA_DIR when set (tests), else $XDG_DATA_HOME/ribbojump, else
// ~/.local/share/ribbojump. Created on first use.

#include <string>

namespace engine {
std::string dataDirectory();
// Overrides the folder for the rest of the process (the host's --data option).
void setDataDirectory(const std::string& dir);
// mkdir -p; true when the folder exists afterwards.
bool makeDirectories(const std::string& dir);
}  // namespace engine
