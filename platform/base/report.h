// The program's voice on standard error: one line, "tundra: " and the message. Every message of
// the program and its platform layer goes through here, so the prefix is written once.
#pragma once

// One line on stderr (standard output flushed first, so the line lands after what it printed).
[[gnu::format(printf, 1, 2)]] void Report(const char* format, ...);
// Report, then exit with the code: for failures that end the program.
[[noreturn, gnu::format(printf, 2, 3)]] void Fatal(int exitCode, const char* format, ...);
// Whether the platform's parts say what they found (renderer, font files): --verbose, set with the
// device's layer options (D3DSetLayerOptions).
void SetVerboseReports(bool on);
bool VerboseReports();
