// Reading one run-time file whole and passing it through our check, on whichever thread asks.
#include "loading/checked_file.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

// Reads a file whole, checks it in memory if it is a model or JPEG, and only then decodes it or
// passes its bytes on, leaving the outcome in file.state.
bool readRegularFile(const char* path, std::string& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return false;
    std::ifstream in(path, std::ios::binary);
    bytes.resize(size);
    in.read(bytes.data(), std::streamsize(size));
    bytes.resize(std::size_t(in.gcount()));
    // A short read sets eofbit and failbit but not badbit: if 100 bytes were expected and 60 came,
    // bytes holds 60 and the result is true.
    return !in.bad();
}

bool isJpegName(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    // The cast matters because tolower is undefined for a negative char.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg" || ext == ".jpeg";
}

void readAndCheck(CheckedFile& file, bool decodeImages) {
    std::string bytes;
    if (!readRegularFile(file.path, bytes)) {
        std::error_code error;
        // A regular file whose read failed also ends as notRegular, since it still exists.
        file.state = std::filesystem::exists(file.path, error) ? FileState::notRegular : FileState::absent;
        return;
    }
    if (file.isModel)
        file.verdict = checkXFile(bytes, &file.textures);
    else if (isJpegName(file.path))
        file.verdict = checkJpeg(bytes);
    // A PNG meets no check above, so it gets here with the verdict it came in with, wellFormed by
    // default.
    if (file.verdict.verdict != Verdict::wellFormed) {
        file.state = FileState::refused;
        return;
    }
    if (!file.isModel && decodeImages && decodeImage(bytes, file)) {
        file.state = FileState::decoded;
        return;
    }
    file.state = FileState::checked;
    // Only this path fills file.bytes; a refused or decoded file drops what was read on return.
    file.bytes = std::move(bytes);
}
