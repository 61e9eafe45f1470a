// The command line, read once into g_options. Every option and its check lives here.
#include "app/options.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Options g_options;

namespace {

constexpr int kLastFrame = 10929;

// One line naming the bad option, then false (the caller exits with 2).
[[gnu::format(printf, 1, 2)]] bool Error(const char* format, ...) {
    std::fputs("tundra: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs(" (see --help)\n", stderr);
    return false;
}

bool ReadInt(const char* option, const char* text, int low, int high, int& out) {
    char* end = nullptr;
    errno = 0;
    long v = text ? std::strtol(text, &end, 10) : 0;
    if (!text || !*text || *end || errno || v < low || v > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%d to %d", low, high);
        return Error("%s needs a whole number from %s", option, range);
    }
    out = static_cast<int>(v);
    return true;
}

bool ReadSize(const char* text, int& width, int& height) {
    int w = 0, h = 0;
    char tail = 0;
    if (!text || std::sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w < 64 || h < 64 || w > 7680 || h > 4320 ||
        w % 8 || h % 8)
        return Error("--size needs WIDTHxHEIGHT, each a multiple of 8 from 64x64 to 7680x4320, not '%s'",
                     text ? text : "");
    width = w;
    height = h;
    return true;
}

}  // namespace

void PrintHelp() {
    std::fputs(
        "Usage: tundra [OPTIONS]\n"
        "A real-time 3D show of five scenes, 10930 frames at 60 frames a second, to its music.\n"
        "\n"
        "Playing (needs a display):\n"
        "  tundra                    play full screen; Escape ends the show\n"
        "  --windowed                play in a 1280x720 window\n"
        "  --pace clock|display      clock: one frame each 1/60 s on any display (default);\n"
        "                            display: one frame per retrace, as the original did\n"
        "  --from N                  start at frame N (0-10929), the music at N/60 s\n"
        "  In a window: Space pauses and resumes, Left and Right jump 10 s back and forth.\n"
        "\n"
        "Music:\n"
        "  --music PATH              the XM module to play (default: tundra.xm in the working folder)\n"
        "  --mute                    play without sound\n"
        "\n"
        "Headless output (no display needed):\n"
        "  --render PATTERN.png      write frames as PNG files; PATTERN has one integer conversion\n"
        "                            for the frame number, e.g. out/%05d.png\n"
        "  --render FILE.mp4|.mkv    write a video with its music (H.264 and AAC, 60 frames a second)\n"
        "  --from A --to B           the frames to write, inclusive (default: all, 0 to 10929)\n"
        "  --size WxH                render at another size, e.g. 1920x1080 (multiples of 8)\n"
        "  --contact-sheet FILE.png  one picture with a small frame every N frames, labelled\n"
        "  --every N                 the contact sheet's step in frames (default 120)\n"
        "  --quiet                   no progress bar\n"
        "\n"
        "Inspecting and measuring:\n"
        "  --trace N                 print the device calls of frame N, one a line\n"
        "  --bench                   time frames of each scene on each back end and print a table\n"
        "  --backend auto|gl|soft    the renderer: OpenGL, or the CPU rasterizer (default: auto)\n"
        "  --threads N               worker threads of the CPU rasterizer (default: all cores)\n"
        "  --font NAME|PATH          the letters from an installed face or a font file instead of\n"
        "                            the built-in Gelasio (Georgia's metrics)\n"
        "  --verbose                 say which renderer, font and timings were used\n"
        "  --help                    this text\n"
        "\n"
        "Exit codes: 0 done or Escaped, 1 a failure while running, 2 a bad command line or no display,\n"
        "130/143 stopped by Ctrl-C or SIGTERM.\n",
        stdout);
}

bool ParseOptions(int argc, char** argv) {
    Options o;
    bool toGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return Error("%s needs a value", a);
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            o.mode = RunMode::Help;
        } else if (!std::strcmp(a, "--windowed")) {
            o.window = WindowMode::Windowed;
        } else if (!std::strcmp(a, "--pace")) {
            if (!value(v)) return false;
            if (!std::strcmp(v, "clock")) o.pace = PaceMode::Clock60;
            else if (!std::strcmp(v, "display")) o.pace = PaceMode::Display;
            else return Error("--pace takes clock or display, not '%s'", v);
        } else if (!std::strcmp(a, "--render")) {
            if (!value(v)) return false;
            if (!*v) return Error("--render needs a path");
            o.mode = RunMode::Render;
            o.output = v;
        } else if (!std::strcmp(a, "--contact-sheet")) {
            if (!value(v)) return false;
            if (!*v) return Error("--contact-sheet needs a path");
            o.mode = RunMode::ContactSheet;
            o.output = v;
        } else if (!std::strcmp(a, "--every")) {
            if (!value(v) || !ReadInt(a, v, 1, kLastFrame + 1, o.every)) return false;
        } else if (!std::strcmp(a, "--from")) {
            if (!value(v) || !ReadInt(a, v, 0, kLastFrame, o.from)) return false;
            o.fromGiven = true;
        } else if (!std::strcmp(a, "--to")) {
            if (!value(v) || !ReadInt(a, v, 0, kLastFrame, o.to)) return false;
            toGiven = true;
        } else if (!std::strcmp(a, "--trace")) {
            if (!value(v) || !ReadInt(a, v, 0, kLastFrame, o.traceFrame)) return false;
            o.mode = RunMode::Trace;
        } else if (!std::strcmp(a, "--bench")) {
            o.mode = RunMode::Bench;
        } else if (!std::strcmp(a, "--backend")) {
            if (!value(v)) return false;
            if (!std::strcmp(v, "auto")) o.backend = BackendChoice::Auto;
            else if (!std::strcmp(v, "gl")) o.backend = BackendChoice::Gl;
            else if (!std::strcmp(v, "soft")) o.backend = BackendChoice::Soft;
            else return Error("--backend takes auto, gl or soft, not '%s'", v);
        } else if (!std::strcmp(a, "--threads")) {
            if (!value(v) || !ReadInt(a, v, 1, 64, o.threads)) return false;
        } else if (!std::strcmp(a, "--size")) {
            if (!value(v) || !ReadSize(v, o.width, o.height)) return false;
        } else if (!std::strcmp(a, "--music")) {
            if (!value(v)) return false;
            if (!*v) return Error("--music needs a path");
            o.music = v;
        } else if (!std::strcmp(a, "--font")) {
            if (!value(v)) return false;
            if (!*v) return Error("--font needs a face name or a font file");
            o.font = v;
        } else if (!std::strcmp(a, "--mute")) {
            o.mute = true;
        } else if (!std::strcmp(a, "--quiet")) {
            o.quiet = true;
        } else if (!std::strcmp(a, "--verbose")) {
            o.verbose = true;
        } else {
            return Error("unknown option '%s'", a);
        }
    }
    if (o.mode == RunMode::Help) {
        g_options = o;
        return true;
    }
    if (!toGiven) o.to = kLastFrame;
    if (o.to < o.from) return Error("--to must not be before --from");
    if (toGiven && o.mode != RunMode::Render && o.mode != RunMode::ContactSheet)
        return Error("--to needs --render or --contact-sheet");
    if ((o.width != 1280 || o.height != 720) && o.mode == RunMode::Play)
        return Error("--size is for headless output (--render, --contact-sheet)");
    g_options = o;
    return true;
}
