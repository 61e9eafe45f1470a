// Trace formatting (trace_line.h).
#include "platform/d3d/trace_line.h"

namespace {

// Indexed by the D3DBLEND value itself, so D3DBLEND_ZERO sits at 1 and slot 0 stays null.
const char* BlendName(DWORD v) {
    static const char* const names[] = {
        nullptr, "D3DBLEND_ZERO", "D3DBLEND_ONE", "D3DBLEND_SRCCOLOR", "D3DBLEND_INVSRCCOLOR",
        "D3DBLEND_SRCALPHA", "D3DBLEND_INVSRCALPHA", "D3DBLEND_DESTALPHA", "D3DBLEND_INVDESTALPHA",
        "D3DBLEND_DESTCOLOR", "D3DBLEND_INVDESTCOLOR", "D3DBLEND_SRCALPHASAT", "D3DBLEND_BOTHSRCALPHA",
        "D3DBLEND_BOTHINVSRCALPHA", "D3DBLEND_BLENDFACTOR", "D3DBLEND_INVBLENDFACTOR"};
    // The table has 16 entries, so 0 and any value from 16 up give null, and the caller prints the
    // number instead.
    return v < sizeof names / sizeof names[0] ? names[v] : nullptr;
}

}  // namespace

// Only the render states listed below have a name; any other gives null.
const char* RenderStateName(DWORD s) {
    switch (s) {
    case D3DRS_ZENABLE: return "D3DRS_ZENABLE";
    case D3DRS_FILLMODE: return "D3DRS_FILLMODE";
    case D3DRS_SHADEMODE: return "D3DRS_SHADEMODE";
    case D3DRS_ZWRITEENABLE: return "D3DRS_ZWRITEENABLE";
    case D3DRS_ALPHATESTENABLE: return "D3DRS_ALPHATESTENABLE";
    case D3DRS_SRCBLEND: return "D3DRS_SRCBLEND";
    case D3DRS_DESTBLEND: return "D3DRS_DESTBLEND";
    case D3DRS_CULLMODE: return "D3DRS_CULLMODE";
    case D3DRS_ZFUNC: return "D3DRS_ZFUNC";
    case D3DRS_ALPHABLENDENABLE: return "D3DRS_ALPHABLENDENABLE";
    case D3DRS_STENCILENABLE: return "D3DRS_STENCILENABLE";
    case D3DRS_COLORWRITEENABLE: return "D3DRS_COLORWRITEENABLE";
    case D3DRS_BLENDOP: return "D3DRS_BLENDOP";
    case D3DRS_BLENDFACTOR: return "D3DRS_BLENDFACTOR";
    default: return nullptr;
    }
}

// Writes the value as a name where one is known, in hex for the colour and the mask, and otherwise
// as a decimal number: D3DRS_CULLMODE 3 becomes D3DCULL_CCW, while 7 stays 7.
void RenderStateValue(TraceLine& line, DWORD state, DWORD v) {
    const char* name = nullptr;
    switch (state) {
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: name = BlendName(v); break;
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHABLENDENABLE:
    // Only 0 and 1 are named; a value such as 2 falls through to the number.
    case D3DRS_STENCILENABLE: name = v == 0 ? "FALSE" : v == 1 ? "TRUE" : nullptr; break;
    case D3DRS_CULLMODE: name = v == 1 ? "D3DCULL_NONE" : v == 2 ? "D3DCULL_CW" : v == 3 ? "D3DCULL_CCW" : nullptr; break;
    case D3DRS_BLENDFACTOR:
    // A blend factor is a colour and the write-enable value a bit mask, so both are shown in hex
    // and skip the name step.
    case D3DRS_COLORWRITEENABLE: line.Hex(v); return;
    default: break;
    }
    if (name) line.Word(name); else line.Uint(v);
}

// Indexed by the D3DSAMP value, so D3DSAMP_ADDRESSU sits at 1 and slot 0 stays null.
const char* SamplerStateName(DWORD s) {
    static const char* const names[] = {nullptr, "D3DSAMP_ADDRESSU", "D3DSAMP_ADDRESSV", "D3DSAMP_ADDRESSW",
                                        "D3DSAMP_BORDERCOLOR", "D3DSAMP_MAGFILTER", "D3DSAMP_MINFILTER",
                                        "D3DSAMP_MIPFILTER"};
    return s < sizeof names / sizeof names[0] ? names[s] : nullptr;
}

void SamplerStateValue(TraceLine& line, DWORD s, DWORD v) {
    static const char* const address[] = {nullptr, "D3DTADDRESS_WRAP", "D3DTADDRESS_MIRROR", "D3DTADDRESS_CLAMP",
                                          "D3DTADDRESS_BORDER"};
    static const char* const filter[] = {"D3DTEXF_NONE", "D3DTEXF_POINT", "D3DTEXF_LINEAR"};
    const char* name = nullptr;
    // Address modes 1 to 4 and filters 0 to 2 index their tables directly; any other value leaves
    // name null.
    if (s >= D3DSAMP_ADDRESSU && s <= D3DSAMP_ADDRESSW && v >= 1 && v <= 4) name = address[v];
    if (s >= D3DSAMP_MAGFILTER && s <= D3DSAMP_MIPFILTER && v <= 2) name = filter[v];
    // The border colour is printed in hex whatever the lookups above found.
    if (s == D3DSAMP_BORDERCOLOR) { line.Hex(v); return; }
    if (name) line.Word(name); else line.Uint(v);
}

// Joins the names of the known bits with '|' in table order, for example
// D3DFVF_XYZ|D3DFVF_NORMAL|D3DFVF_TEX1.
std::string FvfName(DWORD fvf) {
    static const struct { DWORD bit; const char* name; } bits[] = {
        {D3DFVF_XYZ, "D3DFVF_XYZ"}, {D3DFVF_XYZRHW, "D3DFVF_XYZRHW"}, {D3DFVF_NORMAL, "D3DFVF_NORMAL"},
        {D3DFVF_TEX1, "D3DFVF_TEX1"}};
    std::string s;
    DWORD rest = fvf;
    for (const auto& b : bits)
        if (fvf & b.bit) { if (!s.empty()) s += '|'; s += b.name; rest &= ~b.bit; }
    // Bits with no name are appended in hex, and a zero format gives "0x0" so that the result is
    // never empty.
    if (rest || s.empty()) { char x[16]; std::snprintf(x, sizeof x, "0x%X", rest); if (!s.empty()) s += '|'; s += x; }
    return s;
}

std::string ClearFlagsName(DWORD flags) {
    // Otherwise the names follow the order target, z-buffer, stencil, joined with '|'.
    if (flags == 0) return "0";
    std::string s;
    if (flags & D3DCLEAR_TARGET) s += "D3DCLEAR_TARGET";
    if (flags & D3DCLEAR_ZBUFFER) s += s.empty() ? "D3DCLEAR_ZBUFFER" : "|D3DCLEAR_ZBUFFER";
    if (flags & D3DCLEAR_STENCIL) s += s.empty() ? "D3DCLEAR_STENCIL" : "|D3DCLEAR_STENCIL";
    return s;
}
