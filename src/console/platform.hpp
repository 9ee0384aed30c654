// The platform layer: the only code that knows file descriptors, terminal
// escape sequences or Windows. Everything above it works on streams.
#pragma once

#include <ostream>

// --- The real console ----------------------------------------------------
// Attaches standard input and standard output to the console streams, runs
// `run` and flushes what it wrote. A write to standard output that fails
// ends the process with a message on standard error and exit status 1.
void run_on_standard_console(void (*run)());

// --- Clearing ------------------------------------------------------------
// Empties the console and puts the cursor at its top left. Output written
// to `out` before the call is never shown after the clearing.
void clear_console(std::ostream& out);
