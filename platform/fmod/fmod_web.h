// What the browser's music player adds to fmod.h (browser build only, fmod_web.cpp): the clock the
// frame loop follows, and the calls the page makes to hand in a module.
//
// The page's JavaScript reaches the player through Module.tundraMusic (web/music_library.js):
//   offerModule(bytes, name) -> "" when the bytes are a module the player can play, else the reason
//                               (one line); the module is then what FMUSIC_LoadSong("tundra.xm") opens
//   fetchModule(url)         -> a promise of the same, for a module next to the page (absent: a reason)
//   unlock()                 -> call inside the start button's click: browsers start sound only then
//   level()                  -> the loudness (RMS) of the last few milliseconds played, 0 in silence
#pragma once

struct FMUSIC_MODULE;

// Seconds of song that the listener hears now, counted as MusicSeek and MusicOptions::startSeconds
// count: exact at the audio output's clock, interpolated between its updates, holding still while
// paused or while the sound has not started yet. Negative when `mod` plays nothing (null, muted,
// not playing, or the browser gave no sound): the caller then keeps its own time.
double MusicPosition(FMUSIC_MODULE* mod);

extern "C" {
// The bytes of a module named `name` (the visitor's file name, or "tundra.xm"): kept in the
// browser's memory file system and checked by loading them as FMUSIC_LoadSong will. Returns "" or
// the reason they cannot play. The returned text lives until the next call.
const char* TundraMusicOfferModule(const unsigned char* bytes, int size, const char* name);
// The feeder of the audio output: fills `frames` stereo frames of the playing song, interleaved.
// Called by web/music_library.js; silence when nothing plays.
void TundraMusicRender(float* interleavedStereo, int frames);
}
