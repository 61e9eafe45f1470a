// `tundra --bench`: times frames of every scene on every back end and prints a table.
// One player per back end in turn, in this process; see bench.cpp.
// Not here: option parsing (app/options.cpp) or any drawing of its own.
#pragma once

// Runs the benchmark; returns the process exit code.
int RunBench();
// `tundra --bench --capture`: rendering alone, encoding alone and the capture (capture_bench.cpp).
int RunCaptureBench();
