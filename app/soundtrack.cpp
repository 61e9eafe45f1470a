#include "app/soundtrack.h"

#include "app/options.h"
#include "platform/base/report.h"
#include "platform/fmod/fmod.h"

#include "polar_night.h"  // generated: kPolarNight, the bytes of app/soundtrack/polar-night.xm

#include <sys/stat.h>

#include <cerrno>

const char* const kSoundtrackTitle = "Polar Night";
const char* const kSoundtrackName = "Polar Night (built in)";

namespace {

// True when nothing at all is found at `path` (a file that cannot be read is found, and its
// failure is reported when it is opened).
bool Absent(const char* path) {
    struct stat info;
    return stat(path, &info) != 0 && errno == ENOENT;
}

}  // namespace

bool BuiltInSoundtrackChosen() {
    const MusicOptions& music = MusicGetOptions();
    return g_options.music.empty() && !g_options.mute && !music.mute && (!music.path || music.moduleBytes) &&
           Absent("tundra.xm");
}

bool ChooseMusic(double startSeconds) {
    const bool builtIn = BuiltInSoundtrackChosen();
    MusicOptions music = MusicGetOptions();
    if (!g_options.music.empty()) music.path = g_options.music.c_str();
    music.mute = music.mute || g_options.mute;
    music.startSeconds = startSeconds;
    music.moduleBytes = nullptr;
    music.moduleSize = 0;
    if (builtIn) {
        music.path = kSoundtrackName;
        music.moduleBytes = kPolarNight;
        music.moduleSize = sizeof kPolarNight;
        Report("music: the built-in soundtrack \"%s\" (put tundra.xm in the working folder for the show's own)",
               kSoundtrackTitle);
    } else if (g_options.verbose && !music.mute) {
        Report("music: %s", music.path ? music.path : "tundra.xm");
    }
    MusicSetOptions(music);
    return builtIn;
}
