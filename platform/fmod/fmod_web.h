// What the browser's music player adds to fmod.h (browser build only, fmod_web.cpp): the clock the
// frame loop follows, and the calls the page makes to hand in a module.
//
// The page's JavaScript reaches the player through Module.tundraMusic (web/music_library.js):
//   offerModule(bytes, name) -> "" when the bytes are a module the player can play, else the reason
//                               (one line); the module is then what FMUSIC_LoadSong opens
//   offerFile(file)          -> a promise of the same for a File the visitor dropped or picked
//                               (too big a file is refused before it is read)
//   fetchModule(url)         -> a promise of the same for a module beside the page (default
//                               "tundra.xm"; absent, the reason says so)
//   unlock()                 -> call first thing in the start button's click: browsers let sound
//                               start only then. Makes the audio context and loads the worklet;
//                               "" or why the browser gives no sound
//   level()                  -> the loudness (RMS) of the last 1024 frames played, 0 in silence
//   position()               -> MusicPosition of the playing song
//   failure()                -> why a playing song is not heard (the worklet did not load, the
//                               browser kept the sound off), or ""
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
