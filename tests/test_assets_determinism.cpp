// The asset generator is deterministic: two runs into fresh folders write byte-identical files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

const char* const generatedFiles[] = {
    "Models/Brindo.X",        "Models/Tree1GrassScene.X", "Textures/name.png",      "Textures/partycoded.png",
    "Textures/credits.png",   "Textures/Grass1.jpg",      "Textures/street_tex.jpg", "Textures/02_gaia.png",
    "Textures/05_witchdrum.png", "Textures/smoke2.jpg",   "bgmusic.mp3",
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path generateInto(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("quillmoor-gen-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    const std::string command = std::string(QUILLMOOR_BINARY_DIR) + "/tools/assetgen/assetgen " + dir.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir;
}

TEST(AssetGenerator, TwoRunsWriteIdenticalFiles) {
    const fs::path first = generateInto("a");
    const fs::path second = generateInto("b");
    for (const char* file : generatedFiles) {
        SCOPED_TRACE(file);
        const std::string a = readAll(first / file);
        EXPECT_FALSE(a.empty()) << "not written";
        EXPECT_TRUE(a == readAll(second / file)) << "differs between runs";
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
