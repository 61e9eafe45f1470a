// What the scenes share: the palette and the texts.
// Texts are arrays of one-character Windows-1252 strings; a space or null cell draws nothing but
// keeps its place in the line.
#include "scenes/scene_data.h"

#include <cstddef>


// Red, green, blue step once around the colour wheel; alpha starts at 0.
const float kPalette[12][4] = {
    {0.35f, 0.21f, 0.21f, 0.0f}, {0.35f, 0.28f, 0.21f, 0.0f}, {0.35f, 0.35f, 0.21f, 0.0f},
    {0.28f, 0.35f, 0.21f, 0.0f}, {0.21f, 0.35f, 0.21f, 0.0f}, {0.21f, 0.35f, 0.28f, 0.0f},
    {0.21f, 0.35f, 0.35f, 0.0f}, {0.21f, 0.28f, 0.35f, 0.0f}, {0.21f, 0.21f, 0.35f, 0.0f},
    {0.28f, 0.21f, 0.35f, 0.0f}, {0.35f, 0.21f, 0.35f, 0.0f}, {0.35f, 0.21f, 0.28f, 0.0f},
};

// "Hello all! Polaris brings you some fresh fun at Frostbyte 07"
const char* const g_ringText[60] = {
    "H", "e", "l", "l", "o", " ", "a", "l", "l", "!", " ", "P", "o", "l", "a", "r", "i", "s", " ", "b",
    "r", "i", "n", "g", "s", " ", "y", "o", "u", " ", "s", "o", "m", "e", " ", "f", "r", "e", "s", "h",
    " ", "f", "u", "n", " ", "a", "t", " ", "F", "r", "o", "s", "t", "b", "y", "t", "e", " ", "0", "7",
};

// "Code: Nils Frostberg and Arianna Valeria :)   Music: Kai Snowden our newest Polaris member :)", six spaces, then the null cell.
const char* const g_spiralText[100] = {
    "C", "o", "d", "e", ":", " ", "N", "i", "l", "s", " ", "F", "r", "o", "s", "t", "b", "e", "r", "g",
    " ", "a", "n", "d", " ", "A", "r", "i", "a", "n", "n", "a", " ", "V", "a", "l", "e", "r", "i", "a",
    " ", ":", ")", " ", " ", " ", "M", "u", "s", "i", "c", ":", " ", "K", "a", "i", " ", "S", "n", "o",
    "w", "d", "e", "n", " ", "o", "u", "r", " ", "n", "e", "w", "e", "s", "t", " ", "P", "o", "l", "a",
    "r", "i", "s", " ", "m", "e", "m", "b", "e", "r", " ", ":", ")", " ", " ", " ", " ", " ", " ", nullptr,
};

const char* const g_greetHeading[11] = {"\xB0", "G", "R", "E", "E", "T", "I", "N", "G", "S", "\xB0"};

const char* const g_greetRows[14][11] = {
    {" ", " ", "A", "u", "r", "o", "r", "a", " ", " ", " "},  // Aurora
    {" ", " ", "G", "l", "a", "c", "i", "e", "r", " ", " "},  // Glacier
    {" ", " ", "N", "o", "r", "d", "l", "y", "s", " ", " "},  // Nordlys
    {" ", "F", "r", "o", "s", "t", "w", "o", "r", "k", " "},  // Frostwork
    {" ", "I", "c", "e", " ", "C", "o", "l", "d", " ", " "},  // Ice Cold
    {"B", "y", "t", "e", " ", "W", "o", "l", "v", "e", "s"},  // Byte Wolves
    {"P", "e", "r", "m", "a", "f", "r", "o", "s", "t", " "},  // Permafrost
    {" ", "S", "n", "o", "w", "b", "l", "i", "n", "d", " "},  // Snowblind
    {" ", " ", "B", "o", "r", "e", "a", "l", " ", " ", " "},  // Boreal
    {"P", "i", "x", "e", "l", " ", "M", "o", "o", "s", "e"},  // Pixel Moose
    {"N", "o", " ", "W", "a", "y", " ", "O", "u", "t", " "},  // No Way Out
    {" ", " ", " ", "Y", "e", "t", "i", "!", " ", " ", " "},  // Yeti!
    {" ", " ", " ", "T", "a", "i", "g", "a", " ", " ", " "},  // Taiga
    {" ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " "},  // nobody: the closing blank row
};
