// The part of FSOUND/FMUSIC that needs no audio device: the options, the failure record, loading a
// song, and the offline renderer. Shared by the native and the browser players.
#include "platform/fmod/fmod.h"
#include "platform/fmod/music_player.h"

#include <algorithm>

struct MusicRenderer {
    std::unique_ptr<Song> song;
    int rate = 0;
};

namespace {

// Written by MusicSetOptions only; read by every call.
MusicOptions g_musicOptions;
std::string g_musicPath;
// Written by the calls that fail; read by MusicLastError.
std::string g_musicError;

}  // namespace

signed char MusicFail(std::string message)
{
    g_musicError = std::move(message);
    return 0;
}

const char* MusicModulePath(const char* name)
{
    return g_musicOptions.path ? g_musicOptions.path : name;
}

namespace {

// The module LoadSong opens for `name`: the options' bytes, or the file.
std::unique_ptr<Song> OpenOptionsSong(const char* path, std::string* error)
{
    if (g_musicOptions.moduleBytes)
        return OpenSongInMemory(g_musicOptions.moduleBytes, g_musicOptions.moduleSize, path ? path : "", error);
    return OpenSong(path, error);
}

}  // namespace

FMUSIC_MODULE* FMUSIC_LoadSong(const char* name)
{
    if (g_musicOptions.mute) return new FMUSIC_MODULE;
    const char* path = MusicModulePath(name);
    if (!path && !g_musicOptions.moduleBytes) {
        MusicFail("cannot open music module: no file named");
        return nullptr;
    }
    std::string error;
    std::unique_ptr<Song> song = OpenOptionsSong(path, &error);
    if (!song) {
        MusicFail(error);
        return nullptr;
    }
    auto* mod = new FMUSIC_MODULE;
    mod->song = std::move(song);
    return mod;
}

void MusicSetOptions(const MusicOptions& options)
{
    g_musicOptions = options;
    g_musicPath = options.path ? options.path : "";
    g_musicOptions.path = options.path ? g_musicPath.c_str() : nullptr;
}

const MusicOptions& MusicGetOptions()
{
    return g_musicOptions;
}

const char* MusicLastError()
{
    return g_musicError.c_str();
}

MusicRenderer* MusicOpenOffline(const char* path, int rate, double startSeconds, std::string* error)
{
    auto fail = [error](std::string message) -> MusicRenderer* {
        MusicFail(message);
        if (error) *error = std::move(message);
        return nullptr;
    };
    if (rate < 8000 || rate > 192000)
        return fail("cannot mix music at " + std::to_string(rate) + " Hz: the rate must lie in 8000 to 192000");
    const bool options = !path;
    if (options) path = MusicModulePath("tundra.xm");
    std::string why;
    auto renderer = std::make_unique<MusicRenderer>();
    renderer->song = options ? OpenOptionsSong(path, &why) : OpenSong(path, &why);
    if (!renderer->song) return fail(why);
    renderer->rate = rate;
    try {
        SeekSong(*renderer->song, rate, startSeconds);
    } catch (...) {
        return fail(std::string("cannot play music module '") + path + "': libopenmpt failed to seek");
    }
    return renderer.release();
}

size_t MusicRead(MusicRenderer* renderer, float* interleavedStereo, size_t frames)
{
    try {
        ReadSong(*renderer->song, renderer->rate, interleavedStereo, frames);
    } catch (...) {
        std::fill(interleavedStereo, interleavedStereo + 2 * frames, 0.0f);
    }
    return frames;
}

void MusicCloseOffline(MusicRenderer* renderer)
{
    delete renderer;
}
