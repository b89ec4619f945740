// Our own checks of a model or JPEG file's bytes, made before the engine's loaders see them, because
// those loaders trust the file and can crash or run away on a damaged one.
#pragma once

#include <string>
#include <vector>

// What a check makes of a file: taken, or refused with the reason in a few words.
enum class Verdict { wellFormed, unsupported, damaged };

struct FileVerdict {
    Verdict verdict;
    std::string why;  // empty when well-formed
};

// Refuses a .X file (text or binary) only where the engine's loader would read or write outside its
// buffer or arrays, allocate without bound, loop without end, or build meshes from a half-read file.
// A compressed .X is unsupported. When textures is given, it receives the texture file names.
FileVerdict checkXFile(const std::string& bytes, std::vector<std::string>* textures = nullptr);

// Refuses a JPEG whose marker segments, scans or end marker do not lie inside the file, which libjpeg
// would then read past, or whose picture the engine cannot hold; one libjpeg cannot decode is unsupported.
FileVerdict checkJpeg(const std::string& bytes);
