// The faces built into the program: font files embedded at build time, so that the letters are the
// same on every machine and in the browser build, and no font is looked up at run time. Plain
// data over no library: whatever reads outlines (FreeType here) takes the bytes from memory.
#pragma once

#include <cstddef>

struct BuiltinFace {
    const char* face;           // the face name it answers to, compared without case
    const char* name;           // what it is, in words: "Gelasio Regular"
    const char* file;           // the file it was embedded from (platform/gdi/fonts/)
    const unsigned char* data;  // the whole TrueType file
    size_t size;
};

// The built-in face that stands for a face name, or null when the name has none.
const BuiltinFace* FindBuiltinFace(const char* face);
