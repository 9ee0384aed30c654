// Where a run of screen-text bytes may be cut without splitting a character,
// in the two encodings the texts are built in.
#pragma once

#include <cstddef>
#include <string_view>

enum class text_encoding { cp949, utf8 };

// The length of the longest prefix of `bytes` that ends on a character
// boundary: a character cut off at the end is left out. Bytes that are no
// character of the encoding count one by one.
std::size_t whole_characters(text_encoding encoding, std::string_view bytes);

// The most bytes one character takes.
inline constexpr std::size_t longest_character = 4;
