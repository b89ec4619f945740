// The display settings reader: two base-10 integers on the first line of "resolution.txt".
#include "app/window_size.h"

#include <climits>
#include <cstdint>
#include <fstream>
#include <string>

#include "loading/run_files.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Reads one signed decimal integer from line at pos, after optional whitespace and sign.
// Returns false, leaving value alone, when no digit follows or the value leaves the s32 range.
bool readInt(const std::string& line, size_t& pos, irr::s32& value) {
    while (pos < line.size() && isSpace(line[pos])) ++pos;
    bool negative = false;
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) negative = line[pos++] == '-';
    // Accumulate the magnitude in 64 bits so that overflow can be seen before it happens.
    const int64_t limit = negative ? -int64_t(INT32_MIN) : int64_t(INT32_MAX);
    int64_t magnitude = 0;
    bool anyDigit = false, overflow = false;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        anyDigit = true;
        magnitude = magnitude * 10 + (line[pos++] - '0');
        if (magnitude > limit) {
            overflow = true;
            magnitude = limit;
        }
    }
    if (!anyDigit || overflow) return false;
    value = irr::s32(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

irr::core::dimension2d<irr::u32> readWindowSize() {
    irr::s32 width = 0, height = 0;
    std::string line;
    std::ifstream in(settingsFile);
    if (in) std::getline(in, line);  // a directory or unreadable file leaves the line empty
    size_t pos = 0;
    if (readInt(line, pos, width)) readInt(line, pos, height);
    // A negative value keeps its bit pattern: -1 becomes 4294967295.
    return irr::core::dimension2d<irr::u32>(irr::u32(width), irr::u32(height));
}

bool windowSizeUsable(const irr::core::dimension2d<irr::u32>& size) {
    return size.Width >= 1 && size.Height >= 1 && size.Width <= maxWindowSide && size.Height <= maxWindowSide;
}
