// The entry: reads the command line, then either plays the show (window, device, content, music,
// the frame loop, the shutdown) or runs one of the headless jobs.
#include "app/bench.h"
#include "app/capture.h"
#include "app/live.h"
#include "app/options.h"
#include "app/outputs.h"
#include "app/player.h"
#include "app/run.h"
#include "app/soundtrack.h"
#include "platform/base/report.h"
#include "platform/fmod/fmod.h"
#include "platform/window/window.h"

#include <fcntl.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

[[noreturn]] void PlayShow() {
    InstallStopHandlers();  // before the window library, which would make them quit events
    if (!DisplayAvailable()) Fatal(2, "no display to play on; use --render out/%%05d.png to render frames headless");
    ChooseMusic(g_options.from / 60.0);

    std::unique_ptr<Player> player = Player::Start(g_options.window, ResolveBackend());
    player->SkipToFrame(g_options.from);
    player->ShowFirstPicture();
    player->StartMusic();

    LiveOptions live;
    live.viewerKeys = true;
    live.keepToClock = g_options.pace == PaceMode::Clock60;
    live.lastFrame = g_options.to;
    SystemLiveTime time(*player);
    const LiveFigures figures = PlayLive(*player, time, live);
    if (g_options.verbose) std::fprintf(stderr, "%s\n", figures.Line().c_str());

    player.reset();  // the device, the meshes and the music released
    ExitProcess(StopRequested() ? 128 + StopSignal() : 0);
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe or terminal is a failed write, never the end of the process: a capture goes on
    // quietly when standard error goes away, and still finishes its file.
    std::signal(SIGPIPE, SIG_IGN);
    // A standard stream started closed gets /dev/null, so that no file the program opens takes
    // its number and receives its messages.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return 1;
    if (!ParseOptions(argc, argv)) return 2;
    switch (g_options.mode) {
    case RunMode::Help: PrintHelp(); return 0;
    case RunMode::Trace: return RunTrace();
    case RunMode::Bench: return g_options.benchCapture ? RunCaptureBench() : RunBench();
    case RunMode::ContactSheet: return RunContactSheet();
    case RunMode::Render:
        if (IsVideoPath(g_options.output)) return RunVideoCapture();
        if (PathEndsWith(g_options.output, ".m4a")) return RunSoundCapture();
        return RunPngFrames();
    case RunMode::Play: PlayShow();
    }
    return 0;
}
