// veskctl: status, information, printing and raw commands for the attached
// printers (or simulated ones) from the command line.
#pragma once

#include <cstdio>
#include <functional>

// Runs one veskctl command line: reports go to `out`, a one-line message to
// `err` on failure. Returns the exit status: 0 success, 1 the command
// failed, 2 the command line is wrong. Every call starts from a fresh
// world: the OS's printers, or newly made simulated ones.
int veskctl_main(int argc, char** argv, std::FILE* out, std::FILE* err);

// Runs once the printers of a --simulate call are set up, before discovery,
// so that a test can change their answers; empty: nothing runs.
void veskctl_set_simulation_hook(std::function<void()> hook);
