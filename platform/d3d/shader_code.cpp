// Reading the layer's shader bytecode container (format in shader_code.h).
#include "platform/d3d/shader_code.h"

#include <cstring>

// The view's name points into `code`, so it lasts only as long as the tokens do.
bool ParseShaderCode(const DWORD* code, ShaderCodeView& view) {
    if (!code) return false;
    if (code[0] != D3DVS_VERSION_1_1 && code[0] != D3DPS_VERSION_2_0) return false;
    if ((code[1] & 0xFFFFu) != D3DSIO_COMMENT || code[2] != kShaderCodeTag) return false;
    const DWORD words = code[1] >> 16;
    const char* text = reinterpret_cast<const char*>(code + 3);
    // The word count in the comment token includes the tag word, so the text spans (words - 1) * 4
    // bytes, and a zero must end the name within them.
    const size_t size = (words - 1) * 4;
    if (!std::memchr(text, 0, size)) return false;
    if (code[2 + words] != D3DSIO_END) return false;
    view.vertex = code[0] == D3DVS_VERSION_1_1;
    view.name = text;
    return true;
}
