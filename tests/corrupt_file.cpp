// corrupt-file truncate|scramble FILE: damages FILE in place as the in-process tests do, for the
// end-to-end runs of the real show.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "file_damage.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "truncate") != 0 && std::strcmp(argv[1], "scramble") != 0)) {
        std::fprintf(stderr, "usage: corrupt-file truncate|scramble FILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "corrupt-file: cannot read %s\n", argv[2]);
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const bool truncate = std::strcmp(argv[1], "truncate") == 0;
    std::ofstream(argv[2], std::ios::binary | std::ios::trunc)
        << (truncate ? damage::truncatedToHalf(bytes) : damage::scrambledFromMiddle(bytes));
    return 0;
}
