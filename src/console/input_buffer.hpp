// The one input buffer of a run: number extraction, single-character reads
// and the dropping of a stale line all consume the same bytes, in order.
#pragma once

#include "source_and_sink.hpp"

#include <array>
#include <cstddef>
#include <streambuf>

class input_buffer final : public std::streambuf {
public:
    // The most bytes one read of the source may bring: set by the build
    // (CMakeLists.txt), which hands the tests the same figure.
    static constexpr std::size_t capacity = TAVIK_INPUT_BUFFER_CAPACITY;

    explicit input_buffer(input_source source);

    // --- Waiting ---------------------------------------------------------
    // Sets the buffer flushed before every read of the source that may wait, so
    // whatever was written is on the screen while the program waits. May be null.
    void set_output_to_flush(std::streambuf* output);

    // --- Dropping stale input --------------------------------------------
    // Drops the unread rest of the line last taken from, its line break
    // included, and nothing after it. Drops nothing when nothing has been
    // consumed yet or the last consumed byte ended a line. Never waits: on a
    // stream a rest of line that has not arrived yet is skipped when it does;
    // on a terminal what has not arrived is not dropped, and where keys come
    // as they arrive it takes, without waiting, all that is there already.
    void drop_pending_line();

protected:
    int_type underflow() override;

private:
    bool is_line_end(char c) const;
    // Discards up to the first line end in the buffer and through it; false,
    // with all of the buffer discarded, when there is none.
    bool discard_through_buffered_line_end();
    // Discards the rest of the current line: what has arrived now, and on a
    // stream (or a terminal line still on its way) the rest as it comes.
    void discard_rest_of_line();
    // Reads the source into the buffer, keeping the last consumed byte in
    // front; false when the read brought nothing (until_some: the end of input).
    bool refill(read_wait wait);

    input_source source_;
    std::streambuf* output_ = nullptr;
    bool at_end_ = false;          // the source said end of input; it is not asked again
    bool discarding_rest_ = false; // a discarded rest of line is still arriving
    bool fill_ends_line_ = false;  // the current fill ended its line
    // How the source delivered the current fill: its bytes keep that meaning.
    line_delivery delivery_ = line_delivery::stream;
    bool carriage_return_ends_line_ = false;
    // Byte 0 keeps the last consumed byte of the previous fill, so that the
    // line-drop rule can see it after a refill; a line break when that byte
    // or that fill ended its line.
    std::array<char, 1 + capacity> data_{};
};
