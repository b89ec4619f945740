// Model and JPEG loads that read the file once, check it, and only then let the engine parse it.
#include "stage/checked_load.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "stage/preload.h"
#include "stage/stage.h"
#include "stage/tell_user.h"

namespace {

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

// The verdict on a file read ahead, in the words fileIsWellFormed uses: true when it may be loaded.
bool preloadedIsWellFormed(const PreloadedFile& file) {
    if (file.state == PreloadState::notRegular)
        tellUser("quillmoor: %s is not a readable file; the show goes on without it\n", file.path);
    if (file.state == PreloadState::damaged && file.bytes.empty())
        tellUser("quillmoor: %s is damaged; the show goes on without it\n", file.path);
    return file.state == PreloadState::ready || (file.state == PreloadState::damaged && !file.bytes.empty());
}

// A memory file of bytes under the name the engine would give the file itself. Takes the bytes.
irr::io::IReadFile* memoryFile(std::string& bytes, const irr::io::path& name) {
    char* memory = new char[bytes.size()];
    std::memcpy(memory, bytes.data(), bytes.size());
    const irr::s32 size = irr::s32(bytes.size());
    std::string().swap(bytes);
    return stage.device->getFileSystem()->createMemoryReadFile(memory, size, name, true);
}

}  // namespace

irr::scene::IAnimatedMesh* loadCheckedModel(const char* path) {
    PreloadedFile* file = findPreloaded(path);
    if (!file) return fileIsWellFormed(path, xFileIsWellFormed) ? stage.smgr->getMesh(path) : nullptr;
    if (!preloadedIsWellFormed(*file)) return nullptr;
    irr::io::IReadFile* bytes = memoryFile(file->bytes, path);
    irr::scene::IAnimatedMesh* mesh = stage.smgr->getMesh(bytes);
    bytes->drop();
    return mesh;
}

irr::video::ITexture* loadCheckedJpeg(const char* path) {
    PreloadedFile* file = findPreloaded(path);
    if (!file) return fileIsWellFormed(path, jpegIsWellFormed) ? stage.driver->getTexture(path) : nullptr;
    if (!preloadedIsWellFormed(*file)) return nullptr;
    if (file->state == PreloadState::ready) return stage.driver->getTexture(path);  // made ahead, under its name
    // Checked but not decoded by us: the engine's loader tries the same bytes and says why it fails.
    irr::io::IReadFile* bytes = memoryFile(file->bytes, stage.device->getFileSystem()->getAbsolutePath(path));
    irr::video::ITexture* texture = stage.driver->getTexture(bytes);
    bytes->drop();
    return texture;
}
