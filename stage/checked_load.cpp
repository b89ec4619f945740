// Model and JPEG loads that read the file once, check it, and only then let the engine parse those bytes.
#include "stage/checked_load.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/handles.h"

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

void say(const char* path, const std::string& what) {
    std::fprintf(stderr, "quillmoor: %s %s; the show goes on without it\n", path, what.c_str());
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

bool isJpegName(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".jpg" || ext == ".jpeg";
}

// The engine loads a model's textures itself, looking for each under its own name, then beside the
// model, then in the working folder. A JPEG among them passes our JPEG check first.
bool texturesAreSound(const char* model, const std::vector<std::string>& textures) {
    const std::filesystem::path folder = std::filesystem::path(model).parent_path();
    for (const std::string& name : textures) {
        const std::string base = std::filesystem::path(name).filename().string();
        std::error_code error;
        for (const std::filesystem::path& candidate : {std::filesystem::path(name), folder / base,
                                                      std::filesystem::path(base)}) {
            if (base.empty() || !std::filesystem::exists(candidate, error)) continue;
            std::string bytes;
            if (!isJpegName(candidate.string())) break;
            if (!readRegularFile(candidate.c_str(), bytes)) break;
            const FileVerdict verdict = checkJpeg(bytes);
            if (verdict.verdict == Verdict::wellFormed) break;
            say(model, "names the texture " + candidate.string() + ", which " + verdictText(verdict));
            return false;
        }
    }
    return true;
}

// The checked bytes as a file of the same name, so that the engine reads exactly what was checked.
irr::io::IReadFile* asEngineFile(std::string& bytes, const char* path) {
    return device->getFileSystem()->createMemoryReadFile(bytes.data(), irr::s32(bytes.size()), path, false);
}

}  // namespace

irr::scene::IAnimatedMesh* loadCheckedModel(const char* path) {
    std::string bytes;
    std::vector<std::string> textures;
    if (!readOrSay(path, bytes) || !allowedOrSay(path, checkXFile(bytes, &textures)) ||
        !texturesAreSound(path, textures))
        return nullptr;
    irr::io::IReadFile* file = asEngineFile(bytes, path);
    irr::scene::IAnimatedMesh* mesh = smgr->getMesh(file);
    file->drop();
    if (!mesh) say(path, "could not be read by the engine");
    return mesh;
}

irr::video::ITexture* loadCheckedJpeg(const char* path) {
    std::string bytes;
    if (!readOrSay(path, bytes) || !allowedOrSay(path, checkJpeg(bytes))) return nullptr;
    irr::io::IReadFile* file = asEngineFile(bytes, path);
    irr::video::ITexture* texture = driver->getTexture(file);
    file->drop();
    if (!texture) say(path, "could not be decoded by the engine");
    return texture;
}
