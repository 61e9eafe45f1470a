// One-line messages on stderr (report.h).
#include "platform/base/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

bool g_verbose = false;  // owned here: SetVerboseReports

// Flushing stdout first keeps this line after anything already printed; the message is formatted
// into 2048 bytes, so longer text is cut short before the prefix and newline are added.
void ReportV(const char* format, va_list args) {
    std::fflush(stdout);
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    std::fprintf(stderr, "tundra: %s\n", text);
}

}  // namespace

void Report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(format, args);
    va_end(args);
}

void SetVerboseReports(bool on) { g_verbose = on; }
bool VerboseReports() { return g_verbose; }

void Fatal(int exitCode, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportV(format, args);
    va_end(args);
    // std::exit still runs atexit handlers and flushes open C streams before the program ends.
    std::exit(exitCode);
}
