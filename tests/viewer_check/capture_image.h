// Screen captures as plain 8-bit RGB pictures: read from X window dumps (xwd), binary PPM or PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, three bytes a pixel

    const std::uint8_t* pixel(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
};

// Reads an xwd dump (24- or 32-bit TrueColor), a binary PPM or a PNG; throws std::runtime_error on anything else.
RgbImage readCapture(const std::string& path);
