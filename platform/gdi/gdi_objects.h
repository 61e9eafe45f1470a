// What the layer's GDI handles hold, shared by gdi.cpp and the text-mesh builder: a font is an
// open FreeType face (with its own library instance) and the record it was created from; a device
// context only remembers the selected font. Not for use above platform/.
#pragma once

#include "platform/gdi/gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

struct HGDIOBJ__ {
    LOGFONTA logFont{};
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string file;  // the font file, or the built-in face in words
    std::vector<FT_Byte> bytes;  // a font file's contents, which the face reads from
    std::vector<FT_ULong> lacking;  // characters asked of the face that it has no glyph for, in order
};

struct HDC__ {
    HGDIOBJ font = nullptr;  // the selected font, or null
};

// The Unicode code point of a Windows-1252 byte.
FT_ULong Cp1252ToUnicode(unsigned char byte);
