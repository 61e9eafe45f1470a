// The few Windows GDI calls the glyph builder needs: a memory device context and a font chosen
// by a LOGFONTA record. Here a font is a FreeType face that fontconfig resolves from the face
// name; a device context is a small handle that holds the selected font.
#pragma once

#include "platform/base/types.h"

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
