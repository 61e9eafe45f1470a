// A module file loaded into libopenmpt with the settings that every player of this layer uses:
// repeat forever from the restart position, no fade at the end, exact seeking, no dithering.
// Times are seconds of song, counted on through the repeats; rates are frames per second of
// interleaved float stereo. No locking: the caller keeps one thread at a time on a Song.
#pragma once

#include <libopenmpt/libopenmpt.hpp>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

struct Song {
    std::ostream silentLog{nullptr};  // libopenmpt's messages go nowhere; outlives `module`
    std::unique_ptr<openmpt::module> module;
    double duration = 0;   // one pass, from the start to the end of the order list
    double loopStart = 0;  // where in the first pass playback goes on after the end
};

// Null on failure, with the reason in the user's words in *error. Reads regular files only, up to
// 64 MB (no module comes near it), opening without blocking: a pipe, a device or a folder is refused.
std::unique_ptr<Song> OpenSong(const char* path, std::string* error);
// The same for a module held in memory (copied), called `name` in messages.
std::unique_ptr<Song> OpenSongInMemory(const unsigned char* bytes, size_t size, const char* name, std::string* error);
// The next frame read is the song at `seconds` (negative means 0).
void SeekSong(Song& song, int rate, double seconds);
// Fills all `frames`; silence where the module has nothing more to play.
void ReadSong(Song& song, int rate, float* interleavedStereo, size_t frames);
