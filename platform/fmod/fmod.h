// The calls of FMOD 3's FSOUND/FMUSIC interface that the show makes, played by libopenmpt through
// an SDL2 audio device (float stereo at the rate FSOUND_Init asks for), plus the layer's own
// extensions below. Results follow FMOD 3: TRUE (1) or FALSE (0); a failure leaves its reason in
// MusicLastError() and prints nothing. One song plays at a time; a song repeats from its restart
// position when it ends. Times are seconds of song, counted as if it played on through its repeats.
// Not here: samples, streams, channels, 3D sound, effects, CD audio, the rest of FMOD.
#pragma once

#include <cstddef>
#include <string>

struct FMUSIC_MODULE;

signed char FSOUND_Init(int mixrate, int maxsoftwarechannels, unsigned int flags);
void FSOUND_Close();  // stops the song and closes the device
FMUSIC_MODULE* FMUSIC_LoadSong(const char* name);
signed char FMUSIC_PlaySong(FMUSIC_MODULE* mod);
signed char FMUSIC_FreeSong(FMUSIC_MODULE* mod);
signed char FMUSIC_SetPaused(FMUSIC_MODULE* mod, signed char pause);

// ---- Extensions of this layer (not in FMOD) ----

struct MusicOptions {
    const char* path = nullptr;  // replaces the name FMUSIC_LoadSong is given (copied)
    bool mute = false;           // Init, LoadSong and PlaySong succeed and do nothing; LoadSong
                                 // returns a handle that plays nothing and reads no file
    double startSeconds = 0;     // where PlaySong starts
    // A module held in memory, played by LoadSong and MusicOpenOffline(nullptr, ...) in place of
    // any file, and called `path` in messages. Not copied: the bytes outlive every song.
    const unsigned char* moduleBytes = nullptr;
    size_t moduleSize = 0;
};
void MusicSetOptions(const MusicOptions& options);
const MusicOptions& MusicGetOptions();

// Why the most recent failed call failed, in the user's words, e.g.
// "cannot open music module 'tundra.xm': No such file or directory"; "" before any failure.
const char* MusicLastError();

// Jumps the song, playing or not, to `seconds`. Nothing for a muted or null handle.
void MusicSeek(FMUSIC_MODULE* mod, double seconds);

// Where the playing song is now, in seconds of song: the start of the latest block the audio
// device took, moved on by the time since it took it, never past that block's end (so between
// two callbacks the position runs smoothly, and stands still when the device stalls or the song
// is paused). False, leaving *seconds alone, for a null or muted handle or a song that is not
// the one playing: the caller then keeps time by its own clock. Cheap (no lock); called from
// the thread that plays the song.
bool MusicPosition(FMUSIC_MODULE* mod, double* seconds);

// Offline rendering without a device, as the live player renders, bit for bit the same on every
// run. `path` null means the module FMUSIC_LoadSong would open (the options' bytes when set). The
// first frame read is the song at `startSeconds`. Null on failure, with the reason in *error (if
// given) and MusicLastError().
struct MusicRenderer;
MusicRenderer* MusicOpenOffline(const char* path, int rate, double startSeconds, std::string* error);
// Fills all `frames` stereo frames (left, right) and returns `frames`: the song repeats forever.
size_t MusicRead(MusicRenderer* renderer, float* interleavedStereo, size_t frames);
void MusicCloseOffline(MusicRenderer* renderer);
