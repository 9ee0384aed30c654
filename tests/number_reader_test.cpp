// The number reads: what each form consumes, where it stops and what it
// gives, read through the real input buffer one byte per refill so that
// every peek crosses a refill.
#include "decimal_conversion.hpp"
#include "input_buffer.hpp"
#include "number_reader.hpp"
#include "scripted_source.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

// What a read gives, and the rest of the input after it.
template <typename number>
std::pair<std::optional<number>, std::string> read(std::optional<number> (*scan)(std::streambuf&),
                                                   const std::string& text)
{
    // A byte a read, so that every number crosses refills.
    scripted_source source = scripted_source::in_pieces(text, {1});
    input_buffer buffer(source.source());
    const std::optional<number> value = scan(buffer);
    std::string rest;
    for (int c = buffer.sbumpc(); c != std::char_traits<char>::eof(); c = buffer.sbumpc()) {
        rest += static_cast<char>(c);
    }
    return {value, rest};
}

// A text, what the read gives, and what it leaves unread.
template <typename number> struct read_case {
    const char* text;
    std::optional<number> value;
    const char* rest;
};

template <typename number, std::size_t count>
void expect_reads(std::optional<number> (*scan)(std::streambuf&), const read_case<number> (&cases)[count])
{
    for (const read_case<number>& c : cases) {
        const auto [value, rest] = read(scan, c.text);
        EXPECT_EQ(value, c.value) << "text " << testing::PrintToString(std::string(c.text));
        EXPECT_EQ(rest, c.rest) << "text " << testing::PrintToString(std::string(c.text));
    }
}

TEST(number_reader, integers)
{
    const read_case<std::int32_t> cases[] = {
        {"  12  \n", 12, "  \n"},
        {"\n\n\t\v\f\r 7\n", 7, "\n"},
        {"+5\n", 5, "\n"},
        {"-0\n", 0, "\n"},
        {"01\n", 1, "\n"},
        {"2147483647\n", 2147483647, "\n"},
        {"-2147483648\n", INT32_MIN, "\n"},
        {"2147483648\n", std::nullopt, "\n"}, // every digit consumed
        {"-2147483649x", std::nullopt, "x"},
        {"99999999999999999999999\n", std::nullopt, "\n"},
        {"0x1A\n", 0, "x1A\n"},
        {"12abc\n", 12, "abc\n"},
        {"3.5\n", 3, ".5\n"},
        {"-\n", std::nullopt, "\n"}, // the sign is consumed
        {"+-1\n", std::nullopt, "-1\n"},
        {"abc\n", std::nullopt, "abc\n"},
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"42", 42, ""}, // the end of input ends the number
    };
    expect_reads(scan_int, cases);
}

TEST(number_reader, decimals)
{
    const read_case<double> cases[] = {
        {" 0.1\n", 0.1, "\n"},
        {".5\n", 0.5, "\n"},
        {"5.\n", 5.0, "\n"},
        {"-2.5e3\n", -2500.0, "\n"},
        {"1E+2x", 100.0, "x"},
        {"1e\n", 1.0, "\n"}, // a mark with no digit counts for nothing
        {"1e+\n", 1.0, "\n"},
        {"1e-x", 1.0, "x"},
        {"1ee5", 1.0, "e5"},
        {"1.2.3\n", 1.2, ".3\n"},
        {"3,5\n", 3.0, ",5\n"},
        {"0x1A\n", 0.0, "x1A\n"},
        {"7d\n", 7.0, "d\n"},
        {"2f\n", 2.0, "f\n"},
        {"1p5\n", 1.0, "p5\n"},
        {"3n\n", 3.0, "n\n"},
        {".\n", std::nullopt, "\n"}, // a point with no digit is consumed
        {"-.\n", std::nullopt, "\n"},
        {"+.e5\n", std::nullopt, "e5\n"},
        {"-\n", std::nullopt, "\n"},
        {"e5\n", std::nullopt, "e5\n"},
        {"inf\n", std::nullopt, "inf\n"},
        {"nan\n", std::nullopt, "nan\n"},
        {"-inf\n", std::nullopt, "inf\n"},
        {"1e400\n", std::nullopt, "\n"},
        {"1.7976931348623159e308\n", std::nullopt, "\n"}, // rounds past the largest double
        {"1.7976931348623157e308\n", 1.7976931348623157e308, "\n"},
        {"4.9e-324\n", 4.9e-324, "\n"},
        {"2.4703282292062328e-324\n", 4.9e-324, "\n"}, // just above half the smallest: up
        {"2.4703282292062327e-324\n", 0.0, "\n"},      // just below: zero
        {"1e-400\n", 0.0, "\n"},
        {"1e99999999999999999999999999\n", std::nullopt, "\n"},
        {"1e-99999999999999999999999999\n", 0.0, "\n"},
        {"0e99999999999999999999999999\n", 0.0, "\n"},
        {"", std::nullopt, ""},
        {"12", 12.0, ""},
    };
    expect_reads(scan_decimal, cases);
}

TEST(number_reader, zeros_keep_their_sign)
{
    for (const char* text : {"-0", "-0.000", "-1e-400", "-0e5"}) {
        const auto [value, rest] = read(scan_decimal, text);
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_EQ(*value, 0.0) << text;
        EXPECT_TRUE(std::signbit(*value)) << text;
    }
}

// A decimal point far to the right of the digits, brought back by a negative
// exponent: the point's position is counted exactly, whatever the length.
TEST(number_reader, long_numbers_keep_their_point)
{
    const std::string zeros(100000, '0');
    EXPECT_EQ(read(scan_decimal, "5" + zeros + "e-100000\n").first, 5.0);
    EXPECT_EQ(read(scan_decimal, "0." + zeros + "25e100001\n").first, 2.5);
    EXPECT_EQ(read(scan_decimal, zeros + "1.5\n").first, 1.5);
}

// Single precision's top: the largest float and what rounds to it stay finite;
// from the point halfway to 2^128 on, ties included, the value is infinite.
TEST(number_reader, rounding_to_single_precision_at_the_top)
{
    constexpr float largest = std::numeric_limits<float>::max();
    constexpr double halfway = 0x1.ffffffp127;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    EXPECT_EQ(round_to_single(static_cast<double>(largest)), largest);
    EXPECT_EQ(round_to_single(std::nextafter(halfway, 0.0)), largest);
    EXPECT_EQ(round_to_single(halfway), infinity);
    EXPECT_EQ(round_to_single(-halfway), -infinity);
    EXPECT_EQ(round_to_single(-std::nextafter(halfway, 0.0)), -largest);
    EXPECT_TRUE(std::isnan(round_to_single(std::numeric_limits<double>::quiet_NaN())));
}

} // namespace
