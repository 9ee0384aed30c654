// The one input buffer of a run: number extraction, single-character reads
// and the dropping of a stale line all consume the same bytes, in order.
#pragma once

#include <array>
#include <cstddef>
#include <streambuf>

// Where the buffer's bytes come from. `read` blocks until at least one byte
// is there and returns how many it stored, or 0 at the end of input.
// `reads_whole_lines`: each read hands over at most one line, and a read that
// comes back short of `size` or ends in a line break has ended its line even
// without one, as a terminal in line mode does (Ctrl-D, the line limit).
struct input_source {
    std::size_t (*read)(void* context, char* data, std::size_t size);
    void* context;
    bool reads_whole_lines = false;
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
    // consumed yet or the last consumed byte was a line break. Never reads
    // the source: a rest of line that has not arrived yet is skipped when it
    // does, unless the source said the last read ended the line.
    void drop_rest_of_line();

protected:
    int_type underflow() override;

private:
    static constexpr std::size_t capacity = 4096;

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
