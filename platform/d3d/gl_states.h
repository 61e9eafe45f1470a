// Direct3D 9's render and sampler state values as OpenGL enums, and the GL state last set with the
// depth, cull, blend and mask state applied from them, for the GL back end on OpenGL 4.5 and
// WebGL 2.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/d3d/gl_api.h"

inline GLenum BlendFactor(DWORD blend) {
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

inline GLenum BlendOp(DWORD op) {
    switch (op) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

inline GLenum CompareFunc(DWORD func) {
    return func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? GL_NEVER + (func - D3DCMP_NEVER) : GL_LEQUAL;
}

inline GLenum AddressMode(DWORD mode) {
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
#if TUNDRA_GLES
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_EDGE;  // the pixel stage applies the border (gl_shaders.cpp)
#else
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
#endif
    default: return GL_REPEAT;
    }
}

inline GLenum Filter(DWORD filter) { return filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST; }

// 0xAARRGGBB to red, green, blue, alpha in 0..1.
inline void ColourToFloats(D3DCOLOR colour, float out[4]) {
    out[0] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(colour & 0xFF) / 255.0f;
    out[3] = static_cast<float>(colour >> 24) / 255.0f;
}

constexpr GLuint kUnknown = 0xFFFFFFFFu;

// The GL state last set, so that only changes reach the driver.
struct AppliedState {
    GLuint framebuffer = kUnknown;
    GLsizei viewportWidth = -1, viewportHeight = -1;
    int depthTest = -1;
    GLenum depthFunc = kUnknown;
    int depthMask = -1;
    int cull = -1;
    GLenum cullFace = kUnknown;
    int blend = -1;
    GLenum blendSource = kUnknown, blendDest = kUnknown, blendOp = kUnknown;
    DWORD blendFactor = kUnknown;
    DWORD colourMask = kUnknown;
    GLenum polygonMode = kUnknown;  // (OpenGL 4.5 only: WebGL fills)
    DWORD sampler[D3DSAMP_COUNT];
    bool samplerKnown = false;
    GLuint texture = kUnknown;
    GLuint program = kUnknown;
    GLuint vertexArray = kUnknown;
};

inline void SetColourMask(AppliedState& applied, DWORD mask) {
    if (applied.colourMask == mask) return;
    glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
    applied.colourMask = mask;
}

inline void SetDepthMask(AppliedState& applied, bool on) {
    if (applied.depthMask == static_cast<int>(on)) return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    applied.depthMask = on;
}

// The depth test and writes, culling, blending and the colour mask from the render states `rs`
// (`depthSurface`: a depth surface is bound); each GL call only when its value differs.
inline void ApplyDepthCullBlend(AppliedState& applied, const DWORD* rs, bool depthSurface) {
    const int depthTest = depthSurface && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    if (applied.depthTest != depthTest) {
        depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        applied.depthTest = depthTest;
    }
    const GLenum depthFunc = CompareFunc(rs[D3DRS_ZFUNC]);
    if (applied.depthFunc != depthFunc) {
        glDepthFunc(depthFunc);
        applied.depthFunc = depthFunc;
    }
    SetDepthMask(applied, rs[D3DRS_ZWRITEENABLE] != FALSE);

    const int cull = rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW;
    if (applied.cull != cull) {
        cull ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        applied.cull = cull;
    }
    // D3DCULL_CCW drops counter-clockwise triangles, the back faces; D3DCULL_CW the front ones.
    const GLenum cullFace = rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK;
    if (cull && applied.cullFace != cullFace) {
        glCullFace(cullFace);
        applied.cullFace = cullFace;
    }

    const int blend = rs[D3DRS_ALPHABLENDENABLE] != FALSE;
    if (applied.blend != blend) {
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        applied.blend = blend;
    }
    if (blend) {
        const GLenum source = BlendFactor(rs[D3DRS_SRCBLEND]), dest = BlendFactor(rs[D3DRS_DESTBLEND]);
        if (applied.blendSource != source || applied.blendDest != dest) {
            glBlendFunc(source, dest);
            applied.blendSource = source;
            applied.blendDest = dest;
        }
        const GLenum op = BlendOp(rs[D3DRS_BLENDOP]);
        if (applied.blendOp != op) {
            glBlendEquation(op);
            applied.blendOp = op;
        }
        if (applied.blendFactor != rs[D3DRS_BLENDFACTOR]) {
            float factor[4];
            ColourToFloats(rs[D3DRS_BLENDFACTOR], factor);
            glBlendColor(factor[0], factor[1], factor[2], factor[3]);
            applied.blendFactor = rs[D3DRS_BLENDFACTOR];
        }
    }
    SetColourMask(applied, rs[D3DRS_COLORWRITEENABLE] & 0xF);
}
