// The platform layer: the only code that knows file descriptors, terminal
// escape sequences or Windows. It offers the parts a console is built from;
// main puts them together.
#pragma once

#include "source_and_sink.hpp"

#include <cstddef>
#include <string_view>
#if defined(_WIN32)
#include "character_boundary.hpp"

#include <array>
#endif

// What the platform learns and keeps about standard input and output during
// one run. main owns it; the source and the sink carry it as their context.
struct standard_streams {
#if defined(_WIN32)
    // How standard input delivers, as learnt when the streams were opened.
    line_delivery delivery = line_delivery::stream;
    bool carriage_return_ends_line = false;
    // Standard input's console, when it is one: without line input, what it
    // holds can be taken without waiting.
    void* console_input = nullptr;
    // Standard output's console, when it is one: the texts go to it as UTF-16.
    void* console_output = nullptr;
    // The bytes held for conversion, a character cut off by the last piece among them.
    static constexpr std::size_t console_piece = 2048;
    std::array<char, console_piece + longest_character> held{};
    std::size_t held_count = 0;
#else
    // Standard input is a terminal: its mode is asked at every read.
    bool terminal = false;
    // The system calls made on them (posix_calls.hpp).
    const struct posix_calls* calls = nullptr;
#endif
};

// --- Opening and closing -------------------------------------------------------
// Learns what standard input and output are (a terminal, a console, a pipe, a
// file) and, on Windows, sets the modes they are read and written in.
standard_streams open_standard_streams();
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
