// A walk over a JPEG's marker segments, as libjpeg reads them, before the engine's JPEG loader does.
// That loader hands libjpeg the whole file but lets it run on past the end (it neither signals the end
// of the data nor bounds a skip), so a truncated file or a segment length beyond the end makes libjpeg
// read outside the buffer. Here every segment, every scan and the end marker must lie inside the file.
#include <cstdint>
#include <string>

#include "stage/checked_load.h"

namespace {

const uint32_t maxImageSide = 8192;  // pixels: beyond any texture of ours, and a bound on allocation
const size_t huffmanCountsLength = 16;
const size_t quantTableEntries = 64;

const uint8_t markerPrefix = 0xFF;
const uint8_t startOfImage = 0xD8;
const uint8_t endOfImage = 0xD9;
const uint8_t startOfScan = 0xDA;
const uint8_t quantTables = 0xDB;
const uint8_t huffmanTables = 0xC4;
const uint8_t restartInterval = 0xDD;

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
        const size_t entryBytes = (uint8_t(b[at]) >> 4) == 0 ? 1 : 2;
        at += 1 + quantTableEntries * entryBytes;
    }
    return at == end;
}

bool frameHeaderFits(const std::string& b, const Segment& s) {
    if (s.length < 6) return false;
    const uint32_t height = bigEndian16(b, s.start + 1), width = bigEndian16(b, s.start + 3);
    const size_t components = uint8_t(b[s.start + 5]);
    if (width == 0 || height == 0 || width > maxImageSide || height > maxImageSide) return false;
    return s.length == 6 + 3 * components;
}

bool scanHeaderFits(const std::string& b, const Segment& s) {
    return s.length >= 1 && s.length == 1 + 2 * size_t(uint8_t(b[s.start])) + 3;
}

// libjpeg reads these segments by their contents and checks the length only afterwards.
bool segmentFits(const std::string& b, const Segment& s) {
    if (s.marker == huffmanTables) return huffmanTablesFit(b, s);
    if (s.marker == quantTables) return quantTablesFit(b, s);
    if (s.marker == restartInterval) return s.length == 2;
    if (s.marker == startOfScan) return scanHeaderFits(b, s);
    if (isFrameHeader(s.marker)) return frameHeaderFits(b, s);
    return true;  // skipped by its length
}

// Scan data runs to the next marker: a prefix byte followed by neither a stuffed zero nor a restart.
size_t endOfScanData(const std::string& b, size_t at) {
    for (; at + 1 < b.size(); ++at) {
        const uint8_t next = uint8_t(b[at + 1]);
        if (uint8_t(b[at]) == markerPrefix && next != 0x00 && next != markerPrefix && !isStandalone(next)) return at;
    }
    return b.size();
}

}  // namespace

bool jpegIsWellFormed(const std::string& b) {
    if (b.size() < 4 || uint8_t(b[0]) != markerPrefix || uint8_t(b[1]) != startOfImage) return false;
    bool frameSeen = false, scanSeen = false;
    size_t at = 2;
    while (at < b.size()) {
        if (uint8_t(b[at]) != markerPrefix) return false;
        while (at < b.size() && uint8_t(b[at]) == markerPrefix) ++at;  // fill bytes
        if (at == b.size()) return false;
        const uint8_t marker = uint8_t(b[at++]);
        if (marker == endOfImage) return frameSeen && scanSeen;
        if (isStandalone(marker)) continue;
        if (b.size() - at < 2) return false;
        const size_t length = bigEndian16(b, at);
        if (length < 2 || b.size() - at < length) return false;
        const Segment segment{marker, at + 2, length - 2};
        if (!segmentFits(b, segment)) return false;
        frameSeen = frameSeen || isFrameHeader(marker);
        at += length;
        if (marker == startOfScan) {
            if (!frameSeen) return false;
            scanSeen = true;
            at = endOfScanData(b, at);
        }
    }
    return false;  // no end marker
}
