// Model and JPEG loads that check the file's bytes first (read ahead by the preload, or read here) and
// only then let the engine parse those very bytes.
#include "stage/checked_load.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "stage/preload.h"
#include "stage/stage.h"
#include "stage/tell_user.h"

namespace {

void say(const char* path, const std::string& what) {
    tellUser("quillmoor: %s %s; the show goes on without it\n", path, what.c_str());
}

std::string verdictText(const FileVerdict& v) {
    return (v.verdict == Verdict::unsupported ? "is not supported: it " : "is damaged: it ") + v.why;
}

// The bytes of a file that exists; says so when it cannot be read.
bool readOrSay(const char* path, std::string& bytes) {
    if (readRegularFile(path, bytes)) return true;
    std::error_code error;
    if (std::filesystem::exists(path, error)) say(path, "is not a readable file");
    return false;
}

bool allowedOrSay(const char* path, const FileVerdict& verdict) {
    if (verdict.verdict == Verdict::wellFormed) return true;
    say(path, verdictText(verdict));
    return false;
}

// A file read ahead as the preload left it: its bytes when they may go to the engine, with the same
// lines as a file read here.
bool takePreloadedOrSay(PreloadedFile& file, std::string& bytes, std::vector<std::string>& textures) {
    if (file.state == PreloadState::absent) return false;
    if (file.state == PreloadState::notRegular) {
        say(file.path, "is not a readable file");
        return false;
    }
    if (!allowedOrSay(file.path, file.verdict)) return false;
    bytes.swap(file.bytes);
    textures.swap(file.textures);
    return true;
}

bool isJpegName(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg" || ext == ".jpeg";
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
irr::io::IReadFile* asEngineFile(std::string& bytes, const irr::io::path& name) {
    return stage.device->getFileSystem()->createMemoryReadFile(bytes.data(), irr::s32(bytes.size()), name, false);
}

}  // namespace

irr::scene::IAnimatedMesh* loadCheckedModel(const char* path) {
    std::string bytes;
    std::vector<std::string> textures;
    PreloadedFile* preloaded = findPreloaded(path);
    const bool allowed = preloaded ? takePreloadedOrSay(*preloaded, bytes, textures)
                                   : readOrSay(path, bytes) && allowedOrSay(path, checkXFile(bytes, &textures));
    if (!allowed || !texturesAreWellFormed(path, textures)) return nullptr;
    irr::io::IReadFile* file = asEngineFile(bytes, path);
    irr::scene::IAnimatedMesh* mesh = stage.smgr->getMesh(file);
    file->drop();
    if (!mesh) say(path, "could not be read by the engine");
    return mesh;
}

irr::video::ITexture* loadCheckedJpeg(const char* path) {
    PreloadedFile* preloaded = findPreloaded(path);
    if (preloaded && preloaded->state == PreloadState::ready) return stage.driver->getTexture(path);  // made ahead
    std::string bytes;
    std::vector<std::string> unused;
    const bool allowed = preloaded ? takePreloadedOrSay(*preloaded, bytes, unused)
                                   : readOrSay(path, bytes) && allowedOrSay(path, checkJpeg(bytes));
    if (!allowed) return nullptr;
    // Checked, but not made ahead: the engine's own loader decodes the same bytes.
    irr::io::IReadFile* file = asEngineFile(bytes, stage.device->getFileSystem()->getAbsolutePath(path));
    irr::video::ITexture* texture = stage.driver->getTexture(file);
    file->drop();
    if (!texture) say(path, "could not be decoded by the engine");
    return texture;
}
