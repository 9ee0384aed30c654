// Cutting screen text for the Windows console: a cut never splits a character,
// and never holds back more than the one cut off.
#include "character_boundary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct encoded_text {
    text_encoding encoding;
    std::string bytes;
    std::vector<std::size_t> boundaries; // every offset where a character starts, and the end
};

// "원하 a1\n" with a three-byte and a four-byte UTF-8 character after it.
const encoded_text texts[] = {
    {text_encoding::cp949, "\xbf\xf8\xc7\xcf a1\n\xbf\xf8", {0, 2, 4, 5, 6, 7, 8, 10}},
    {text_encoding::utf8, "\xec\x9b\x90\xed\x95\x98 a1\n\xf0\x9f\x98\x80", {0, 3, 6, 7, 8, 9, 10, 14}},
    // A CP949 second byte that looks like a first one: only reading from the start tells.
    {text_encoding::cp949, "\xb0\xa1\xb0\xa1", {0, 2, 4}},
};

TEST(character_boundary, every_cut_ends_on_the_last_whole_character)
{
    for (const encoded_text& text : texts) {
        for (std::size_t length = 0; length <= text.bytes.size(); ++length) {
            std::size_t expected = 0;
            for (const std::size_t boundary : text.boundaries) {
                if (boundary <= length) {
                    expected = boundary;
                }
            }
            EXPECT_EQ(whole_characters(text.encoding, std::string_view(text.bytes).substr(0, length)),
                      expected)
                << "length " << length << " of " << testing::PrintToString(text.bytes);
        }
    }
}

// Bytes that are no whole character, at the end of a piece: (encoding, bytes,
// how many of them a write may take). Each is on one side of a range's edge.
struct cut_case {
    text_encoding encoding;
    std::string_view bytes;
    std::size_t whole;
};

constexpr cut_case cuts[] = {
    {text_encoding::cp949, "a\x81", 1}, // the lowest first byte waits for its second
    {text_encoding::cp949, "a\x80", 2}, // below it, a byte of its own
    {text_encoding::cp949, "a\xfe", 1}, // the highest first byte
    {text_encoding::utf8, "a\xc0", 1},  // the lowest lead of two bytes
    {text_encoding::utf8, "a\xc3", 1},         {text_encoding::utf8, "a\xbf", 2}, // a stray continuation byte
    {text_encoding::utf8, "a\xdf\x80", 3},     // the highest lead of two, complete
    {text_encoding::utf8, "a\xe0\xa0", 1},     // the lowest lead of three, one byte short
    {text_encoding::utf8, "a\xef\xbf\xbf", 4}, // the highest lead of three, complete
    {text_encoding::utf8, "a\xf0\x9f\x98", 1}, // the lowest lead of four, one byte short
    {text_encoding::utf8, "a\xf7", 1},         // the highest lead of four
    {text_encoding::utf8, "a\xf8", 2},         // beyond it, no lead at all
    {text_encoding::utf8, "\x80", 1},
};

TEST(character_boundary, bytes_that_are_no_whole_character)
{
    for (const cut_case& cut : cuts) {
        EXPECT_EQ(whole_characters(cut.encoding, cut.bytes), cut.whole)
            << testing::PrintToString(std::string(cut.bytes));
    }
}

TEST(character_boundary, stray_bytes_count_one_by_one)
{
    EXPECT_EQ(whole_characters(text_encoding::utf8, "\x80\x80\x80\x80\x80"), 5U);
    EXPECT_EQ(whole_characters(text_encoding::utf8, "a\xff"), 2U);
    EXPECT_EQ(whole_characters(text_encoding::cp949, "a\xff"), 2U);
}

} // namespace
