// Standard output's buffer: text is gathered and handed to the sink in one
// piece when the program flushes, that is before it reads, clears or ends.
#pragma once

#include "source_and_sink.hpp"

#include <array>
#include <streambuf>

class output_buffer final : public std::streambuf {
public:
    explicit output_buffer(output_sink sink);

    // Empties the screen the sink's way: what was written before is never
    // shown after it.
    void clear();

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    output_sink sink_;
    std::array<char, 4096> data_{};
};
