// The music player of the browser build until the page plays sound: every call succeeds except
// loading a song, which says why there is no music, so the show plays its pictures silently.
#include "platform/fmod/fmod.h"

namespace {
MusicOptions g_options;
const char* g_lastError = "";
}  // namespace

signed char FSOUND_Init(int, int, unsigned int) { return 1; }
void FSOUND_Close() {}
FMUSIC_MODULE* FMUSIC_LoadSong(const char*) {
    g_lastError = "this page plays no music yet";
    return nullptr;
}
signed char FMUSIC_PlaySong(FMUSIC_MODULE*) { return 0; }
signed char FMUSIC_FreeSong(FMUSIC_MODULE*) { return 1; }
signed char FMUSIC_SetPaused(FMUSIC_MODULE*, signed char) { return 0; }
void MusicSetOptions(const MusicOptions& options) { g_options = options; }
const MusicOptions& MusicGetOptions() { return g_options; }
const char* MusicLastError() { return g_lastError; }
void MusicSeek(FMUSIC_MODULE*, double) {}
MusicRenderer* MusicOpenOffline(const char*, int, double, std::string* error) {
    if (error) *error = "no offline music in the browser";
    return nullptr;
}
size_t MusicRead(MusicRenderer*, float*, size_t) { return 0; }
void MusicCloseOffline(MusicRenderer*) {}
