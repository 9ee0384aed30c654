// The Windows layer's state: how standard input delivers, its console and
// standard output's, and the bytes held back while a character is cut off.
// platform.hpp includes it; nothing else needs to.
#pragma once

#include "character_boundary.hpp"
#include "source_and_sink.hpp"

#include <array>
#include <cstddef>

struct standard_streams {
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
};
