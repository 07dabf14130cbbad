#pragma once
// Crash-safe replacement of the support library's state files: the text goes
// to path + ".tmp", is flushed to storage, and is renamed over path only when
// every byte was written. On any failure the temporary file is removed and
// the previous file stays as it was.

#include <string>

namespace qx_support {

bool writeStateFileAtomically(const std::string& path, const std::string& text);

// Writes bytes to temporaryPath and renames that over path once the whole
// buffer is written and flushed; on failure path keeps its old content and
// the temporary file is removed. Both must lie in the same folder.
bool replaceFileAtomically(const std::string& path, const std::string& temporaryPath, const void* bytes,
                           size_t length);

}  // namespace qx_support
