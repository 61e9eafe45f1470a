// FSOUND/FMUSIC's playing in the browser (the rest is music.cpp, as natively). The page's thread
// renders the playing song with libopenmpt in chunks, through the same SeekSong and ReadSong as
// the native player, and an AudioWorklet of ours (web/music_library.js) plays them at the
// FSOUND_Init rate; the browser converts to the output's rate. The worklet asks for the next chunk
// itself (TundraMusicRender), so the sound goes on while the page draws nothing. Everything runs
// on the page's one thread: nothing locks.
//
// Why chunks and not the whole show rendered up front into one AudioBuffer: libopenmpt renders
// about 2.2 times slower in WebAssembly than natively, so the whole show would cost about a second
// before the first sound, and its PCM (182 s of float stereo) holds 64 MB; a chunk of 8192 frames
// renders in a few milliseconds and the worklet keeps one second ahead (350 kB). Seeks and the
// clock are as exact: the worklet reports the output frame at which each run of the song starts.
#include "platform/fmod/fmod.h"
#include "platform/fmod/fmod_web.h"
#include "platform/fmod/music_player.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// web/music_library.js
extern "C" {
// Opens the audio output at `rate`: 1, or 0 with the reason in `why`.
int tundra_audio_open(int rate, char* why, int whySize);
void tundra_audio_close();
// From now on the output plays the song from frame `songFrame` on, asking for it in chunks: what
// it had queued is dropped. Keeps the pause as it is.
void tundra_audio_start(double songFrame);
// The output plays nothing more until the next start.
void tundra_audio_stop();
void tundra_audio_pause(int paused);
// Seconds of song heard now; negative when the output has no clock.
double tundra_audio_position();
}

namespace {

// Written by FSOUND_Init; read by FMUSIC_PlaySong.
std::string g_deviceError = "no audio device: FSOUND_Init was not called";
// Written by FSOUND_Init and FSOUND_Close; read everywhere.
bool g_audioOpen = false;
int g_mixRate = 44100;
// The song the output plays; written by PlaySong, FreeSong and FSOUND_Close.
FMUSIC_MODULE* g_playingSong = nullptr;
// Written by TundraMusicOfferModule: its answer.
std::string g_offerAnswer;

double SongFrame(double seconds)
{
    return static_cast<double>(std::llround(std::max(0.0, seconds) * g_mixRate));
}

}  // namespace

signed char FSOUND_Init(int mixrate, int /*maxsoftwarechannels*/, unsigned int /*flags*/)
{
    if (MusicGetOptions().mute) return 1;
    if (mixrate < 8000 || mixrate > 192000)
        return MusicFail("cannot mix music at " + std::to_string(mixrate) + " Hz: the rate must lie in 8000 to 192000");
    FSOUND_Close();
    g_mixRate = mixrate;
    char why[256] = "";
    if (!tundra_audio_open(mixrate, why, sizeof why)) {
        g_deviceError = std::string("no audio device: ") + why;
        return MusicFail(g_deviceError);
    }
    g_audioOpen = true;
    return 1;
}

void FSOUND_Close()
{
    if (!g_audioOpen) return;
    tundra_audio_close();
    g_audioOpen = false;
    g_playingSong = nullptr;
}

signed char FMUSIC_PlaySong(FMUSIC_MODULE* mod)
{
    if (!mod) return MusicFail("cannot play music: no module was loaded");
    if (!mod->song) return 1;
    if (!g_audioOpen) return MusicFail(g_deviceError);
    const double start = MusicGetOptions().startSeconds;
    try {
        SeekSong(*mod->song, g_mixRate, start);
    } catch (...) {
        return MusicFail("cannot play music: libopenmpt failed to seek");
    }
    mod->paused = false;
    g_playingSong = mod;
    tundra_audio_pause(0);
    tundra_audio_start(SongFrame(start));
    return 1;
}

signed char FMUSIC_FreeSong(FMUSIC_MODULE* mod)
{
    if (!mod) return 0;
    if (g_playingSong == mod) {
        tundra_audio_stop();
        g_playingSong = nullptr;
    }
    delete mod;
    return 1;
}

signed char FMUSIC_SetPaused(FMUSIC_MODULE* mod, signed char pause)
{
    if (!mod) return 0;
    mod->paused = pause != 0;
    if (mod == g_playingSong) tundra_audio_pause(mod->paused ? 1 : 0);
    return 1;
}

void MusicSeek(FMUSIC_MODULE* mod, double seconds)
{
    if (!mod || !mod->song) return;
    try {
        SeekSong(*mod->song, g_mixRate, seconds);
    } catch (...) {
        // libopenmpt leaves the song somewhere valid; playback goes on from there.
    }
    if (mod == g_playingSong) tundra_audio_start(SongFrame(seconds));
}

double MusicPosition(FMUSIC_MODULE* mod)
{
    if (!mod || !mod->song || mod != g_playingSong) return -1;
    return tundra_audio_position();
}

extern "C" EMSCRIPTEN_KEEPALIVE void TundraMusicRender(float* interleavedStereo, int frames)
{
    if (frames <= 0) return;
    const size_t n = static_cast<size_t>(frames);
    FMUSIC_MODULE* mod = g_playingSong;
    if (!mod || !mod->song) {
        std::fill(interleavedStereo, interleavedStereo + 2 * n, 0.0f);
        return;
    }
    try {
        ReadSong(*mod->song, g_mixRate, interleavedStereo, n);
    } catch (...) {
        std::fill(interleavedStereo, interleavedStereo + 2 * n, 0.0f);
    }
}

// The module lives in the folder /music of the browser's memory file system, under the visitor's
// file name (so that messages name it), and the player's working folder is that folder: the name
// FMUSIC_LoadSong is given finds tundra.xm there, and another name replaces it as the options'
// path does natively. A module offered is tried first in a folder of its own; only one that
// opens takes the place of the one before (tundra.xm from beside the page, or one offered).
extern "C" EMSCRIPTEN_KEEPALIVE const char* TundraMusicOfferModule(const unsigned char* bytes, int size, const char* name)
{
    std::string file = name ? name : "";
    file = file.substr(file.find_last_of("/\\") == std::string::npos ? 0 : file.find_last_of("/\\") + 1);
    if (file.empty() || file == "." || file == "..") file = "tundra.xm";
    mkdir("/music", 0755);
    mkdir("/music/offered", 0755);
    if (chdir("/music/offered") != 0) return (g_offerAnswer = "cannot keep the module: no folder /music").c_str();
    FILE* out = std::fopen(file.c_str(), "wb");
    const bool written = out && (size <= 0 || std::fwrite(bytes, 1, static_cast<size_t>(size), out) == static_cast<size_t>(size));
    if (out) std::fclose(out);
    std::string error;
    if (!written) error = "cannot keep the module '" + file + "' in the page's memory";
    else OpenSong(file.c_str(), &error);
    if (!error.empty()) unlink(file.c_str());
    if (chdir("/music") != 0) error = "cannot keep the module: no folder /music";
    if (!error.empty()) return (g_offerAnswer = error).c_str();
    // One module at a time: the one before goes.
    const char* previous = MusicGetOptions().path;
    if (previous && !std::strchr(previous, '/')) unlink(previous);
    unlink("tundra.xm");
    rename(("offered/" + file).c_str(), file.c_str());
    MusicOptions options = MusicGetOptions();
    MusicSetOptions(MusicOptions{file.c_str(), options.mute, options.startSeconds});
    g_offerAnswer.clear();
    return g_offerAnswer.c_str();
}
