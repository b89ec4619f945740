// Writes every run-time model, texture and the music into the run folder named on the command line.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tools/assetgen/assetgen.h"
#include "tools/assetgen/icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: assetgen RUN_FOLDER\n");
        return 2;
    }
    const std::string runDir = argv[1];
    try {
        std::filesystem::create_directories(runDir + "/Models");
        std::filesystem::create_directories(runDir + "/Textures");
        writeModels(runDir);
        writeTextures(runDir);
        writeMusic(runDir);
        writeIcons(runDir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "assetgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
