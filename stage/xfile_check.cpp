// A strict reader of text .X files that checks what the engine's loader takes on trust: that each
// count is followed by exactly that many items, that every index is inside its array and that each
// object is closed. The loader reads numbers leniently, skipping any other character, so a damaged
// file can make it write outside its arrays or allocate without bound.
#include <strings.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stage/checked_load.h"

namespace {

const size_t headerLength = 16;      // "xof 0303txt 0032"
const uint64_t maxPolygonCorners = 255;
const int maxNesting = 64;           // frames within frames; deeper is damage, not a model
const uint64_t keyValueCounts[] = {4, 3, 3, 16, 16};  // per key type: quaternion, scale, position, matrices

enum class Kind { end, open, close, separator, name, number, text, bad };

struct Token {
    Kind kind;
    std::string text;
};

// The reader's position in the file and how deep it is in nested frames.
struct XReader {
    const std::string& bytes;
    size_t pos;
    int depth;
};

// What a mesh has declared, for checking its later parts against it.
struct MeshShape {
    uint64_t vertices = 0;
    std::vector<uint64_t> faceCorners;
    std::vector<bool> vertexUsed;
};

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNamePart(char c) { return isNameStart(c) || isDigit(c) || c == '-' || c == '.'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Token peekToken(const XReader& r, size_t& next) {
    size_t p = r.pos;
    while (p < r.bytes.size() && isSpace(r.bytes[p])) ++p;
    if (p == r.bytes.size()) return {Kind::end, ""};
    const char c = r.bytes[p];
    next = p + 1;
    if (c == '{') return {Kind::open, "{"};
    if (c == '}') return {Kind::close, "}"};
    if (c == ';' || c == ',') return {Kind::separator, std::string(1, c)};
    if (c == '"') {
        const size_t close = r.bytes.find('"', p + 1);
        if (close == std::string::npos) return {Kind::bad, ""};
        const std::string text = r.bytes.substr(p + 1, close - p - 1);
        // The loader splits tokens at braces even inside quotes, so a brace there would skew its count.
        if (text.find_first_of("{}\n") != std::string::npos) return {Kind::bad, ""};
        next = close + 1;
        return {Kind::text, text};
    }
    Kind kind = isNameStart(c) ? Kind::name : (isDigit(c) || c == '-' || c == '.') ? Kind::number : Kind::bad;
    if (kind == Kind::bad) return {kind, ""};
    size_t e = p + 1;
    while (e < r.bytes.size() && (kind == Kind::name ? isNamePart(r.bytes[e]) : (isDigit(r.bytes[e]) ||
           r.bytes[e] == '.' || r.bytes[e] == 'e' || r.bytes[e] == 'E' || r.bytes[e] == '-' || r.bytes[e] == '+')))
        ++e;
    next = e;
    return {kind, r.bytes.substr(p, e - p)};
}

Token nextToken(XReader& r) {
    size_t next = r.pos;
    Token t = peekToken(r, next);
    r.pos = next;
    return t;
}

// Skips the separators that may stand between numbers and objects; the loader skips them too.
Token nextNonSeparator(XReader& r) {
    Token t = nextToken(r);
    while (t.kind == Kind::separator) t = nextToken(r);
    return t;
}

bool isFloat(const std::string& s) {
    size_t i = s[0] == '-' ? 1 : 0;
    const size_t digitsStart = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    size_t digits = i - digitsStart;
    if (i < s.size() && s[i] == '.') {
        const size_t fractionStart = ++i;
        while (i < s.size() && isDigit(s[i])) ++i;
        digits += i - fractionStart;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        const size_t exponentStart = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == exponentStart) return false;
    }
    return i == s.size();
}

bool readFloats(XReader& r, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const Token t = nextNonSeparator(r);
        if (t.kind != Kind::number || !isFloat(t.text)) return false;
    }
    return true;
}

// An unsigned decimal integer, as the loader's integer reader understands it; huge values saturate.
bool readCount(XReader& r, uint64_t& value) {
    const Token t = nextNonSeparator(r);
    if (t.kind != Kind::number || t.text.empty()) return false;
    value = 0;
    for (char c : t.text) {
        if (!isDigit(c)) return false;
        value = value > UINT32_MAX ? value : value * 10 + uint64_t(c - '0');
    }
    return true;
}

bool readIndex(XReader& r, uint64_t bound, uint64_t& value) { return readCount(r, value) && value < bound; }

// An object's optional name and its opening brace.
bool readHead(XReader& r) {
    Token t = nextToken(r);
    if (t.kind == Kind::name) t = nextToken(r);
    return t.kind == Kind::open;
}

bool readClose(XReader& r) { return nextNonSeparator(r).kind == Kind::close; }

// An object the loader does not interpret: it skips it by counting braces, and so does this.
bool skipObject(XReader& r) {
    if (!readHead(r)) return false;
    for (int open = 1; open > 0;) {
        const Token t = nextToken(r);
        if (t.kind == Kind::end || t.kind == Kind::bad) return false;
        if (t.kind == Kind::open) ++open;
        if (t.kind == Kind::close) --open;
    }
    return true;
}

// A template's body ends at its first closing brace; the loader ignores what lies between.
bool skipTemplate(XReader& r) {
    if (!readHead(r)) return false;
    const size_t close = r.bytes.find('}', r.pos);
    if (close == std::string::npos || r.bytes.find('{', r.pos) < close) return false;
    r.pos = close + 1;
    return true;
}

bool readVertices(XReader& r, MeshShape& mesh) {
    if (!readCount(r, mesh.vertices) || !readFloats(r, mesh.vertices * 3)) return false;
    mesh.vertexUsed.assign(mesh.vertices, false);
    uint64_t faces = 0;
    if (!readCount(r, faces)) return false;
    for (uint64_t f = 0; f < faces; ++f) {
        uint64_t corners = 0, index = 0;
        if (!readCount(r, corners) || corners < 3 || corners > maxPolygonCorners) return false;
        for (uint64_t c = 0; c < corners; ++c) {
            if (!readIndex(r, mesh.vertices, index)) return false;
            mesh.vertexUsed[index] = true;
        }
        mesh.faceCorners.push_back(corners);
    }
    return true;
}

// Normals are indexed per face like the vertices; each face must have the corners of the mesh's face.
bool readNormals(XReader& r, const MeshShape& mesh) {
    uint64_t normals = 0, faces = 0, corners = 0, index = 0;
    if (!readHead(r) || !readCount(r, normals) || !readFloats(r, normals * 3)) return false;
    if (!readCount(r, faces) || faces > mesh.faceCorners.size()) return false;
    for (uint64_t f = 0; f < faces; ++f) {
        if (!readCount(r, corners) || corners != mesh.faceCorners[f]) return false;
        for (uint64_t c = 0; c < corners; ++c)
            if (!readIndex(r, normals, index)) return false;
    }
    return readClose(r);
}

bool readTextureCoords(XReader& r, const MeshShape& mesh) {
    uint64_t coords = 0;
    if (!readHead(r) || !readCount(r, coords) || coords > mesh.vertices) return false;
    return readFloats(r, coords * 2) && readClose(r);
}

bool readVertexColours(XReader& r, const MeshShape& mesh) {
    uint64_t colours = 0, index = 0;
    if (!readHead(r) || !readCount(r, colours)) return false;
    for (uint64_t i = 0; i < colours; ++i)
        if (!readIndex(r, mesh.vertices, index) || !readFloats(r, 4)) return false;
    return readClose(r);
}

bool isNamed(const Token& t, const char* name) { return t.kind == Kind::name && strcasecmp(t.text.c_str(), name) == 0; }

bool readTextureFilename(XReader& r) {
    if (!readHead(r) || nextToken(r).kind != Kind::text) return false;
    return readClose(r);
}

// Colour, power, specular and emissive colours, then texture names or objects the loader skips.
bool readMaterial(XReader& r) {
    if (!readHead(r) || !readFloats(r, 4 + 1 + 3 + 3)) return false;
    for (;;) {
        const Token t = nextNonSeparator(r);
        if (t.kind == Kind::close) return true;
        if (t.kind != Kind::name) return false;
        const bool ok = isNamed(t, "TextureFilename") || isNamed(t, "NormalmapFilename") ? readTextureFilename(r)
                                                                                          : skipObject(r);
        if (!ok) return false;
    }
}

// Each face's material number picks a mesh buffer, one per listed material (one default when none).
// References to materials declared elsewhere are refused: the loader adds one buffer per match, which
// may be none.
bool readMaterialList(XReader& r, const MeshShape& mesh) {
    uint64_t declared = 0, faces = 0;
    if (!readHead(r) || !readCount(r, declared) || !readCount(r, faces) || faces > mesh.faceCorners.size())
        return false;
    std::vector<uint64_t> faceMaterials(faces);
    for (uint64_t& m : faceMaterials)
        if (!readCount(r, m)) return false;
    uint64_t materials = 0;
    for (;;) {
        const Token t = nextNonSeparator(r);
        if (t.kind == Kind::close) break;
        if (t.kind != Kind::name) return false;
        const bool ok = isNamed(t, "Material") ? (++materials, readMaterial(r)) : skipObject(r);
        if (!ok) return false;
    }
    if (declared != materials) return false;
    const uint64_t buffers = materials > 0 ? materials : 1;
    for (uint64_t m : faceMaterials)
        if (m >= buffers) return false;
    return true;
}

bool readSkinMeshHeader(XReader& r) {
    uint64_t perVertex = 0, perFace = 0, bones = 0;
    return readHead(r) && readCount(r, perVertex) && readCount(r, perFace) && readCount(r, bones) && readClose(r);
}

// Weighted vertices must belong to a face: the loader maps each to its mesh buffer through the faces.
bool readSkinWeights(XReader& r, const MeshShape& mesh) {
    uint64_t weights = 0, index = 0;
    if (!readHead(r) || nextToken(r).kind != Kind::text || !readCount(r, weights)) return false;
    for (uint64_t i = 0; i < weights; ++i)
        if (!readIndex(r, mesh.vertices, index) || !mesh.vertexUsed[index]) return false;
    return readFloats(r, weights + 16) && readClose(r);
}

bool readMeshChild(XReader& r, const Token& t, const MeshShape& mesh) {
    if (isNamed(t, "MeshNormals")) return readNormals(r, mesh);
    if (isNamed(t, "MeshTextureCoords")) return readTextureCoords(r, mesh);
    if (isNamed(t, "MeshVertexColors")) return readVertexColours(r, mesh);
    if (isNamed(t, "MeshMaterialList")) return readMaterialList(r, mesh);
    if (isNamed(t, "XSkinMeshHeader")) return readSkinMeshHeader(r);
    if (isNamed(t, "SkinWeights")) return readSkinWeights(r, mesh);
    // The loader reads these vertex declarations without checking their size against the vertices.
    if (isNamed(t, "DeclData") || isNamed(t, "FVFData")) return false;
    return skipObject(r);
}

bool readMesh(XReader& r) {
    MeshShape mesh;
    if (!readHead(r) || !readVertices(r, mesh)) return false;
    for (;;) {
        const Token t = nextNonSeparator(r);
        if (t.kind == Kind::close) return true;
        if (t.kind != Kind::name || !readMeshChild(r, t, mesh)) return false;
    }
}

bool readTransform(XReader& r) { return readHead(r) && readFloats(r, 16) && readClose(r); }

bool readFrame(XReader& r) {
    if (++r.depth > maxNesting || !readHead(r)) return false;
    for (;;) {
        const Token t = nextNonSeparator(r);
        if (t.kind == Kind::close) break;
        if (t.kind != Kind::name) return false;
        const bool ok = isNamed(t, "Frame")                  ? readFrame(r)
                        : isNamed(t, "FrameTransformMatrix") ? readTransform(r)
                        : isNamed(t, "Mesh")                 ? readMesh(r)
                                                             : skipObject(r);
        if (!ok) return false;
    }
    --r.depth;
    return true;
}

bool readAnimationKey(XReader& r) {
    uint64_t type = 0, keys = 0, time = 0, values = 0;
    if (!readHead(r) || !readCount(r, type) || type > 4 || !readCount(r, keys)) return false;
    for (uint64_t k = 0; k < keys; ++k) {
        if (!readCount(r, time) || !readCount(r, values) || values != keyValueCounts[type]) return false;
        if (!readFloats(r, values)) return false;
    }
    return readClose(r);
}

// The animated frame is named in braces of its own: { FrameName }.
bool readFrameReference(XReader& r) { return nextToken(r).kind == Kind::name && nextToken(r).kind == Kind::close; }

bool readAnimation(XReader& r) {
    if (!readHead(r)) return false;
    for (;;) {
        const Token t = nextNonSeparator(r);
        if (t.kind == Kind::close) return true;
        const bool ok = t.kind == Kind::open               ? readFrameReference(r)
                        : isNamed(t, "AnimationKey")       ? readAnimationKey(r)
                        : t.kind == Kind::name             ? skipObject(r)
                                                           : false;
        if (!ok) return false;
    }
}

bool readAnimationSet(XReader& r) {
    if (!readHead(r)) return false;
    for (;;) {
        const Token t = nextNonSeparator(r);
        if (t.kind == Kind::close) return true;
        if (t.kind != Kind::name) return false;
        if (!(isNamed(t, "Animation") ? readAnimation(r) : skipObject(r))) return false;
    }
}

// "xof ", a version, "txt " and a float size: the binary and compressed forms are not ours.
bool headerIsText(const std::string& bytes) {
    if (bytes.size() < headerLength || bytes.compare(0, 6, "xof 03") != 0 || bytes.compare(8, 4, "txt ") != 0)
        return false;
    return bytes.compare(12, 4, "0032") == 0 || bytes.compare(12, 4, "0064") == 0;
}

// A top-level object; a material outside a mesh only serves references, which are refused.
bool readTopLevel(XReader& r, const Token& t) {
    if (t.text == "template") return skipTemplate(r);
    if (t.text == "Frame") return readFrame(r);
    if (t.text == "Mesh") return readMesh(r);
    if (t.text == "AnimationSet") return readAnimationSet(r);
    if (t.text == "Material") return false;
    return skipObject(r);
}

}  // namespace

bool xFileIsWellFormed(const std::string& bytes) {
    if (!headerIsText(bytes)) return false;
    XReader r{bytes, bytes.find('\n', headerLength), 0};
    if (r.pos == std::string::npos) return false;
    for (;;) {
        const Token t = nextToken(r);
        if (t.kind == Kind::end) return true;
        if (t.kind != Kind::name || !readTopLevel(r, t)) return false;
    }
}
