// Encoding and decoding the glyph-mesh asset (format in glyph_asset.h).
#include "platform/d3dx/glyph_asset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Every asset opens with these four bytes, and DecodeGlyphAsset refuses any data that does not
// before it reads anything else.
constexpr char kMagic[4] = {'T', 'G', 'L', 'Y'};
// Decoding requires an exact match, so a file of any other version is refused rather than read.
constexpr uint32_t kVersion = 2;
// The trailing checksum is stored as two little-endian u32 halves, the low half first.
constexpr size_t kChecksumBytes = 8;

void PutBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    if (size) std::memcpy(out.data() + at, data, size);
}

// Little-endian on any host: byte i holds bits 8i to 8i+7, so 0x01020304 goes out as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// FNV-1a as glyph_asset.h names it: each byte is XORed in and the hash is then multiplied. The
// encoder hashes every byte before the checksum, and the decoder recomputes over that same span.
uint64_t Checksum(const uint8_t* data, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
    return hash;
}

// The float's bit pattern goes out as a u32, so every value reads back bit for bit.
void PutF32(std::vector<uint8_t>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

// A bounds-checked cursor over [p, end). Once a read would pass end, ok turns false and stays
// false, and every later read yields zeros, so a run of fields can be read and ok checked once.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;

    bool Take(void* to, size_t size) {
        // A refused read copies nothing and leaves p where it was.
        if (!ok || static_cast<size_t>(end - p) < size) return ok = false;
        std::memcpy(to, p, size);
        p += size;
        return true;
    }
    uint32_t U32() {
        uint8_t b[4] = {};
        Take(b, 4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    float F32() {
        const uint32_t v = U32();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    uint8_t U8() {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    std::string Text() {
        // One length byte, so at most 255 bytes. If the length runs past the end, Take fails and
        // the string keeps that length, filled with zero bytes.
        std::string s(U8(), '\0');
        Take(s.data(), s.size());
        return s;
    }
};

}  // namespace

std::vector<uint8_t> EncodeGlyphAsset(const GlyphAsset& asset) {
    std::vector<uint8_t> out;
    PutBytes(out, kMagic, 4);
    PutU32(out, kVersion);
    PutU32(out, static_cast<uint32_t>(asset.meshes.size()));
    PutF32(out, asset.extrusion);
    out.push_back(static_cast<uint8_t>(asset.faceName.size()));
    PutBytes(out, asset.faceName.data(), asset.faceName.size());
    for (const GlyphAssetMesh& mesh : asset.meshes) {
        out.push_back(static_cast<uint8_t>(mesh.text.size()));
        PutBytes(out, mesh.text.data(), mesh.text.size());
        // Counts, not array sizes, are stored: 12 floats and 6 indices go out as 2 vertices and 2
        // faces.
        PutU32(out, static_cast<uint32_t>(mesh.vertices.size() / 6));
        PutU32(out, static_cast<uint32_t>(mesh.indices.size() / 3));
        for (float f : mesh.vertices) PutF32(out, f);
        for (WORD i : mesh.indices) {
            out.push_back(static_cast<uint8_t>(i));
            out.push_back(static_cast<uint8_t>(i >> 8));
        }
    }
    // The checksum covers every byte written so far, magic included, and is appended last.
    const uint64_t sum = Checksum(out.data(), out.size());
    PutU32(out, static_cast<uint32_t>(sum));
    PutU32(out, static_cast<uint32_t>(sum >> 32));
    return out;
}

bool DecodeGlyphAsset(const uint8_t* data, size_t size, GlyphAsset* asset, std::string* error) {
    Reader in{data, data + size};
    char magic[4] = {};
    in.Take(magic, 4);
    if (!in.ok || std::memcmp(magic, kMagic, 4) != 0) {
        *error = "not a glyph-mesh asset";
        return false;
    }
    if (in.U32() != kVersion) {
        *error = "a glyph-mesh asset of another version";
        return false;
    }
    // A second reader over the last 8 bytes. When the data is shorter than magic, version and
    // checksum, it starts at data instead, and the size test below refuses the file whatever it
    // read.
    Reader sum{data + (size >= 8 + kChecksumBytes ? size - kChecksumBytes : 0), data + size};
    const uint64_t stored = sum.U32() | static_cast<uint64_t>(sum.U32()) << 32;
    if (size < 8 + kChecksumBytes || stored != Checksum(data, size - kChecksumBytes)) {
        *error = "a truncated or damaged glyph-mesh asset";
        return false;
    }
    // The main reader now stops before the checksum, so the final in.p != in.end test needs the
    // body to be used up exactly. Trailing bytes count as damage.
    in.end -= kChecksumBytes;
    const uint32_t count = in.U32();
    GlyphAsset result;
    result.extrusion = in.F32();
    result.faceName = in.Text();
    // The loop stops at the first failed read, and the check after the loop turns that into the
    // error.
    for (uint32_t m = 0; m < count && in.ok; ++m) {
        GlyphAssetMesh mesh;
        mesh.text = in.Text();
        const uint32_t vertices = in.U32(), faces = in.U32();
        // Each vertex takes 24 bytes and each face 6: counts past the bytes left are a broken file.
        if (!in.ok || vertices > static_cast<size_t>(in.end - in.p) / 24 || faces > static_cast<size_t>(in.end - in.p) / 6) {
            in.ok = false;
            break;
        }
        mesh.vertices.resize(static_cast<size_t>(vertices) * 6);
        for (float& f : mesh.vertices) f = in.F32();
        mesh.indices.resize(static_cast<size_t>(faces) * 3);
        for (WORD& i : mesh.indices) {
            const uint8_t lo = in.U8(), hi = in.U8();
            i = static_cast<WORD>(lo | hi << 8);
            // An index must name a vertex of its own mesh: with 4 vertices, index 4 marks the file
            // damaged, and it is refused after the loop.
            if (i >= vertices) in.ok = false;
        }
        result.meshes.push_back(std::move(mesh));
    }
    if (!in.ok || in.p != in.end) {
        *error = "a truncated or damaged glyph-mesh asset";
        return false;
    }
    *asset = std::move(result);
    return true;
}

bool WriteGlyphAsset(const char* path, const GlyphAsset& asset, std::string* error) {
    const std::vector<uint8_t> bytes = EncodeGlyphAsset(asset);
    const std::string temporary = std::string(path) + ".tmp";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing is checked too, because buffered bytes may reach the file only then.
    if (file && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path) != 0) ok = false;
    if (!ok) {
        *error = std::string("cannot write '") + path + "': " + std::strerror(errno);
        // On any failure the partial temporary file is removed, and the file at path is left
        // untouched.
        std::remove(temporary.c_str());
    }
    return ok;
}

bool ReadGlyphAsset(const char* path, GlyphAsset* asset, std::string* error) {
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *error = std::string("cannot open '") + path + "': " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    if (!DecodeGlyphAsset(bytes.data(), bytes.size(), asset, error)) {
        *error = std::string("'") + path + "' is " + *error;
        return false;
    }
    return true;
}
