// ribbo_art build <assets source dir> <asset output dir> [stamp file]
// ribbo_art contact <asset output dir> <overview png> [name filter]
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/art/Build.h"

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "build") == 0)
        return art::buildAll(argv[2], argv[3], argc >= 5 ? argv[4] : "");
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "contact") == 0)
        return art::contactSheet(argv[2], argv[3], argc == 5 ? argv[4] : "");
    std::fprintf(stderr,
                 "usage: ribbo_art build <assets dir> <output dir> [stamp]\n"
                 "       ribbo_art contact <output dir> <overview.png> [name filter]\n");
    return 2;
}
