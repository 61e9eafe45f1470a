// FSOUND/FMUSIC's playing over an SDL2 audio device (the rest is music.cpp): the device's callback
// reads the playing song from libopenmpt, float stereo at the FSOUND_Init rate (SDL converts if the
// hardware wants another).
// Every change to what the callback reads is made under SDL's device lock; nothing else locks.
// While the device opens, standard error is silenced: sound back ends (ALSA above all) print
// pages of notes on a machine without sound, and the one line about it belongs to the caller.
#include "platform/fmod/fmod.h"

#include "platform/fmod/music_player.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Why FSOUND_Init opened no device; written by FSOUND_Init, read by FMUSIC_PlaySong.
std::string g_deviceError = "no audio device: FSOUND_Init was not called";
// Written by FSOUND_Init and FSOUND_Close; read everywhere, the callback included.
SDL_AudioDeviceID g_audioDevice = 0;
int g_mixRate = 44100;
// The song the callback plays: written under the device lock, read by the callback.
FMUSIC_MODULE* g_playingSong = nullptr;

// The latest block the device took, for MusicPosition: written by the callback, or by the main
// thread under the device lock; read by anyone through the sequence count (odd while writing).
std::atomic<uint32_t> g_blockSequence{0};
std::atomic<int64_t> g_blockStart{0};   // frames of song before the block
std::atomic<int64_t> g_blockFrames{0};  // frames the block holds (0: the song stands still)
std::atomic<int64_t> g_blockTime{0};    // steady_clock nanoseconds when the device took it

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void PublishBlock(int64_t start, int64_t frames)
{
    const uint32_t sequence = g_blockSequence.load(std::memory_order_relaxed);
    g_blockSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    g_blockStart.store(start, std::memory_order_relaxed);
    g_blockFrames.store(frames, std::memory_order_relaxed);
    g_blockTime.store(NowNs(), std::memory_order_relaxed);
    g_blockSequence.store(sequence + 2, std::memory_order_release);
}

// The interpolated position in frames of song (see MusicPosition).
double InterpolatedFrames()
{
    for (;;) {
        const uint32_t before = g_blockSequence.load(std::memory_order_acquire);
        const int64_t start = g_blockStart.load(std::memory_order_relaxed);
        const int64_t frames = g_blockFrames.load(std::memory_order_relaxed);
        const int64_t time = g_blockTime.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) || g_blockSequence.load(std::memory_order_relaxed) != before) continue;
        const double elapsed = double(NowNs() - time) * 1e-9 * g_mixRate;
        return double(start) + std::clamp(elapsed, 0.0, double(frames));
    }
}

void SDLCALL MixSong(void*, Uint8* stream, int length)
{
    float* out = reinterpret_cast<float*>(stream);
    const size_t frames = size_t(length) / (2 * sizeof(float));
    FMUSIC_MODULE* mod = g_playingSong;
    if (!mod || mod->paused || !mod->song) {
        std::memset(stream, 0, size_t(length));
        return;
    }
    PublishBlock(mod->position, int64_t(frames));
    mod->position += int64_t(frames);
    try {
        ReadSong(*mod->song, g_mixRate, out, frames);
    } catch (...) {
        std::memset(stream, 0, size_t(length));
    }
}

int64_t SongFrames(double seconds)
{
    return std::llround(std::max(seconds, 0.0) * g_mixRate);
}

// Runs `open` with file descriptor 2 pointed at /dev/null.
template <typename Open>
auto WithStderrSilenced(Open open)
{
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
    auto result = open();
    std::fflush(stderr);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    return result;
}

bool OpenAudioDevice(int rate)
{
    return WithStderrSilenced([rate]() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // stop signals stay the program's own
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            g_deviceError = std::string("no audio device: ") + SDL_GetError();
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = MixSong;
        g_audioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (g_audioDevice == 0) {
            g_deviceError = std::string("no audio device: ") + SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    });
}

// Runs `change` under the device lock when the callback may be reading `mod`, else directly.
template <typename Change>
void ChangeSong(FMUSIC_MODULE* mod, Change change)
{
    const bool locked = g_audioDevice && mod == g_playingSong;
    if (locked) SDL_LockAudioDevice(g_audioDevice);
    change();
    if (locked) SDL_UnlockAudioDevice(g_audioDevice);
}

}  // namespace

signed char FSOUND_Init(int mixrate, int /*maxsoftwarechannels*/, unsigned int /*flags*/)
{
    if (MusicGetOptions().mute) return 1;
    if (mixrate < 8000 || mixrate > 192000)
        return MusicFail("cannot mix music at " + std::to_string(mixrate) + " Hz: the rate must lie in 8000 to 192000");
    FSOUND_Close();
    g_mixRate = mixrate;
    if (!OpenAudioDevice(mixrate)) return MusicFail(g_deviceError);
    SDL_PauseAudioDevice(g_audioDevice, 0);
    return 1;
}

void FSOUND_Close()
{
    if (!g_audioDevice) return;
    SDL_CloseAudioDevice(g_audioDevice);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_audioDevice = 0;
    g_playingSong = nullptr;
}

signed char FMUSIC_PlaySong(FMUSIC_MODULE* mod)
{
    if (!mod) return MusicFail("cannot play music: no module was loaded");
    if (!mod->song) return 1;
    if (!g_audioDevice) return MusicFail(g_deviceError);
    bool sought = true;
    ChangeSong(mod, [&] {
        try {
            SeekSong(*mod->song, g_mixRate, MusicGetOptions().startSeconds);
        } catch (...) {
            sought = false;
        }
    });
    if (!sought) return MusicFail("cannot play music: libopenmpt failed to seek");
    SDL_LockAudioDevice(g_audioDevice);
    mod->paused = false;
    mod->position = SongFrames(MusicGetOptions().startSeconds);
    g_playingSong = mod;
    PublishBlock(mod->position, 0);
    SDL_UnlockAudioDevice(g_audioDevice);
    return 1;
}

signed char FMUSIC_FreeSong(FMUSIC_MODULE* mod)
{
    if (!mod) return 0;
    ChangeSong(mod, [mod] {
        if (g_playingSong == mod) g_playingSong = nullptr;
    });
    delete mod;
    return 1;
}

signed char FMUSIC_SetPaused(FMUSIC_MODULE* mod, signed char pause)
{
    if (!mod) return 0;
    ChangeSong(mod, [mod, pause] {
        if (mod == g_playingSong && pause && !mod->paused) PublishBlock(std::llround(InterpolatedFrames()), 0);
        mod->paused = pause != 0;
    });
    return 1;
}

void MusicSeek(FMUSIC_MODULE* mod, double seconds)
{
    if (!mod || !mod->song) return;
    ChangeSong(mod, [mod, seconds] {
        try {
            SeekSong(*mod->song, g_mixRate, seconds);
        } catch (...) {
            // libopenmpt leaves the song somewhere valid; playback goes on from there.
        }
        mod->position = SongFrames(seconds);
        if (mod == g_playingSong) PublishBlock(mod->position, 0);
    });
}

bool MusicPosition(FMUSIC_MODULE* mod, double* seconds)
{
    if (!mod || !mod->song || !g_audioDevice || mod != g_playingSong) return false;
    *seconds = InterpolatedFrames() / g_mixRate;
    return true;
}
