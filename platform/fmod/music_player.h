// What the players of this layer share beyond fmod.h (music.cpp): the song handle, the failure
// record and the module name. Each device (fmod.cpp natively, fmod_web.cpp in the browser) brings
// FSOUND_Init, FSOUND_Close, FMUSIC_PlaySong, FMUSIC_FreeSong, FMUSIC_SetPaused and MusicSeek.
#pragma once

#include "platform/fmod/song.h"

#include <cstdint>
#include <memory>
#include <string>

struct FMUSIC_MODULE {
    std::unique_ptr<Song> song;  // null for the do-nothing handle of a muted run
    bool paused = false;
    int64_t position = 0;  // frames of song before the next block the device mixes
};

// Records `message` for MusicLastError and returns FALSE.
signed char MusicFail(std::string message);
// The file FMUSIC_LoadSong opens for `name`: the options' path when one is set.
const char* MusicModulePath(const char* name);
