#pragma once
#include <string>

namespace art {
// Builds the visual assets of srcDir (the repository's assets/ folder) into outDir;
// touches stamp when everything succeeded. Returns a process exit code.
int buildAll(const std::string& srcDir, const std::string& outDir, const std::string& stamp);
// Renders one overview picture of the built asset folder.
// filter: when not empty, only cells and layouts whose name contains it.
int contactSheet(const std::string& assetDir, const std::string& outPng, const std::string& filter = "");
}  // namespace art
