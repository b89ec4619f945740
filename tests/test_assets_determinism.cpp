// The asset generator is deterministic: a run into a fresh folder writes the same bytes as the run that
// wrote the build's run folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "file_bytes.h"
#include "loading/run_files.h"

namespace fs = std::filesystem;

namespace {

TEST(AssetGenerator, ASecondRunWritesIdenticalFiles) {
    const fs::path fresh = fs::temp_directory_path() / ("quillmoor-gen-" + std::to_string(getpid()));
    fs::remove_all(fresh);
    const std::string command = std::string(QUILLMOOR_BINARY_DIR) + "/tools/assetgen/assetgen " + fresh.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* file : mediaFiles) {
        SCOPED_TRACE(file);
        const std::string written = testsupport::readBytes(fresh / file);
        EXPECT_FALSE(written.empty()) << "not written";
        EXPECT_TRUE(written == testsupport::readBytes(fs::path(QUILLMOOR_RUN_DIR) / file))
            << "differs from the build's run";
    }
    fs::remove_all(fresh);
}

}  // namespace
