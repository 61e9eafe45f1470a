// `tundra --bench`: times frames of every scene on every back end and prints a table.
#pragma once

// Runs the benchmark; returns the process exit code.
int RunBench();
