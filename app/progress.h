// Progress of a long headless job on standard error: on a terminal a bar redrawn in place (frames
// done of all, frames per second, elapsed and remaining time), otherwise a plain line every few
// seconds, nothing at all with --quiet; then one summary line. Rates are averages since the start.
#pragma once

#include <cstdint>
#include <string>

void ProgressBegin(int total);  // starts the clock; `total` frames are to come
void ProgressStep(int done);    // `done` frames finished so far; cheap, draws only now and then
// Clears the bar and prints the summary: frames done, seconds, frames per second and, when
// outputBytes is not negative, the output's name and size.
void ProgressEnd(int done, const char* output, int64_t outputBytes);

// The text of one report, without a line end: the bar for a terminal `columns` wide, or the plain
// line when columns is 0.
std::string FormatProgress(int done, int total, double seconds, int columns);
std::string FormatDuration(double seconds);  // "m:ss", or "h:mm:ss" from an hour on
