// Reads X window dumps as xwd writes them, binary PPM files as ImageMagick writes them, and PNG stills.
#include "tests/viewer_check/capture_image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Field positions of the xwd file header, in 32-bit big-endian words.
enum XwdField {
    // Each value is a word index, so pixmapWidth at 4 starts at byte 16. fieldCount is not a field
    // but the fixed header's length in words: 25 words, 100 bytes.
    headerSize = 0, fileVersion = 1, pixmapFormat = 2, pixmapWidth = 4, pixmapHeight = 5, byteOrder = 7,
    bitsPerPixel = 11, bytesPerLine = 12, redMask = 14, greenMask = 15, blueMask = 16, colourCount = 19,
    fieldCount = 25
};
const std::uint32_t xwdVersion = 7;
const std::uint32_t zPixmap = 2;
const std::size_t xwdColourEntrySize = 12;  // bytes per colour map entry

// An empty file gives an empty vector, left for the decoders to refuse. Binary mode keeps bytes
// that look like line ends unchanged.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Checks no bounds: the caller must have four bytes from offset on.
std::uint32_t bigEndianWord(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

// The value of one colour channel of a pixel, scaled to 8 bits whatever the width of its mask.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
    // The loop stops only at a set bit, so the mask must not be zero; decodeXwd refuses such
    // headers first.
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    const std::uint32_t maximum = mask >> shift;
    // With mask 0xf800, shift is 11 and maximum 31, so pixel 0x8000 holds 16 and gives 16 * 255 /
    // 31 = 131, rounded down.
    return std::uint8_t(((pixel & mask) >> shift) * 255 / maximum);
}

std::uint32_t packedPixel(const std::uint8_t* bytes, int size, bool lsbFirst) {
    std::uint32_t value = 0;
    // Bytes 10 20 30 (hex) become 0x302010 when the least significant comes first, otherwise
    // 0x102030.
    for (int i = 0; i < size; ++i) value |= std::uint32_t(bytes[lsbFirst ? i : size - 1 - i]) << (8 * i);
    return value;
}

RgbImage decodeXwd(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    // Must precede the first use of field, which reads without a check of its own.
    if (bytes.size() < fieldCount * 4) throw std::runtime_error(path + ": too short for an xwd header");
    auto field = [&](XwdField f) { return bigEndianWord(bytes, std::size_t(f) * 4); };
    const std::uint32_t bpp = field(bitsPerPixel);
    if (field(fileVersion) != xwdVersion || field(pixmapFormat) != zPixmap || (bpp != 24 && bpp != 32) ||
        !field(redMask) || !field(greenMask) || !field(blueMask))
        throw std::runtime_error(path + ": not a 24- or 32-bit TrueColor xwd dump");
    RgbImage image;
    image.width = int(field(pixmapWidth));
    image.height = int(field(pixmapHeight));
    const std::size_t stride = field(bytesPerLine);
    // The pixels follow the header, whose stated size can exceed the fixed fields, and the colour
    // map, which is skipped unread because the masks already give the colours. A 107-byte header
    // and 256 entries put them at 107 + 3072 = 3179.
    const std::size_t data = field(headerSize) + field(colourCount) * xwdColourEntrySize;
    if (data + stride * image.height > bytes.size()) throw std::runtime_error(path + ": xwd pixel data cut short");
    const int pixelSize = int(bpp / 8);
    const bool lsbFirst = field(byteOrder) == 0;
    image.rgb.resize(std::size_t(image.width) * image.height * 3);
    std::uint8_t* out = image.rgb.data();
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Rows step by stride, not by width times pixelSize, since a row may end in padding.
            const std::uint32_t p = packedPixel(&bytes[data + y * stride + x * pixelSize], pixelSize, lsbFirst);
            *out++ = channel(p, field(redMask));
            *out++ = channel(p, field(greenMask));
            *out++ = channel(p, field(blueMask));
        }
    return image;
}

// The next whitespace-separated word of a PPM header from offset on, skipping "#" comments to the line end.
std::string ppmWord(const std::vector<std::uint8_t>& bytes, std::size_t& offset) {
    std::string word;
    while (offset < bytes.size()) {
        const char c = char(bytes[offset]);
        if (c == '#' && word.empty()) {
            while (offset < bytes.size() && bytes[offset] != '\n') ++offset;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            // Stops on the whitespace without consuming it; decodePpm counts on that to find the
            // first pixel byte.
            if (!word.empty()) break;
            ++offset;
        } else {
            word += c;
            ++offset;
        }
    }
    return word;
}

RgbImage decodePpm(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    std::size_t offset = 0;
    const std::string magic = ppmWord(bytes, offset);
    RgbImage image;
    // Each call moves offset on, so the order of these reads is the header's own. A missing or
    // non-numeric word becomes 0 and is refused below.
    image.width = std::atoi(ppmWord(bytes, offset).c_str());
    image.height = std::atoi(ppmWord(bytes, offset).c_str());
    const int maxValue = std::atoi(ppmWord(bytes, offset).c_str());
    if (magic != "P6" || maxValue != 255 || image.width <= 0 || image.height <= 0)
        throw std::runtime_error(path + ": not an 8-bit binary PPM");
    // No more than one byte may be skipped, as a pixel byte can itself equal a space or newline.
    // For "P6\n2 1\n255\n" offset stops at 10 and the data starts at 11.
    const std::size_t data = offset + 1;  // one whitespace byte ends the header
    const std::size_t size = std::size_t(image.width) * image.height * 3;
    if (data + size > bytes.size()) throw std::runtime_error(path + ": PPM pixel data cut short");
    image.rgb.assign(bytes.begin() + data, bytes.begin() + data + size);
    return image;
}

RgbImage decodePng(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        throw std::runtime_error(path + ": not a PNG: " + png.message);
    // Set between the two libpng calls: the first fills in the file's own format, the second
    // converts to the one asked for here. PNG_IMAGE_SIZE depends on it too.
    png.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = int(png.width);
    image.height = int(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr))
        throw std::runtime_error(path + ": PNG cut short: " + png.message);
    return image;
}

// Only the start of the PNG signature, enough to choose the decoder; libpng judges the rest.
const std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G'};

}  // namespace

// The content decides the format, not the file's extension. Whatever matches neither signature, an
// empty file included, goes to decodeXwd, whose header checks throw.
RgbImage readCapture(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readAll(path);
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == '6') return decodePpm(bytes, path);
    if (bytes.size() >= sizeof pngSignature && std::equal(pngSignature, pngSignature + sizeof pngSignature, bytes.begin()))
        return decodePng(bytes, path);
    return decodeXwd(bytes, path);
}
