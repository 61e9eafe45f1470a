// The browser's music player built for Node.js (music_check.mjs drives it): the calls the show
// makes, and the offline renderer, as the page has them. Linked with platform/fmod/music.cpp,
// song.cpp, fmod_web.cpp, web/music_library.js and the browser's libopenmpt.
#include "platform/fmod/fmod.h"
#include "platform/fmod/fmod_web.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <vector>

namespace {
FMUSIC_MODULE* g_mod = nullptr;  // CheckPlay to CheckFree
}

extern "C" {

// Plays the module already offered to the page (TundraMusicOfferModule) from `startSeconds`, as
// the show starts its music. Returns "" or the reason.
EMSCRIPTEN_KEEPALIVE const char* CheckPlay(double startSeconds)
{
    MusicOptions options = MusicGetOptions();
    options.startSeconds = startSeconds;
    MusicSetOptions(options);
    if (!FSOUND_Init(44100, 64, 0)) return MusicLastError();
    g_mod = FMUSIC_LoadSong("tundra.xm");
    if (!g_mod) return MusicLastError();
    if (!FMUSIC_PlaySong(g_mod)) return MusicLastError();
    return "";
}

EMSCRIPTEN_KEEPALIVE void CheckSeek(double seconds) { MusicSeek(g_mod, seconds); }
EMSCRIPTEN_KEEPALIVE void CheckPause(int paused) { FMUSIC_SetPaused(g_mod, static_cast<signed char>(paused)); }
EMSCRIPTEN_KEEPALIVE double CheckPosition() { return MusicPosition(g_mod); }

EMSCRIPTEN_KEEPALIVE void CheckFree()
{
    FMUSIC_FreeSong(g_mod);
    g_mod = nullptr;
    FSOUND_Close();
}

// The offline render of the offered module at `rate` from `startSeconds`, `frames` stereo frames
// read 4096 at a time, as the video capture reads it; null when it cannot open (MusicLastError).
EMSCRIPTEN_KEEPALIVE const float* CheckOffline(int rate, double startSeconds, int frames)
{
    static std::vector<float> samples;
    MusicRenderer* renderer = MusicOpenOffline(nullptr, rate, startSeconds, nullptr);
    if (!renderer) return nullptr;
    samples.assign(static_cast<size_t>(frames) * 2, 0.0f);
    for (size_t at = 0; at < samples.size(); at += 2 * 4096)
        MusicRead(renderer, &samples[at], std::min<size_t>(4096, (samples.size() - at) / 2));
    MusicCloseOffline(renderer);
    return samples.data();
}

}  // extern "C"
