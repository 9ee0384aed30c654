// The two interfaces between a platform and the console above it: where the
// input's bytes come from, and where the output's bytes go.
#pragma once

#include <cstddef>
#include <streambuf>

// --- Input -------------------------------------------------------------------
// How a source hands over its lines, which decides how far a drop reaches.
enum class line_delivery {
    // A pipe or a file: a line ends at its line break only, which may come in
    // a later read; a drop goes on skipping until it has come.
    stream,
    // A terminal in line mode: each read hands over at most one line, and a
    // read that comes back short of its size or ends in a line break has ended
    // its line even without one (Ctrl-D, the line limit).
    terminal_lines,
    // A terminal that hands keys over as they come (cbreak, raw, a console
    // without line input): a drop takes only what has arrived.
    terminal_keys,
};

// Whether a read may wait for input.
enum class read_wait {
    // Blocks until at least one byte is there, or the input has ended.
    until_some,
    // Takes only what has already arrived, and never waits: a count of 0 then
    // means nothing is there now, which may or may not be the end.
    ready_only,
};

// What one read brought, and how the source delivered it at that moment: the
// bytes of a read keep that meaning however the source changes later.
struct source_read {
    std::size_t count = 0; // 0 after until_some: the end of input
    line_delivery delivery = line_delivery::stream;
    // Enter sends CR and nothing turns it into LF: CR ends a line too.
    bool carriage_return_ends_line = false;
};

// Where the input buffer's bytes come from: `read` stores up to `size` bytes
// at `data`; `context` is the source's own state, handed to every call.
struct input_source {
    source_read (*read)(void* context, char* data, std::size_t size, read_wait wait);
    void* context;
};

// --- Output ------------------------------------------------------------------
// Where the output buffer's bytes go: `write` writes some of the bytes, at
// least one, and returns how many, or does not return; the buffer hands the
// rest over again until all are written. `clear` empties the screen: `pending`
// holds what was written before and not yet handed over, which the clearing
// either adds to (an escape sequence) or flushes before it acts.
struct output_sink {
    std::size_t (*write)(void* context, const char* data, std::size_t size);
    void (*clear)(void* context, std::streambuf& pending);
    void* context;
};
