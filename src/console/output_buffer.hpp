// Standard output's buffer: text is gathered and handed to the sink in one
// piece when the program flushes, that is before it reads, clears or ends.
#pragma once

#include <array>
#include <cstddef>
#include <streambuf>

// Writes some of the bytes, at least one, and returns how many; or does not
// return. The buffer hands the rest over again until all are written.
using output_sink = std::size_t (*)(const char* data, std::size_t size);

class output_buffer final : public std::streambuf {
public:
    explicit output_buffer(output_sink sink);

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    output_sink sink_;
    std::array<char, 4096> data_{};
};
