// The fuzzers' input source: the fuzzer's bytes handed out the way a pipe
// may, in pieces of 1, 2, 3, 5, 8 and 13 bytes.
#pragma once

#include "source_and_sink.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

struct keystrokes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t piece = 0;
    std::size_t handed_out = 0;

    static source_read read(void* context, char* out, std::size_t room, read_wait /*wait*/)
    {
        static constexpr std::array<std::size_t, 6> pieces = {1, 2, 3, 5, 8, 13};
        auto& self = *static_cast<keystrokes*>(context);
        const std::size_t count = std::min({room, self.size, pieces[self.piece++ % pieces.size()]});
        std::memcpy(out, self.data, count);
        self.data += count;
        self.size -= count;
        self.handed_out += count;
        return {count};
    }

    input_source source() { return {read, this}; }
};
