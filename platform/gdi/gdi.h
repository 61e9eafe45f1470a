// The few Windows GDI calls the glyph builder needs: a memory device context and a font chosen
// by a LOGFONTA record. Here a font is a FreeType face: a face built into the program where it
// carries one for the face name (builtin_faces.h), else the one fontconfig resolves from the name;
// a device context is a small handle that holds the selected font.
#pragma once

#include "platform/d3d/d3d9.h"

using LONG = int32_t;
struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HFONT = HGDIOBJ;

constexpr int LF_FACESIZE = 32;

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

HDC CreateCompatibleDC(HDC dc);  // null: compatible with the screen
HFONT CreateFontIndirectA(const LOGFONTA* font);  // null on failure (D3DGetLastErrorText says why)
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);

// The glyph index of each of the c characters (Windows-1252) in the selected font; with
// GGI_MARK_NONEXISTING_GLYPHS a character the font lacks gets 0xFFFF, else it gets the font's
// missing-glyph index 0. Returns c, or GDI_ERROR without a font or output.
constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 0x0001;
constexpr DWORD GDI_ERROR = 0xFFFFFFFF;
DWORD GetGlyphIndicesA(HDC dc, LPCSTR text, int c, WORD* indices, DWORD flags);

// ---- Layer set-up, not GDI: chosen by the program before it creates a font ----
// Every font created afterwards comes from this face, whatever face its record names: a font file
// (a path with a '/' or an existing file) or the family name of an installed face. Null or empty
// (the default) restores the usual choice.
void GdiSetFontOverride(const char* fileOrFamily);
