// A walk over a JPEG's marker segments, as libjpeg reads them, before the engine's JPEG loader does.
// That loader hands libjpeg the whole file but lets it run on past the end (it neither signals the end
// of the data nor bounds a skip), so a truncated file or a segment length beyond the end makes libjpeg
// read outside the buffer. Here every segment, every scan and the end marker must lie inside the file.
#include <cstdint>
#include <string>

#include "loading/file_check.h"

namespace {

// The engine keeps a decoded row's length in 16 bits: 21845 pixels of 3 bytes (16383 of 4, CMYK).
const uint32_t maxRowBytes = 65535;
const uint64_t maxPixels = uint64_t(1) << 26;  // 64 megapixels: a bound on the engine's allocation
const uint32_t decodablePrecision = 8;         // bits per sample of Debian's libjpeg
const size_t huffmanCountsLength = 16;
const size_t quantTableEntries = 64;

const uint8_t maxTables = 4;  // Huffman and quantisation tables of each kind
const uint8_t markerPrefix = 0xFF;
const uint8_t startOfImage = 0xD8;
const uint8_t endOfImage = 0xD9;
const uint8_t startOfScan = 0xDA;
const uint8_t quantTables = 0xDB;
const uint8_t huffmanTables = 0xC4;
const uint8_t restartInterval = 0xDD;
const uint8_t adobeMarker = 0xEE;
const size_t adobeLength = 12;       // "Adobe", version, two flag words, colour transform
const uint8_t adobeYcck = 2;         // the transform of four components stored as YCCK

struct Segment {
    uint8_t marker;
    size_t start;   // first byte after the length field
    size_t length;  // bytes after the length field
};

uint32_t bigEndian16(const std::string& b, size_t at) { return (uint8_t(b[at]) << 8) | uint8_t(b[at + 1]); }

bool isStandalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// Start-of-frame markers: C0 to CF except the Huffman table (C4), JPG (C8) and arithmetic table (CC).
bool isFrameHeader(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != huffmanTables && marker != 0xC8 && marker != 0xCC;
}

// Tables: each is a class-and-id byte, 16 code-length counts, then as many symbols as they add up to.
bool huffmanTablesFit(const std::string& b, const Segment& s) {
    size_t at = s.start;
    const size_t end = s.start + s.length;
    while (at < end) {
        if (end - at < 1 + huffmanCountsLength) return false;
        if ((uint8_t(b[at]) & ~0x10u) >= maxTables) return false;  // class 0 or 1, then the table number
        size_t symbols = 0;
        for (size_t i = 0; i < huffmanCountsLength; ++i) symbols += uint8_t(b[at + 1 + i]);
        if (symbols > 256) return false;
        at += 1 + huffmanCountsLength + symbols;
    }
    return at == end;
}

// Tables: a precision-and-id byte, then 64 entries of one byte (precision 0) or two.
bool quantTablesFit(const std::string& b, const Segment& s) {
    size_t at = s.start;
    const size_t end = s.start + s.length;
    while (at < end) {
        if ((uint8_t(b[at]) & 0x0F) >= maxTables) return false;
        const size_t entryBytes = (uint8_t(b[at]) >> 4) == 0 ? 1 : 2;
        at += 1 + quantTableEntries * entryBytes;
    }
    return at == end;
}

// The frame header: precision, height, width and three bytes per component. What libjpeg cannot decode
// (other precisions, lossless and hierarchical processes, colour spaces it cannot turn into RGB) fails
// cleanly there; it is named here so that the show can say why the picture is missing.
FileVerdict frameHeaderVerdict(const std::string& b, const Segment& s) {
    if (s.length < 6) return {Verdict::damaged, "has a frame header too short"};
    const uint32_t precision = uint8_t(b[s.start]);
    const uint32_t height = bigEndian16(b, s.start + 1), width = bigEndian16(b, s.start + 3);
    const size_t components = uint8_t(b[s.start + 5]);
    if (s.length != 6 + 3 * components) return {Verdict::damaged, "has a frame header of the wrong length"};
    if (width == 0 || height == 0) return {Verdict::damaged, "has a picture of no width or height"};
    if (precision != decodablePrecision)
        return {Verdict::unsupported, "has " + std::to_string(precision) + "-bit samples"};
    const uint8_t m = s.marker;
    if (m == 0xC3 || m == 0xCB || (m >= 0xC5 && m <= 0xC7) || m >= 0xCD)
        return {Verdict::unsupported, "is a lossless or hierarchical JPEG"};
    if (components != 1 && components != 3 && components != 4)
        return {Verdict::unsupported, "has " + std::to_string(components) + " colour components"};
    const uint32_t bytesPerPixel = components == 4 ? 4 : 3;
    if (width * bytesPerPixel > maxRowBytes || uint64_t(width) * height > maxPixels)
        return {Verdict::unsupported, "has a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                                      " pixels, larger than the engine can hold"};
    return {Verdict::wellFormed, ""};
}

bool scanHeaderFits(const std::string& b, const Segment& s) {
    return s.length >= 1 && s.length == 1 + 2 * size_t(uint8_t(b[s.start])) + 3;
}

// libjpeg reads these segments by their contents and checks the length only afterwards.
FileVerdict segmentVerdict(const std::string& b, const Segment& s) {
    const bool fits = s.marker == huffmanTables     ? huffmanTablesFit(b, s)
                      : s.marker == quantTables     ? quantTablesFit(b, s)
                      : s.marker == restartInterval ? s.length == 2
                      : s.marker == startOfScan     ? scanHeaderFits(b, s)
                                                    : true;  // skipped by its length
    if (!fits) return {Verdict::damaged, "has a table or scan header whose length disagrees with its contents"};
    return isFrameHeader(s.marker) ? frameHeaderVerdict(b, s) : FileVerdict{Verdict::wellFormed, ""};
}

// Scan data runs to the next marker: a prefix byte followed by neither a stuffed zero nor a restart.
size_t endOfScanData(const std::string& b, size_t at) {
    for (; at + 1 < b.size(); ++at) {
        const uint8_t next = uint8_t(b[at + 1]);
        if (uint8_t(b[at]) == markerPrefix && next != 0x00 && next != markerPrefix && !isStandalone(next)) return at;
    }
    return b.size();
}

// Like libjpeg, passes over stray bytes (and stuffed zeros) before a marker and over fill bytes in it;
// returns the position of the marker byte, or the end of the file.
size_t nextMarker(const std::string& b, size_t at) {
    for (;;) {
        while (at < b.size() && uint8_t(b[at]) != markerPrefix) ++at;
        while (at < b.size() && uint8_t(b[at]) == markerPrefix) ++at;
        if (at == b.size() || b[at] != 0) return at;
        ++at;
    }
}

FileVerdict damaged(const char* why) { return {Verdict::damaged, why}; }

// Markers libjpeg knows; it stops at any other.
bool isKnownMarker(uint8_t m) {
    return (m >= 0xC0 && m <= 0xCF && m != 0xC8) || (m >= 0xD0 && m <= 0xDD) || (m >= 0xE0 && m <= 0xEF) ||
           m == 0xFE || m == 0x01;
}

// Sequential frames whose first scan holds every component are decoded scan line by scan line, after
// the engine has allocated its picture; libjpeg reads the rest of the file only then, and the engine
// loses that picture when libjpeg stops there. Multi-scan files are read whole before the allocation.
bool isSequential(uint8_t frameMarker) { return frameMarker == 0xC0 || frameMarker == 0xC1 || frameMarker == 0xC9; }

// The Adobe segment's colour transform, or -1 without one.
int adobeTransform(const std::string& b, const Segment& s) {
    if (s.marker != adobeMarker || s.length < adobeLength || b.compare(s.start, 5, "Adobe") != 0) return -1;
    return uint8_t(b[s.start + adobeLength - 1]);
}

// The engine asks libjpeg for RGB, or for CMYK from four components; libjpeg cannot make either of YCCK.
FileVerdict colourVerdict(size_t components, int transform) {
    if (components == 4 && transform == adobeYcck)
        return {Verdict::unsupported, "is a CMYK JPEG stored as YCCK, which libjpeg cannot turn into RGB"};
    return {Verdict::wellFormed, ""};
}

}  // namespace

FileVerdict checkJpeg(const std::string& b) {
    if (b.size() < 4 || uint8_t(b[0]) != markerPrefix || uint8_t(b[1]) != startOfImage) return damaged("is not a JPEG");
    uint8_t frameMarker = 0;
    size_t components = 0, scans = 0;
    bool singleScan = false;
    int transform = -1;
    for (size_t at = nextMarker(b, 2); at < b.size(); at = nextMarker(b, at)) {
        const uint8_t marker = uint8_t(b[at++]);
        if (marker == endOfImage) {
            if (frameMarker == 0 || scans == 0) return damaged("has no picture before its end marker");
            return {Verdict::wellFormed, ""};
        }
        if (!isKnownMarker(marker) || marker == startOfImage) return damaged("has a marker libjpeg does not know");
        if (isStandalone(marker)) continue;
        if (b.size() - at < 2) return damaged("ends inside a marker");
        const size_t length = bigEndian16(b, at);
        if (length < 2 || b.size() - at < length) return damaged("has a segment running past the end of the file");
        const Segment segment{marker, at + 2, length - 2};
        const FileVerdict verdict = segmentVerdict(b, segment);
        if (verdict.verdict != Verdict::wellFormed) return verdict;
        if (isFrameHeader(marker)) {
            if (frameMarker != 0) return damaged("has two frame headers");
            frameMarker = marker;
            components = uint8_t(b[segment.start + 5]);
        }
        if (adobeTransform(b, segment) >= 0) transform = adobeTransform(b, segment);
        at += length;
        if (marker == startOfScan) {
            if (frameMarker == 0) return damaged("has a scan before the frame header");
            if (singleScan) return damaged("has a second scan after a scan of every component");
            const FileVerdict colour = colourVerdict(components, transform);
            if (colour.verdict != Verdict::wellFormed) return colour;
            singleScan = ++scans == 1 && isSequential(frameMarker) && uint8_t(b[segment.start]) == components;
            at = endOfScanData(b, at);
        }
    }
    return damaged("has no end marker");
}

