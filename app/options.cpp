// The command line, read once into g_options. Every option and its check lives here.
#include "app/options.h"

#include "gfx/timeline.h"
#include "platform/base/report.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Written whole by ParseOptions once the command line passes its checks; a failed parse leaves it
// as it was.
Options g_options;

namespace {

// The highest frame --from, --to and --trace accept, and the default of --to; --every may go one
// past it.
constexpr int kLastFrame = Timeline::kLastFrame;

// One line naming the bad option, then false (the caller exits with 2).
[[gnu::format(printf, 1, 2)]] bool Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut, not overflowed; Report then adds the pointer to
    // --help.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Report("%s (see --help)", text);
    return false;
}

// A whole number written in digits alone (no sign, no spaces) from `low` to `high`, into `out`;
// the range is checked digit by digit, so no length of text can wrap around.
bool ParseDigits(const char* text, size_t length, int low, int high, int& out) {
    // A null pointer or zero length fails before any digit is read.
    if (!text || length == 0) return false;
    long long v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        // Checked after each digit: with high 64, '650' fails at 65 without reading the 0, so v
        // never exceeds ten times high plus nine, whatever the length of the text.
        if (v > high) return false;
    }
    // The low bound can only be checked at the end, since a prefix is never larger than the whole;
    // leading zeros pass, so '007' reads as 7.
    if (v < low) return false;
    out = static_cast<int>(v);
    return true;
}

bool ReadInt(const char* option, const char* text, int low, int high, int& out) {
    // Every kind of bad value (a sign, a space, a decimal point, a number out of range) gets one
    // message with the range, e.g. '--threads needs a whole number from 1 to 64'.
    if (!text || !ParseDigits(text, std::strlen(text), low, high, out)) {
        char range[64];
        std::snprintf(range, sizeof range, "%d to %d", low, high);
        return Error("%s needs a whole number from %s", option, range);
    }
    return true;
}

bool ReadSize(const char* text, int& width, int& height) {
    int w = 0, h = 0;
    // Split at the first lowercase 'x': the digits before it are the width and everything after it
    // is the height, so '1920X1080' and '1920x1080x2' both fail.
    const char* x = text ? std::strchr(text, 'x') : nullptr;
    if (!x || !ParseDigits(text, static_cast<size_t>(x - text), 64, 7680, w) ||
        !ParseDigits(x + 1, std::strlen(x + 1), 64, 4320, h) || w % 8 || h % 8)
        return Error("--size needs WIDTHxHEIGHT, each a multiple of 8 from 64x64 to 7680x4320, not '%s'",
                     text ? text : "");
    // The outputs change only once both sides pass.
    width = w;
    height = h;
    return true;
}

// Variables of the environment that choose something: a value they do not know is an error, not
// a silent default.
bool CheckEnvironment() {
    const char* kernels = std::getenv("TUNDRA_SOFT_KERNELS");
    // Unset or empty means no choice; any value other than the two names is refused, because
    // strcmp is nonzero for each name it differs from.
    if (kernels && *kernels && std::strcmp(kernels, "portable") && std::strcmp(kernels, "avx2")) {
        Report("TUNDRA_SOFT_KERNELS takes portable or avx2 (narrower than the widest this processor runs), "
               "not '%s'", kernels);
        return false;
    }
    return true;
}

}  // namespace

bool PathEndsWith(const std::string& path, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // A path shorter than the suffix fails before any index could run below zero.
    if (path.size() < n) return false;
    // The suffix must be in lower case: each path character is lowered before comparing, so
    // 'OUT.PNG' ends with '.png', but no path could end with '.PNG'.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i]) return false;
    return true;
}

bool IsVideoPath(const std::string& path) { return PathEndsWith(path, ".mp4") || PathEndsWith(path, ".mkv"); }

void PrintHelp() {
    // The three numbers fill the %d conversions in order: Timeline::kEndFrame for the show's
    // length, then kLastFrame for the --from range and again for the default --to; %% prints the
    // single percent sign of the pattern example.
    std::printf(
        "Usage: tundra [OPTIONS]\n"
        "A real-time 3D show of five scenes, %d frames at 60 frames a second, to its music.\n"
        "\n"
        "Playing (needs a display):\n"
        "  tundra                    play full screen; Escape ends the show\n"
        "  --windowed                play in a 1280x720 window\n"
        "  --pace clock|display      clock: one frame each 1/60 s on any display (default);\n"
        "                            display: one frame per retrace\n"
        "  --from N                  start at frame N (0-%d), the music at N/60 s\n"
        "  --to N                    stop after frame N\n"

        "  In a window: Space pauses and resumes, Left and Right jump 10 s back and forth.\n"
        "\n"
        "Music:\n"
        "  --music PATH              the XM module to play (default: tundra.xm in the working folder,\n"
        "                            else the built-in soundtrack)\n"
        "  --mute                    play without sound\n"
        "\n"
        "Headless output (no display needed):\n"
        "  --render PATTERN.png      write frames as PNG files; PATTERN has one integer conversion\n"
        "                            for the frame number, e.g. out/%%05d.png\n"
        "  --render FILE.mp4|.mkv    write a video with its music (H.264 and AAC, 60 frames a second)\n"
        "  --render FILE.m4a         write the music alone (AAC), e.g. to put onto joined parts\n"
        "  --quality LEVEL           the video's encoding: fast (quickest, largest), standard (default),\n"
        "                            small (slower, smaller files) or high (near-lossless, largest)\n"
        "  --part                    with --from/--to: a picture-only part that joins with the others\n"
        "                            by FFmpeg's concat demuxer without re-encoding (scripts/farm)\n"
        "  --from A --to B           the frames to write, inclusive (default: all, 0 to %d)\n"
        "  --size WxH                render at another size, e.g. 1920x1080 (multiples of 8)\n"
        "  --contact-sheet FILE.png  one picture with a small frame every N frames, labelled\n"
        "  --every N                 the contact sheet's step in frames (default 120)\n"
        "  --quiet                   no progress bar\n"
        "\n"
        "Inspecting and measuring:\n"
        "  --trace N                 print the device calls of frame N, one a line\n"
        "  --bench                   time frames of each scene on each back end and print a table\n"
        "  --bench --capture         time rendering alone, encoding alone and the video capture\n"
        "  --backend auto|gl|soft    the renderer: OpenGL, or the CPU rasterizer (default: auto)\n"
        "  --threads N               worker threads of the CPU rasterizer (default: all cores)\n"
        "  --font NAME|PATH          the letters from an installed face or a font file instead of\n"
        "                            the built-in Gelasio (Georgia's metrics)\n"
        "  --verbose                 say which renderer, font and timings were used; after playing,\n"
        "                            one line: frames played, late and skipped, longest gap, music drift\n"
        "  --help                    this text\n"
        "\n"
        "Exit codes: 0 done or Escaped, 1 a failure while running, 2 a bad command line or no display,\n"
        "130/143/129 stopped by Ctrl-C, SIGTERM or SIGHUP.\n",
        Timeline::kEndFrame, kLastFrame, kLastFrame);
}

bool ParseOptions(int argc, char** argv) {
    // Options go into a local copy, so a failure returns before g_options changes.
    Options o;
    // Tells a written --to apart from the default, which is set only after the loop.
    bool toGiven = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Takes the next argument as the value and moves i past it, failing with the option's name
        // at the end of the line; a value starting with '-' is still taken, so '--music --mute'
        // names a file called '--mute'.
        auto value = [&](const char*& out) {
            if (i + 1 >= argc) return Error("%s needs a value", a);
            out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        // Each option overwrites what an earlier one set: '--render a.png --bench' runs the bench,
        // and a later --render or --contact-sheet replaces output.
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
            // Chosen by suffix alone, case-insensitive; main picks the writer by the same tests.
            if (!PathEndsWith(v, ".png") && !IsVideoPath(v) && !PathEndsWith(v, ".m4a"))
                return Error("--render writes PNG frames (a pattern ending in .png), .mp4, .mkv or .m4a, not '%s'", v);
            o.mode = RunMode::Render;
            o.output = v;
        } else if (!std::strcmp(a, "--contact-sheet")) {
            if (!value(v)) return false;
            if (!*v) return Error("--contact-sheet needs a path");
            if (!PathEndsWith(v, ".png")) return Error("--contact-sheet writes a .png picture, not '%s'", v);
            o.mode = RunMode::ContactSheet;
            o.output = v;
        } else if (!std::strcmp(a, "--every")) {
            // The contact sheet's step, from 1 to one past the last frame.
            if (!value(v) || !ReadInt(a, v, 1, kLastFrame + 1, o.every)) return false;
        } else if (!std::strcmp(a, "--from")) {
            if (!value(v) || !ReadInt(a, v, 0, kLastFrame, o.from)) return false;
            // Set even for '--from 0', which the value alone cannot show.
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
        } else if (!std::strcmp(a, "--quality")) {
            if (!value(v)) return false;
            if (!std::strcmp(v, "fast")) o.quality = Quality::Fast;
            else if (!std::strcmp(v, "standard")) o.quality = Quality::Standard;
            else if (!std::strcmp(v, "small")) o.quality = Quality::Small;
            else if (!std::strcmp(v, "high")) o.quality = Quality::High;
            else return Error("--quality takes fast, standard, small or high, not '%s'", v);
        } else if (!std::strcmp(a, "--part")) {
            o.part = true;
        } else if (!std::strcmp(a, "--capture")) {
            o.benchCapture = true;
        } else if (!std::strcmp(a, "--quiet")) {
            o.quiet = true;
        } else if (!std::strcmp(a, "--verbose")) {
            o.verbose = true;
        } else {
            return Error("unknown option '%s'", a);
        }
    }
    // --help skips the environment check and every cross-check below, so it prints even with a bad
    // TUNDRA_SOFT_KERNELS or a --to before --from; errors inside the loop still fail first.
    if (o.mode == RunMode::Help) {
        g_options = o;
        return true;
    }
    if (!CheckEnvironment()) return false;
    // The default is set only now, so the checks below see the final value: '--from 600' alone
    // runs from 600 to kLastFrame.
    if (!toGiven) o.to = kLastFrame;
    // '--from 600 --to 599' is refused; equal values, a single frame, pass.
    if (o.to < o.from) return Error("--to must not be before --from");
    // Only a written --to is checked against the mode, so --trace and --bench keep the default
    // without error.
    if (toGiven && o.mode != RunMode::Render && o.mode != RunMode::ContactSheet && o.mode != RunMode::Play)
        return Error("--to is for playing, --render and --contact-sheet");
    // --part is refused with PNG frames, with sound alone and in every mode but --render.
    if (o.part && (o.mode != RunMode::Render || !IsVideoPath(o.output)))
        return Error("--part needs --render FILE.mp4 or FILE.mkv");
    // --mute with an .m4a output is refused, since it would leave no sound to write.
    if (o.mute && o.mode == RunMode::Render && PathEndsWith(o.output, ".m4a"))
        return Error("--mute leaves no sound to write to '%s'", o.output.c_str());
    if (o.benchCapture && o.mode != RunMode::Bench) return Error("--capture needs --bench");
    // In play mode any --size other than 1280x720 is refused; exactly 1280x720 passes this check.
    if ((o.width != 1280 || o.height != 720) && o.mode == RunMode::Play)
        return Error("--size is for headless output (--render, --contact-sheet)");
    g_options = o;
    return true;
}
