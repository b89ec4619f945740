// readWindowSize against first lines of every shape, each written to resolution.txt in a scratch folder,
// and windowSizeUsable at each edge of its range on each side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/window_size.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh working directory, since the reader opens a relative path.
class WindowSizeTest : public ::testing::Test {
protected:
    // The old directory is saved before the move, since TearDown needs it. The process id in the
    // name keeps test processes running side by side apart, and the first remove_all clears what a
    // killed run with the same id may have left.
    void SetUp() override {
        previous = fs::current_path();
        scratch = fs::temp_directory_path() / ("quillmoor-size-" + std::to_string(getpid()));
        fs::remove_all(scratch);
        fs::create_directories(scratch);
        fs::current_path(scratch);
    }
    void TearDown() override {
        // Step out before deleting: with the working directory gone, a later test's current_path()
        // call would throw.
        fs::current_path(previous);
        fs::remove_all(scratch);
    }
    void writeSettings(const std::string& bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the reader opens it. Opening truncates, so each case replaces the one before;
        // binary mode keeps "\r\n" as written.
        std::ofstream("resolution.txt", std::ios::binary) << bytes;
    }
    fs::path previous, scratch;
};

struct SizeCase {
    const char* what;
    std::string contents;
    // Expected results are unsigned, so a negative number is listed by its bits: -1 as 4294967295.
    irr::u32 width, height;
};

// A number that cannot be read gives 0, and a failed width leaves the height 0 too, even with a
// good 768 after it. "1024.5 768" gives 1024 and 0: the width ends at the point, and ".5" is no
// whole number. The byte-order mark is a literal of its own because a hex escape would otherwise
// swallow the digits of 1024.
const SizeCase sizeCases[] = {
    {"plain", "1024 768\n", 1024, 768},
    {"empty file", "", 0, 0},
    {"empty first line", "\n1024 768\n", 0, 0},
    {"width only", "1024\n", 1024, 0},
    {"more after the height", "1024 768 32 fullscreen\n", 1024, 768},
    {"surrounding whitespace", " \t1024\t768\r\n", 1024, 768},
    {"vertical tab and form feed", "\v\f1024\f768\n", 1024, 768},
    {"plus signs", "+1024 +768\n", 1024, 768},
    {"x separator", "1024x768\n", 1024, 0},
    {"comma separator", "1024,768\n", 1024, 0},
    {"fraction", "1024.5 768\n", 1024, 0},
    {"hex prefix", "0x400 768\n", 0, 0},
    {"leading zeros are decimal", "010 0768\n", 10, 768},
    {"letters first", "abc 768\n", 0, 0},
    {"width overflows", "99999999999 768\n", 0, 0},
    {"largest signed width", "2147483647 768\n", 2147483647u, 768},
    {"one past the largest", "2147483648 768\n", 0, 0},
    {"smallest signed height", "1 -2147483648\n", 1, 2147483648u},
    {"height overflows", "1024 99999999999\n", 1024, 0},
    {"negative keeps its bits", "-1 768\n", 4294967295u, 768},
    {"lone sign", "- 768\n", 0, 0},
    {"byte-order mark", "\xEF\xBB\xBF" "1024 768\n", 0, 0},
    {"no final line feed", "1024 768", 1024, 768},
    {"second line ignored", "1024\n768\n", 1024, 0},
};

TEST_F(WindowSizeTest, ReadsFirstLineAsTheTableSays) {
    for (const SizeCase& c : sizeCases) {
        // Names the row in a failure, as all rows share one test and the EXPECTs let the loop run
        // on.
        SCOPED_TRACE(c.what);
        writeSettings(c.contents);
        const irr::core::dimension2d<irr::u32> size = readWindowSize();
        EXPECT_EQ(size.Width, c.width);
        EXPECT_EQ(size.Height, c.height);
    }
}

TEST_F(WindowSizeTest, UnreadableFileGivesZeros) {
    // Relies on SetUp's empty folder: nothing has been written yet.
    const irr::core::dimension2d<irr::u32> missing = readWindowSize();
    EXPECT_EQ(missing.Width, 0u);
    EXPECT_EQ(missing.Height, 0u);

    // On Linux a directory can be opened for reading and only the read fails, unlike the missing
    // file above.
    fs::create_directory("resolution.txt");
    const irr::core::dimension2d<irr::u32> directory = readWindowSize();
    EXPECT_EQ(directory.Width, 0u);
    EXPECT_EQ(directory.Height, 0u);
}

// The side limit on its own: on the end-to-end test's 1024x768 screen the screen rule refuses these sizes
// too, so there the limit never decides.
TEST(WindowSizeUsable, EachSideIsOneToTheLimit) {
    struct UsableCase {
        irr::u32 width, height;
        bool usable;
    };
    // The limit itself passes on either side or both, and one more fails: 16384 against 16385.
    // 4294967295 is what a width of -1 reads as in the table above, so negative sizes are refused
    // here.
    const UsableCase cases[] = {
        {0, 768, false},       {1024, 0, false},       {1, 768, true},         {1024, 1, true},
        {16384, 768, true},    {1024, 16384, true},    {16384, 16384, true},   {16385, 768, false},
        {1024, 16385, false},  {1, 1, true},           {4294967295u, 768, false}, {1024, 4294967295u, false},
    };
    for (const UsableCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(windowSizeUsable(irr::core::dimension2d<irr::u32>(c.width, c.height)), c.usable);
    }
}

}  // namespace
