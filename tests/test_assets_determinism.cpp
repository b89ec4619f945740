// The asset generator is deterministic: two runs into fresh folders write byte-identical files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_bytes.h"
#include "loading/run_files.h"

namespace fs = std::filesystem;

namespace {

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
    for (const char* file : mediaFiles) {
        SCOPED_TRACE(file);
        const std::string a = testsupport::readBytes(first / file);
        EXPECT_FALSE(a.empty()) << "not written";
        EXPECT_TRUE(a == testsupport::readBytes(second / file)) << "differs between runs";
    }
    fs::remove_all(first);
    fs::remove_all(second);
}

}  // namespace
