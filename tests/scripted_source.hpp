// The input source of the C++ tests and the fuzzers: it hands out a script's
// chunks, one a read, delivered as `delivery` says, and counts its reads and
// the bytes it handed out. in_pieces() cuts a text into chunks the way a
// pipe may bring it. A chunk counts as already there for a read that must
// not wait only when `all_ready`: otherwise each is still on its way until a
// read waits for it.
#pragma once

#include "source_and_sink.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

struct scripted_source {
    std::vector<std::string> chunks;
    std::size_t next = 0;
    int reads = 0;
    std::size_t handed_out = 0;
    line_delivery delivery = line_delivery::stream;
    bool carriage_return_ends_line = false;
    bool all_ready = false;

    // The text in chunks of the sizes given, taken in turn and over again.
    static scripted_source in_pieces(std::string_view text, std::initializer_list<std::size_t> sizes)
    {
        scripted_source source;
        std::size_t turn = 0;
        while (!text.empty()) {
            const std::size_t size = std::min(text.size(), *(sizes.begin() + turn++ % sizes.size()));
            source.chunks.emplace_back(text.substr(0, size));
            text.remove_prefix(size);
        }
        return source;
    }

    static source_read read(void* context, char* data, std::size_t size, read_wait wait)
    {
        auto& self = *static_cast<scripted_source*>(context);
        ++self.reads;
        if (self.next == self.chunks.size() || (wait == read_wait::ready_only && !self.all_ready)) {
            return {0, self.delivery, self.carriage_return_ends_line};
        }
        std::string& chunk = self.chunks[self.next];
        const std::size_t count = std::min(size, chunk.size());
        std::copy_n(chunk.data(), count, data);
        chunk.erase(0, count);
        if (chunk.empty()) {
            ++self.next;
        }
        self.handed_out += count;
        return {count, self.delivery, self.carriage_return_ends_line};
    }

    input_source source() { return {read, this}; }
};
