// The one input buffer of a run: number extraction, single-character reads
// and the dropping of a stale line all consume the same bytes, in order.
#pragma once

#include <array>
#include <cstddef>
#include <streambuf>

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

// Where the buffer's bytes come from. `read` blocks until at least one byte
// is there and returns how many it stored, or 0 at the end of input.
struct input_source {
    std::size_t (*read)(void* context, char* data, std::size_t size);
    void* context;
    line_delivery delivery = line_delivery::stream;
    // Enter sends CR and nothing turns it into LF: CR ends a line too.
    bool carriage_return_ends_line = false;
};

class input_buffer final : public std::streambuf {
public:
    explicit input_buffer(input_source source);

    // --- Waiting ---------------------------------------------------------
    // `output` is flushed before every read of the source, so whatever was
    // written is on the screen while the program waits. May be null.
    void flush_before_reading(std::streambuf* output);

    // --- Dropping stale input --------------------------------------------
    // Drops the unread rest of the line last taken from, its line break
    // included, and nothing after it. Drops nothing when nothing has been
    // consumed yet or the last consumed byte ended a line. Never reads the
    // source: on a stream a rest of line that has not arrived yet is skipped
    // when it does; on a terminal what has not arrived is not dropped.
    void drop_rest_of_line();

protected:
    int_type underflow() override;

private:
    static constexpr std::size_t capacity = 4096;

    bool is_line_end(char c) const;
    void skip_past_line_break();

    input_source source_;
    std::streambuf* output_ = nullptr;
    bool at_end_ = false;         // the source said end of input; it is not asked again
    bool skipping_ = false;       // a dropped rest of line is still arriving
    bool fill_ends_line_ = false; // the source said the current fill ended its line
    // Byte 0 keeps the last consumed byte of the previous fill, so that the
    // line-drop rule can see it after a refill; a line break when that fill
    // ended its line.
    std::array<char, 1 + capacity> data_{};
};
