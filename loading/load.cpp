// Model and texture loads that check the file's bytes first (read ahead by the preload, or read now)
// and only then let the engine parse those very bytes. A file goes one way: taken checked from the
// preload, said to the user when it cannot be used, then handed to the engine.
#include "loading/load.h"

#include <filesystem>
#include <system_error>

#include "loading/preload.h"
#include "loading/tell_user.h"

namespace {

void say(const char* path, const std::string& what) {
    tellUser("quillmoor: %s %s; the show goes on without it\n", path, what.c_str());
}

std::string verdictText(const FileVerdict& v) {
    return (v.verdict == Verdict::unsupported ? "is not supported: it " : "is damaged: it ") + v.why;
}

// Whether the file may go on to the engine; names to the user any file that exists but may not.
bool usableOrSay(const CheckedFile& file) {
    switch (file.state) {
    case FileState::absent:
        return false;
    case FileState::notRegular:
        say(file.path, "is not a readable file");
        return false;
    case FileState::refused:
        say(file.path, verdictText(file.verdict));
        return false;
    case FileState::checked:
    case FileState::decoded:
        return true;
    }
    return false;
}

// The engine loads a model's textures itself, looking for each under its own name, then beside the
// model, then in the working folder. A JPEG among them passes our JPEG check first.
bool texturesAreWellFormed(const char* model, const std::vector<std::string>& textures) {
    const std::filesystem::path folder = std::filesystem::path(model).parent_path();
    for (const std::string& name : textures) {
        const std::string base = std::filesystem::path(name).filename().string();
        std::error_code error;
        for (const std::filesystem::path& candidate : {std::filesystem::path(name), folder / base,
                                                      std::filesystem::path(base)}) {
            if (base.empty() || !std::filesystem::exists(candidate, error)) continue;
            std::string bytes;
            if (!isJpegName(candidate.string())) break;
            if (!readRegularFile(candidate.string().c_str(), bytes)) break;
            const FileVerdict verdict = checkJpeg(bytes);
            if (verdict.verdict == Verdict::wellFormed) break;
            say(model, "names the texture " + candidate.string() + ", which " + verdictText(verdict));
            return false;
        }
    }
    return true;
}

// The checked bytes as a file under the name the engine would give the file itself, so that it reads
// exactly what was checked. The bytes must outlive the file.
irr::io::IReadFile* asEngineFile(irr::IrrlichtDevice* device, std::string& bytes, const irr::io::path& name) {
    return device->getFileSystem()->createMemoryReadFile(bytes.data(), irr::s32(bytes.size()), name, false);
}

}  // namespace

irr::scene::IAnimatedMesh* loadModel(irr::IrrlichtDevice* device, const char* path) {
    CheckedFile checked = takeCheckedFile(path, true);
    if (!usableOrSay(checked) || !texturesAreWellFormed(path, checked.textures)) return nullptr;
    irr::io::IReadFile* file = asEngineFile(device, checked.bytes, path);
    irr::scene::IAnimatedMesh* mesh = device->getSceneManager()->getMesh(file);
    file->drop();
    if (!mesh) say(path, "could not be read by the engine");
    return mesh;
}

irr::video::ITexture* loadTexture(irr::IrrlichtDevice* device, const char* path) {
    irr::video::IVideoDriver* driver = device->getVideoDriver();
    if (!isJpegName(path)) return driver->getTexture(path);
    CheckedFile checked = takeCheckedFile(path, false);
    if (!usableOrSay(checked)) return nullptr;
    if (checked.state == FileState::decoded) return driver->getTexture(path);  // made ahead
    // Checked, but not made ahead: the engine's own loader decodes the same bytes.
    irr::io::IReadFile* file = asEngineFile(device, checked.bytes, device->getFileSystem()->getAbsolutePath(path));
    irr::video::ITexture* texture = driver->getTexture(file);
    file->drop();
    if (!texture) say(path, "could not be decoded by the engine");
    return texture;
}
