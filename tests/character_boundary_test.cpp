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

TEST(character_boundary, stray_bytes_count_one_by_one)
{
    EXPECT_EQ(whole_characters(text_encoding::utf8, "\x80\x80\x80\x80\x80"), 5U);
    EXPECT_EQ(whole_characters(text_encoding::utf8, "a\xff"), 2U);
    EXPECT_EQ(whole_characters(text_encoding::cp949, "a\xff"), 2U);
    EXPECT_EQ(whole_characters(text_encoding::cp949, "a\xfe"), 1U); // a first byte waits for its second
}

} // namespace
