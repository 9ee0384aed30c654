// The platform layer: the only code that knows file descriptors, terminal
// escape sequences or Windows. It offers the parts a console is built from;
// main puts them together.
#pragma once

#include "source_and_sink.hpp"

#include <cstddef>
#include <string_view>

// standard_streams: what the platform learns and keeps about standard input
// and output during one run, each platform's own. main owns it; the source
// and the sink carry it as their context.
#if defined(_WIN32)
#include "platform_windows.hpp"
#else
#include "platform_posix.hpp"
#endif

// --- The streams at the start and at the end ----------------------------------
// Learns what standard input and output are (a terminal, a console, a pipe, a
// file) and, on Windows, sets the modes they are read and written in.
standard_streams prepare_standard_streams();
// The end of output: what the sink still holds goes out (on Windows, the
// bytes of a character that the last text cut off).
void finish_standard_output(standard_streams& streams);

// --- The parts -----------------------------------------------------------------
// Standard input as a source. A source in non-blocking mode is waited on as
// if it blocked; an input that cannot be read counts as its end.
input_source standard_input(standard_streams& streams);
// Standard output as a sink, clearing included. A write that fails ends the
// process through fail_on_write_error.
output_sink standard_output(standard_streams& streams);

// --- Errors --------------------------------------------------------------------
// Writes to standard error, best effort: it is the last place left to tell.
void write_standard_error(std::string_view text);
// Says "tavik: write error: " and the reason on standard error and ends the
// process with exit status 1 at once.
[[noreturn]] void fail_on_write_error(int error);
