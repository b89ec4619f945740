// Model and JPEG loads that read the file once, check it, and only then let the engine parse it.
#include "stage/checked_load.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "stage/stage.h"
#include "stage/tell_user.h"

namespace {

// A regular file's bytes. Anything else (a directory, say) the engine would try to read as a file
// of its reported size, which for a directory is absurd, so it counts as unreadable. Read in one
// block: reading character by character cost more than the engine's own parse of the tree model.
bool readRegularFile(const char* path, std::string& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return false;
    std::ifstream in(path, std::ios::binary);
    bytes.resize(size);
    in.read(bytes.data(), std::streamsize(size));
    bytes.resize(std::size_t(in.gcount()));  // a file that shrank since is read as far as it goes
    return !in.bad();
}

bool fileIsWellFormed(const char* path, bool (*isWellFormed)(const std::string&)) {
    std::string bytes;
    if (!readRegularFile(path, bytes)) {
        std::error_code error;
        if (std::filesystem::exists(path, error))
            tellUser("quillmoor: %s is not a readable file; the show goes on without it\n", path);
        return false;
    }
    if (isWellFormed(bytes)) return true;
    tellUser("quillmoor: %s is damaged; the show goes on without it\n", path);
    return false;
}

}  // namespace

irr::scene::IAnimatedMesh* loadCheckedModel(const char* path) {
    return fileIsWellFormed(path, xFileIsWellFormed) ? stage.smgr->getMesh(path) : nullptr;
}

irr::video::ITexture* loadCheckedJpeg(const char* path) {
    return fileIsWellFormed(path, jpegIsWellFormed) ? stage.driver->getTexture(path) : nullptr;
}
