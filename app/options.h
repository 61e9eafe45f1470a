// The command line: every option is read here, once, into g_options.
#pragma once

#include "platform/d3d/d3d9.h"
#include "platform/window/window.h"

#include <string>

enum class RunMode { Play, Render, Trace, Bench, ContactSheet, Help };
enum class BackendChoice { Auto, Gl, Soft, Trace };

struct Options {
    RunMode mode = RunMode::Play;
    WindowMode window = WindowMode::FullScreen;  // --windowed
    PaceMode pace = PaceMode::Clock60;           // --pace clock|display
    BackendChoice backend = BackendChoice::Auto; // --backend auto|gl|soft
    int threads = 0;                             // --threads N (soft back end), 0 = all cores
    std::string output;                          // --render PATH (PNG pattern or .mp4/.mkv), --contact-sheet PATH
    int from = 0;                                // --from A
    int to = -1;                                 // --to B (inclusive); -1 = the last frame
    bool fromGiven = false;
    int traceFrame = -1;                         // --trace N
    int every = 120;                             // --every N (contact sheet)
    int width = 1280, height = 720;              // --size WxH
    std::string music;                           // --music PATH ("" = tundra.xm)
    std::string font;                            // --font NAME|PATH ("" = the built-in face)
    bool mute = false;                           // --mute
    bool quiet = false;                          // --quiet: no progress
    bool verbose = false;                        // --verbose
};

extern Options g_options;  // written by ParseOptions only, before start-up; read everywhere in app/

// Fills g_options; on a bad option prints one line naming it and returns false (exit code 2).
bool ParseOptions(int argc, char** argv);
void PrintHelp();
