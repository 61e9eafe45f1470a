// The layer's shader bytecode container, laid out like Direct3D 9 bytecode: a version token
// (vs_1_1 or ps_2_0), one comment block holding the tag "TNDR" and the program's name
// (zero-terminated), then the end token. PackShaderCode builds it at compile time. The container
// names a program; each back end brings its own implementation of the programs it knows (the
// OpenGL back end its GLSL in glsl/, the CPU back end its C++ in soft/).
#pragma once

#include "platform/d3d/d3d9.h"

#include <array>
#include <cstddef>

constexpr DWORD D3DVS_VERSION_1_1 = 0xFFFE0101u;
constexpr DWORD D3DPS_VERSION_2_0 = 0xFFFF0200u;
constexpr DWORD D3DSIO_COMMENT = 0x0000FFFEu;
constexpr DWORD D3DSIO_END = 0x0000FFFFu;
constexpr DWORD kShaderCodeTag = 0x52444E54u;  // "TNDR"

template <size_t NameSize>
constexpr auto PackShaderCode(DWORD version, const char (&name)[NameSize]) {
    constexpr size_t bytes = 4 + NameSize;
    constexpr size_t commentWords = (bytes + 3) / 4;
    std::array<DWORD, commentWords + 3> code{};
    code[0] = version;
    code[1] = D3DSIO_COMMENT | static_cast<DWORD>(commentWords << 16);
    code[2] = kShaderCodeTag;
    size_t at = 12;  // byte position in code
    auto put = [&](char c) { code[at / 4] |= static_cast<DWORD>(static_cast<unsigned char>(c)) << (8 * (at % 4)); ++at; };
    for (size_t i = 0; i < NameSize; ++i) put(name[i]);
    code[commentWords + 2] = D3DSIO_END;
    return code;
}

struct ShaderCodeView {
    bool vertex = false;
    const char* name = nullptr;
};

// Reads a container; false when the tokens are not the layer's format.
bool ParseShaderCode(const DWORD* code, ShaderCodeView& view);
