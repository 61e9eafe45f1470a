// Small XM modules written by the music tests: a square-wave tone on a known timeline.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// One cell of a pattern: note 1..96 (49 is C-4), 97 is key off; instrument 1.
struct Cell {
    int row, channel, note;
};

// An XM 1.04 module: two channels, linear frequencies, speed 6 at 125 BPM (0.12 s a row),
// patterns of 16 rows (1.92 s), one instrument whose one sample is a 32-byte square wave looped
// forward (C-4 plays it at 8363 Hz: a 261.3 Hz tone), panned left.
inline std::vector<uint8_t> MakeXm(const std::vector<std::vector<Cell>>& patterns, const std::vector<int>& order,
                                   int restart)
{
    std::vector<uint8_t> f;
    auto u8 = [&](int v) { f.push_back(uint8_t(v)); };
    auto u16 = [&](int v) { u8(v & 255), u8(v >> 8 & 255); };
    auto u32 = [&](uint32_t v) { u16(int(v & 0xffff)), u16(int(v >> 16)); };
    auto text = [&](const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) u8(i < std::strlen(s) ? s[i] : 0);
    };
    text("Extended Module: ", 17), text("music test", 20), u8(0x1a), text("hand made", 20), u16(0x0104);
    u32(276), u16(int(order.size())), u16(restart), u16(2), u16(int(patterns.size())), u16(1);
    u16(1), u16(6), u16(125);
    for (int i = 0; i < 256; ++i) u8(i < int(order.size()) ? order[size_t(i)] : 0);
    for (const auto& cells : patterns) {
        std::vector<uint8_t> packed;
        for (int row = 0; row < 16; ++row)
            for (int channel = 0; channel < 2; ++channel) {
                int note = 0;
                for (const Cell& c : cells)
                    if (c.row == row && c.channel == channel) note = c.note;
                if (note == 0) packed.push_back(0x80);
                else if (note == 97) packed.insert(packed.end(), {0x81, 97});
                else packed.insert(packed.end(), {0x83, uint8_t(note), 1});
            }
        u32(9), u8(0), u16(16), u16(int(packed.size()));
        f.insert(f.end(), packed.begin(), packed.end());
    }
    const size_t instrument = f.size();
    u32(263), text("square", 22), u8(0), u16(1), u32(40);
    while (f.size() < instrument + 263) u8(0);  // all notes to sample 0, no envelopes, no vibrato
    const int length = 32;
    u32(length), u32(0), u32(length), u8(64), u8(0), u8(1), u8(0x30), u8(0), u8(0), text("", 22);
    int previous = 0;
    for (int i = 0; i < length; ++i) {
        const int value = i < length / 2 ? 64 : -64;
        u8(value - previous);  // delta-coded
        previous = value;
    }
    return f;
}

// Order 0 plays C-4 for 8 rows, order 1 plays C-5 to its end; the song repeats from order 1.
// One pass lasts 3.84 s and ends sounding; from then on C-5 is struck again every 1.92 s.
inline std::vector<uint8_t> TwoPartSong()
{
    return MakeXm({{{0, 0, 49}, {8, 0, 97}}, {{0, 0, 61}}}, {0, 1}, 1);
}
