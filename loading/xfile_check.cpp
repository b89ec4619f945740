// A dry run of the engine's .X loader: it reads the file token by token as the loader does (text or
// binary, comments, its lenient numbers) and keeps only the sizes the loader would allocate and index
// by. A file is refused where the loader would read or write outside its buffer or arrays, allocate
// without bound, loop without end or stop half-way and then build meshes from what it half read.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <irrlicht.h>

#include "loading/file_check.h"

namespace {

const size_t headerLength = 16;         // "xof 0303txt 0032"
const size_t numberWindow = 512;        // characters: longer numbers are refused, not read
const int maxNesting = 256;             // frames within frames; the loader recurses once per level
const uint32_t maxMaterialIndex = 32767;  // the loader keeps each vertex's buffer number in 16 signed bits
const uint32_t maxKeyTime = 1u << 30;   // frames: the engine converts the last key time to a signed int
const float maxColourComponent = 1e6f;  // colours are scaled by 255 and converted to int
const uint32_t binaryIntList = 0x06, binaryFloatList = 0x07;

// Thrown at the first place the loader would misbehave; caught once, at the top.
struct Refusal {
    Verdict verdict;
    std::string why;
};

[[noreturn]] void refuse(const std::string& why) { throw Refusal{Verdict::damaged, why}; }

// What the loader would hold for one mesh when it builds its buffers after the parse.
struct MeshModel {
    uint32_t vertices = 0;
    std::vector<uint16_t> indicesPerFace;  // the loader keeps each face's triangle corner count in 16 bits
    uint32_t indices = 0;
    uint32_t materials = 0;
    bool hasMaterialList = false;
    uint32_t largestFaceMaterial = 0;
    bool firstMaterialUsed = false;  // by a triangle
    std::vector<bool> vertexUsed;    // by a face
    uint32_t weights = 0;
};

struct JointModel {
    std::string name;
    int parent = -1;
};

// The loader's reading position and state, and what it has built so far.
struct XModel {
    const std::string& bytes;
    size_t p;
    bool binary;
    size_t floatSize;
    uint32_t binaryNumbersLeft = 0;  // of the current binary number list
    std::vector<JointModel> joints;
    std::vector<std::string> templateMaterials;
    std::vector<std::string>& textures;
    int depth = 0;
    int meshes = 0;
    // The engine moves a weight it cannot place to the first vertex of the first mesh buffer, which
    // must then have one.
    bool weightMisplaced = false;
    bool firstBufferHasVertices = false;
};

size_t remaining(const XModel& x) { return x.p < x.bytes.size() ? x.bytes.size() - x.p : 0; }
char at(const XModel& x, size_t i) { return x.bytes[i]; }

// The loader reads these bytes without testing for the end of its buffer.
void need(const XModel& x, size_t from, size_t count, const char* what) {
    if (from > x.bytes.size() || x.bytes.size() - from < count) refuse(std::string("ends inside ") + what);
}

// A count allocates that many items before any is read; each item takes at least a byte of the file.
uint32_t bounded(const XModel& x, uint32_t count, const char* what) {
    if (count > remaining(x))
        refuse("has a " + std::string(what) + " count of " + std::to_string(count) + ", more than the file holds");
    return count;
}

bool isSpace(char c) { return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isDelimiter(char c) { return c == ';' || c == '}' || c == '{' || c == ','; }

// The engine's strings may hold zero bytes read from the file, and its comparisons stop at the first:
// a token is a keyword when the two agree up to a zero byte in either.
bool is(const std::string& token, const char* keyword) { return std::strcmp(token.c_str(), keyword) == 0; }

// Two of its strings are equal when they agree up to a zero byte in either and are of one length.
bool sameName(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < a.size() && i < b.size() && a[i] && b[i]; ++i)
        if (a[i] != b[i]) return false;
    return a.size() == b.size();
}

bool isIgnoringCase(const std::string& token, const char* keyword) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < token.size() && token[i] && keyword[i]; ++i)
        if (lower(token[i]) != lower(keyword[i])) return false;
    return token.size() == std::strlen(keyword);
}

void skipLine(XModel& x) {
    while (x.p < x.bytes.size()) {
        const char c = at(x, x.p++);
        if (c == '\n' || c == '\r') return;
    }
}

// The loader looks one byte past a '/' for a second one.
bool commentStarts(XModel& x) {
    if (at(x, x.p) == '#') return true;
    if (at(x, x.p) != '/') return false;
    need(x, x.p + 1, 1, "a comment");
    return at(x, x.p + 1) == '/';
}

void skipSpaceAndComments(XModel& x) {
    for (;;) {
        while (x.p < x.bytes.size() && isSpace(at(x, x.p))) ++x.p;
        if (x.p >= x.bytes.size() || !commentStarts(x)) return;
        skipLine(x);
    }
}

// A little-endian value of the binary format at the reading position; 0 at the end of the file.
template <typename T>
T binaryValue(XModel& x, const char* what) {
    if (x.p >= x.bytes.size()) return 0;
    need(x, x.p, sizeof(T), what);
    T value;
    std::memcpy(&value, x.bytes.data() + x.p, sizeof(T));
    x.p += sizeof(T);
    return value;
}

uint16_t binaryWord(XModel& x) { return binaryValue<uint16_t>(x, "a binary token"); }

uint32_t binaryDword(XModel& x) { return binaryValue<uint32_t>(x, "a binary number"); }

std::string binaryToken(XModel& x) {
    static const char* const punctuation[] = {"{", "}", "(", ")", "[", "]", "<", ">", ".", ",", ";"};
    const uint16_t token = binaryWord(x);
    if (token == 1 || token == 2) {  // a name, or a string with its terminator
        const uint32_t length = binaryDword(x);
        need(x, x.p, length, "a binary name");
        const std::string s = x.bytes.substr(x.p, length);
        x.p += size_t(length) + (token == 2 ? 2 : 0);
        return s;
    }
    // Numbers, a GUID and number lists are skipped unread; the loader counts list lengths in 32 bits.
    if (token == 3 || token == 5) {
        x.p += token == 3 ? 4 : 16;
        return "<value>";
    }
    if (token == binaryIntList || token == binaryFloatList) {
        const uint32_t count = binaryDword(x);
        x.p += uint32_t(count * (token == binaryIntList ? 4u : uint32_t(x.floatSize)));
        return "<list>";
    }
    if (token >= 0x0a && token <= 0x14) return punctuation[token - 0x0a];
    if (token == 0x1f) return "template";
    if (token >= 0x28 && token <= 0x34) return "<type>";
    return "";
}

// The loader's next token; empty at the end of the file.
std::string nextToken(XModel& x) {
    if (x.binary) return binaryToken(x);
    skipSpaceAndComments(x);
    std::string s;
    while (x.p < x.bytes.size() && !isSpace(at(x, x.p))) {
        if (isDelimiter(at(x, x.p))) {
            if (s.empty()) s += at(x, x.p++);
            break;
        }
        s += at(x, x.p++);
    }
    return s;
}

// Before a number the loader skips every character but digits, '-' and '.', and comments.
void skipToNumber(XModel& x) {
    while (x.p < x.bytes.size() && at(x, x.p) != '-' && at(x, x.p) != '.' && !isDigit(at(x, x.p))) {
        if (commentStarts(x)) skipLine(x);
        else ++x.p;
    }
}

// The engine's own number readers, on a bounded copy: they read until a character stops them, and
// that character must lie inside the file.
template <typename Parse>
void readTextNumber(XModel& x, Parse parse) {
    need(x, x.p, 1, "a number");
    const std::string window = x.bytes.substr(x.p, numberWindow);
    const size_t used = parse(window.c_str());
    if (used == window.size()) {
        if (x.p + used >= x.bytes.size()) refuse("ends inside a number");
        refuse("has a number longer than " + std::to_string(numberWindow) + " characters");
    }
    x.p += used;
}

uint32_t readInt(XModel& x) {
    if (x.binary) {
        if (x.binaryNumbersLeft == 0) x.binaryNumbersLeft = binaryWord(x) == binaryIntList ? binaryDword(x) : 1;
        --x.binaryNumbersLeft;
        return binaryDword(x);
    }
    skipToNumber(x);
    need(x, x.p, 1, "a number");
    // The loader reads nothing at a sign or point and would read the same place for every item.
    if (!isDigit(at(x, x.p))) refuse("has a negative or fractional count or index");
    uint32_t value = 0;
    readTextNumber(x, [&](const char* s) {
        const char* end = s;
        value = irr::core::strtoul10(s, &end);
        return size_t(end - s);
    });
    return value;
}

float readFloat(XModel& x) {
    if (x.binary) {
        if (x.binaryNumbersLeft == 0) x.binaryNumbersLeft = binaryWord(x) == binaryFloatList ? binaryDword(x) : 1;
        --x.binaryNumbersLeft;
        need(x, x.p, x.floatSize, "a binary number");
        double d = 0;
        float f = 0;
        if (x.floatSize == 8) std::memcpy(&d, x.bytes.data() + x.p, 8);
        else std::memcpy(&f, x.bytes.data() + x.p, 4);
        x.p += x.floatSize;
        return x.floatSize == 8 ? float(d) : f;
    }
    skipToNumber(x);
    float value = 0;
    readTextNumber(x, [&](const char* s) { return size_t(irr::core::fast_atof_move(s, value) - s); });
    return value;
}

void readFloats(XModel& x, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) readFloat(x);
}

void readColour(XModel& x, int components) {
    for (int i = 0; i < components; ++i) {
        const float c = readFloat(x);
        if (!(std::fabs(c) <= maxColourComponent)) refuse("has a colour component out of range");
    }
}

// In text, a missing separator puts the loader back one character.
bool oneSemicolon(XModel& x) {
    if (x.binary) return true;
    if (is(nextToken(x), ";")) return true;
    --x.p;
    return false;
}

void twoSemicolons(XModel& x) {
    for (int k = 0; k < 2 && oneSemicolon(x); ++k) {
    }
}

void closingBrace(XModel& x, const char* what) {
    if (!is(nextToken(x), "}")) refuse(std::string("has no closing brace in ") + what);
}

// An object's optional name and its opening brace.
std::string head(XModel& x, const char* what) {
    std::string name = nextToken(x);
    if (is(name, "{")) return "";
    if (!is(nextToken(x), "{")) refuse(std::string("has no opening brace in ") + what);
    return name;
}

std::string quotedString(XModel& x, const char* what) {
    if (x.binary) return nextToken(x);
    skipSpaceAndComments(x);
    if (x.p >= x.bytes.size() || at(x, x.p) != '"') refuse(std::string("has no quoted name in ") + what);
    const size_t close = x.bytes.find('"', x.p + 1);
    const size_t stop = close == std::string::npos ? x.bytes.size() : close;
    need(x, stop, 2, what);  // the loader looks at the quote and the character after it
    if (at(x, stop + 1) != ';') refuse(std::string("has no semicolon after the quoted name in ") + what);
    const std::string s = x.bytes.substr(x.p + 1, stop - x.p - 1);
    x.p = stop + 2;
    return s;
}

void unknownObject(XModel& x, const std::string& name) {
    for (std::string t = nextToken(x); !is(t, "{"); t = nextToken(x))
        if (t.empty()) refuse("ends inside " + name);
    for (int open = 1; open > 0;) {
        const std::string t = nextToken(x);
        if (t.empty()) refuse("ends inside " + name);
        open += is(t, "{") ? 1 : is(t, "}") ? -1 : 0;
    }
}

void readMatrix(XModel& x) {
    readFloats(x, 16);
    oneSemicolon(x);
}

int findJoint(const XModel& x, const std::string& name) {
    for (size_t i = 0; i < x.joints.size(); ++i)
        if (sameName(x.joints[i].name, name)) return int(i);
    return -1;
}

int addJoint(XModel& x, const std::string& name, int parent) {
    x.joints.push_back({name, parent});
    return int(x.joints.size()) - 1;
}

bool isAncestor(const XModel& x, int joint, int of) {
    for (int j = of; j >= 0; j = x.joints[j].parent)
        if (j == joint) return true;
    return false;
}

// A named frame that reuses a joint makes that joint a child of the enclosing frame. A second parent
// or a loop makes the engine walk the joint tree without end.
int frameJoint(XModel& x, const std::string& name, int parent) {
    const int joint = name.empty() ? -1 : findJoint(x, name);
    if (joint < 0) return addJoint(x, name, parent);
    if (parent >= 0) {
        if (x.joints[joint].parent >= 0 || isAncestor(x, joint, parent))
            refuse("uses the frame name \"" + name + "\" twice");
        x.joints[joint].parent = parent;
    }
    return joint;
}

void readFaces(XModel& x, MeshModel& mesh) {
    const uint32_t faces = bounded(x, readInt(x), "face");
    mesh.indices = faces * 3;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t corners = readInt(x);
        if (corners < 3) refuse("has a face of fewer than 3 corners");
        bounded(x, corners, "corner");
        for (uint32_t c = 0; c < corners; ++c) {
            const uint32_t vertex = readInt(x);
            if (vertex >= mesh.vertices) refuse("has a face corner past the vertices");
            mesh.vertexUsed[vertex] = true;
        }
        mesh.indices += (corners - 3) * 3;
        mesh.indicesPerFace.push_back(uint16_t((corners - 2) * 3));
    }
    twoSemicolons(x);
}

void readNormals(XModel& x, const MeshModel& mesh) {
    head(x, "MeshNormals");
    const uint32_t normals = bounded(x, readInt(x), "normal");
    readFloats(x, uint64_t(normals) * 3);
    twoSemicolons(x);
    const uint32_t faces = readInt(x);
    if (faces > mesh.indicesPerFace.size()) refuse("has more normal faces than faces");
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t corners = readInt(x);
        if (uint32_t((corners - 2) * 3) != mesh.indicesPerFace[f]) refuse("has normal faces unlike the faces");
        for (uint32_t c = 0; c < corners; ++c)
            if (readInt(x) >= normals) refuse("has a normal index past the normals");
    }
    twoSemicolons(x);
    closingBrace(x, "MeshNormals");
}

void readTextureCoords(XModel& x, const MeshModel& mesh) {
    head(x, "MeshTextureCoords");
    const uint32_t coords = readInt(x);
    if (coords > mesh.vertices) refuse("has more texture coordinates than vertices");
    readFloats(x, uint64_t(coords) * 2);
    twoSemicolons(x);
    closingBrace(x, "MeshTextureCoords");
}

void readVertexColours(XModel& x, const MeshModel& mesh) {
    head(x, "MeshVertexColors");
    const uint32_t colours = readInt(x);
    for (uint32_t i = 0; i < colours; ++i) {
        if (readInt(x) >= mesh.vertices) refuse("has a vertex colour past the vertices");
        readColour(x, 4);
        oneSemicolon(x);
        oneSemicolon(x);
    }
    oneSemicolon(x);
    closingBrace(x, "MeshVertexColors");
}

std::string textureFilename(XModel& x, const char* what) {
    head(x, what);
    std::string name = quotedString(x, what);
    closingBrace(x, what);
    return name;
}

void readMaterial(XModel& x) {
    head(x, "Material");
    readColour(x, 4);
    oneSemicolon(x);
    oneSemicolon(x);
    readFloat(x);
    for (int colour = 0; colour < 2; ++colour) {
        readColour(x, 3);
        oneSemicolon(x);
        oneSemicolon(x);
    }
    for (;;) {
        const std::string t = nextToken(x);
        if (t.empty()) refuse("ends inside Material");
        if (is(t, "}")) return;
        if (isIgnoringCase(t, "TextureFilename") || isIgnoringCase(t, "NormalmapFilename"))
            x.textures.push_back(textureFilename(x, t.c_str()));
        else
            unknownObject(x, t);
    }
}

// Face material numbers pick a mesh buffer, one per material found (one default when none is).
void readMaterialList(XModel& x, MeshModel& mesh) {
    head(x, "MeshMaterialList");
    const uint32_t declared = bounded(x, readInt(x), "material");
    mesh.materials = std::min(mesh.materials, declared);  // the loader resizes its list to the count
    const uint32_t given = readInt(x);
    uint32_t material = 0, triangles = 0;
    mesh.largestFaceMaterial = 0;
    mesh.firstMaterialUsed = false;
    for (size_t f = 0; f < mesh.indicesPerFace.size(); ++f) {
        if (f < given) material = readInt(x);
        const uint32_t faceTriangles = mesh.indicesPerFace[f] / 3u;
        if (faceTriangles > 0) mesh.largestFaceMaterial = std::max(mesh.largestFaceMaterial, material);
        if (faceTriangles > 0 && material == 0) mesh.firstMaterialUsed = true;
        triangles += faceTriangles;
    }
    if (triangles != mesh.indices / 3) refuse("has a polygon of more corners than the material list can count");
    mesh.hasMaterialList = true;
    if (!x.binary) {
        need(x, x.p, 1, "MeshMaterialList");
        if (at(x, x.p) == ';') ++x.p;
    }
    for (;;) {
        const std::string t = nextToken(x);
        if (t.empty()) refuse("ends inside MeshMaterialList");
        if (is(t, "}")) return;
        if (is(t, "{")) {
            const std::string name = nextToken(x);
            for (const std::string& m : x.templateMaterials) mesh.materials += sameName(m, name) ? 1 : 0;
            nextToken(x);
        } else if (is(t, "Material")) {
            ++mesh.materials;
            readMaterial(x);
        } else if (!is(t, ";")) {
            unknownObject(x, t);
        }
    }
}

// Vertex declarations: element types give each element's offset in a vertex, kept in 16 bits.
struct Element {
    int16_t offset = -1;
    int16_t type = -1;
};

uint16_t elementSize(uint32_t type) {
    static const uint16_t sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < sizeof(sizes) / sizeof(sizes[0]) ? sizes[type] : 0;
}

// The loader reads an element of every vertex from the declared data without checking its size.
void elementFits(const MeshModel& mesh, const Element& e, int16_t type, uint64_t length, uint64_t stride,
                 uint64_t dataBytes) {
    if (e.offset == -1 || e.type != type || mesh.vertices == 0) return;
    if (e.offset < 0 || (mesh.vertices - 1) * stride + uint64_t(e.offset) + length > dataBytes)
        refuse("has vertex declaration data shorter than its vertices");
}

void readDeclData(XModel& x, const MeshModel& mesh) {
    const uint32_t count = bounded(x, readInt(x), "vertex element");  // the brace is skipped as no number
    uint16_t size = 0;
    Element normal, uv, uv2;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = readInt(x);
        readInt(x);
        const uint32_t semantics = readInt(x), index = readInt(x);
        const Element here{int16_t(size), int16_t(type)};
        if (semantics == 3) normal = here;
        if (semantics == 5 && index == 0) uv = here;
        if (semantics == 5 && index == 1) uv2 = here;
        size = uint16_t(size + elementSize(type));
    }
    const uint32_t words = bounded(x, readInt(x), "vertex data");
    for (uint32_t i = 0; i < words; ++i) readInt(x);
    oneSemicolon(x);
    closingBrace(x, "DeclData");
    elementFits(mesh, normal, 2, 12, size, uint64_t(words) * 4);
    elementFits(mesh, uv, 1, 8, size, uint64_t(words) * 4);
    elementFits(mesh, uv2, 1, 8, size, uint64_t(words) * 4);
}

void readFvfData(XModel& x, const MeshModel& mesh) {
    head(x, "FVFData");
    const uint32_t format = readInt(x);
    const uint32_t words = bounded(x, readInt(x), "vertex data");
    for (uint32_t i = 0; i < words; ++i) readInt(x);
    if ((format & 0x102) && mesh.vertices > 0) {
        const uint64_t stride = ((format >> 8) & 0xf) * 8;
        if ((mesh.vertices - 1) * stride + 8 > uint64_t(words) * 4) refuse("has vertex format data shorter than its vertices");
    }
    oneSemicolon(x);
    closingBrace(x, "FVFData");
}

void readSkinMeshHeader(XModel& x) {
    head(x, "XSkinMeshHeader");
    for (int i = 0; i < 3; ++i) readInt(x);
    if (!x.binary) nextToken(x);
    closingBrace(x, "XSkinMeshHeader");
}

void readSkinWeights(XModel& x, MeshModel& mesh) {
    head(x, "SkinWeights");
    const std::string bone = quotedString(x, "SkinWeights");
    if (findJoint(x, bone) < 0) addJoint(x, bone, -1);
    const uint32_t weights = bounded(x, readInt(x), "weight");
    for (uint32_t i = 0; i < weights; ++i) {
        const uint32_t vertex = readInt(x);
        // The engine puts a weight on a vertex it lacks onto vertex 0.
        const uint32_t placed = vertex < mesh.vertices ? vertex : 0;
        if (placed >= mesh.vertices || !mesh.vertexUsed[placed]) x.weightMisplaced = true;
    }
    readFloats(x, weights);
    readMatrix(x);
    oneSemicolon(x);
    closingBrace(x, "SkinWeights");
    mesh.weights += weights;
}

void readMeshChild(XModel& x, const std::string& t, MeshModel& mesh) {
    if (is(t, "MeshNormals")) readNormals(x, mesh);
    else if (is(t, "MeshTextureCoords")) readTextureCoords(x, mesh);
    else if (is(t, "MeshVertexColors")) readVertexColours(x, mesh);
    else if (is(t, "MeshMaterialList")) readMaterialList(x, mesh);
    else if (is(t, "DeclData")) readDeclData(x, mesh);
    else if (is(t, "FVFData")) readFvfData(x, mesh);
    else if (is(t, "XSkinMeshHeader")) readSkinMeshHeader(x);
    else if (is(t, "SkinWeights")) readSkinWeights(x, mesh);
    else unknownObject(x, t);
}

// After the parse the loader sorts each mesh's triangles into buffers by material number.
void buildBuffers(XModel& x, const MeshModel& mesh) {
    const uint32_t buffers = std::max(mesh.materials, 1u);
    if (mesh.hasMaterialList && mesh.indices > 0 &&
        (mesh.largestFaceMaterial >= buffers || mesh.largestFaceMaterial > maxMaterialIndex))
        refuse("has a face material number past the materials");
    if (mesh.weights > 0 && mesh.indices == 0) refuse("has skin weights on a mesh without faces");
    if (x.meshes == 1) x.firstBufferHasVertices = mesh.hasMaterialList ? mesh.firstMaterialUsed : mesh.indices > 0;
}

void readMesh(XModel& x) {
    MeshModel mesh;
    ++x.meshes;
    head(x, "Mesh");
    mesh.vertices = bounded(x, readInt(x), "vertex");
    mesh.vertexUsed.assign(mesh.vertices, false);
    readFloats(x, uint64_t(mesh.vertices) * 3);
    twoSemicolons(x);
    readFaces(x, mesh);
    for (;;) {
        const std::string t = nextToken(x);
        if (t.empty()) refuse("ends inside Mesh");
        if (is(t, "}")) break;
        readMeshChild(x, t, mesh);
    }
    buildBuffers(x, mesh);
}

void readTransform(XModel& x) {
    head(x, "FrameTransformMatrix");
    readMatrix(x);
    oneSemicolon(x);
    closingBrace(x, "FrameTransformMatrix");
}

void readFrame(XModel& x, int parent) {
    if (++x.depth > maxNesting) refuse("nests frames deeper than " + std::to_string(maxNesting));
    const int joint = frameJoint(x, head(x, "Frame"), parent);
    for (;;) {
        const std::string t = nextToken(x);
        if (t.empty()) refuse("ends inside Frame");
        if (is(t, "}")) break;
        if (is(t, "Frame")) readFrame(x, joint);
        else if (is(t, "FrameTransformMatrix")) readTransform(x);
        else if (is(t, "Mesh")) readMesh(x);
        else unknownObject(x, t);
    }
    --x.depth;
}

void readAnimationKey(XModel& x) {
    static const uint32_t valuesPerType[] = {4, 3, 3, 16, 16};
    head(x, "AnimationKey");
    const uint32_t type = readInt(x);
    if (type > 4) refuse("has an animation key of unknown type");
    const uint32_t keys = readInt(x);
    if (keys == 0) oneSemicolon(x);
    for (uint32_t k = 0; k < keys; ++k) {
        if (readInt(x) >= maxKeyTime) refuse("has an animation key time past " + std::to_string(maxKeyTime));
        if (readInt(x) != valuesPerType[type]) refuse("has an animation key of the wrong length");
        readFloats(x, valuesPerType[type]);
        if (type < 3) twoSemicolons(x);
        else oneSemicolon(x), oneSemicolon(x);
    }
    if (!oneSemicolon(x)) --x.p;
    closingBrace(x, "AnimationKey");
}

void readAnimation(XModel& x) {
    head(x, "Animation");
    std::string frame;
    for (;;) {
        const std::string t = nextToken(x);
        if (t.empty()) refuse("ends inside Animation");
        if (is(t, "}")) break;
        if (is(t, "AnimationKey")) readAnimationKey(x);
        else if (is(t, "{")) frame = nextToken(x), closingBrace(x, "an animation's frame name");
        else unknownObject(x, t);
    }
    if (!frame.empty() && findJoint(x, frame) < 0) addJoint(x, frame, -1);
}

void readAnimationSet(XModel& x) {
    head(x, "AnimationSet");
    for (;;) {
        const std::string t = nextToken(x);
        if (t.empty()) refuse("ends inside AnimationSet");
        if (is(t, "}")) return;
        if (is(t, "Animation")) readAnimation(x);
        else unknownObject(x, t);
    }
}

void readTemplate(XModel& x) {
    head(x, "template");
    nextToken(x);
    for (std::string t = nextToken(x); !is(t, "}"); t = nextToken(x))
        if (t.empty()) refuse("ends inside a template");
}

// One top-level object; false at the end of the file.
bool readTopLevel(XModel& x) {
    const std::string t = nextToken(x);
    if (t.empty() && x.p < x.bytes.size()) refuse("has an unknown binary token");
    if (t.empty()) return false;
    if (is(t, "template")) readTemplate(x);
    else if (is(t, "Frame")) readFrame(x, -1);
    else if (is(t, "Mesh")) readMesh(x);
    else if (is(t, "AnimationSet")) readAnimationSet(x);
    else if (is(t, "Material")) {
        x.templateMaterials.push_back(nextToken(x));
        readMaterial(x);
    } else if (!is(t, "}")) unknownObject(x, t);
    return true;
}

// "xof ", a version, "txt " or "bin ", and a float size of 32 or 64 bits.
void readHeader(XModel& x) {
    const std::string& b = x.bytes;
    if (b.size() < headerLength || b.compare(0, 4, "xof ") != 0) refuse("is not a .X file");
    const std::string format = b.substr(8, 4);
    if (is(format, "tzip") || is(format, "bzip")) throw Refusal{Verdict::unsupported, "is a compressed .X file"};
    if (format != "txt " && format != "bin ") refuse("has an unknown .X format");
    if (b.compare(12, 4, "0032") != 0 && b.compare(12, 4, "0064") != 0) refuse("has an unknown float size");
    x.binary = is(format, "bin ");
    x.floatSize = b.compare(12, 4, "0064") == 0 ? 8 : 4;
    x.p = headerLength;
    if (!x.binary) skipLine(x);
}

}  // namespace

FileVerdict checkXFile(const std::string& bytes, std::vector<std::string>* textures) {
    std::vector<std::string> names;
    XModel x{bytes, 0, false, 4, 0, {}, {}, textures ? *textures : names};
    try {
        readHeader(x);
        while (readTopLevel(x)) {
        }
        if (x.meshes == 0) refuse("holds no mesh");
        if (x.weightMisplaced && !x.firstBufferHasVertices)
            refuse("has skin weights on vertices no face uses, and no face of its first material");
    } catch (const Refusal& r) {
        return {r.verdict, r.why};
    }
    return {Verdict::wellFormed, ""};
}

