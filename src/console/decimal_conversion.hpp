// How a decimal becomes a float: the number kept as its leading significant
// digits, in a fixed amount of memory, converted to the nearest double by the
// standard library's std::from_chars (fast_float where the library has none
// for double), and that double rounded to single precision.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The value is 0.d1 d2 ... d(count) × 10^exponent, negated when `negative`, and
// a little more when `truncated`: nonzero digits were dropped after the last
// one kept.
//
// 800 digits are kept. The exact decimal form of a point halfway between two
// adjacent doubles has at most 768 significant digits, so it always fits: the
// kept digits with one more nonzero digit after them for `truncated` round as
// the whole number does.
struct kept_decimal {
    static constexpr int capacity = 800;

    std::array<char, capacity> digits{}; // '0' to '9', most significant first
    int count = 0;                       // digits in use; digits[0] is never '0'
    std::int64_t exponent = 0;
    bool negative = false;
    bool truncated = false;
};

// --- Building ---------------------------------------------------------------
// Appends one digit typed before the decimal point, or after it.
void add_integer_digit(kept_decimal& number, int digit);
void add_fraction_digit(kept_decimal& number, int digit);
// Moves the decimal point by a typed exponent. Exponents and point positions
// are saturated at this magnitude: no input that can arrive reaches it, and
// beyond it every value is far outside the range of a double anyway.
inline constexpr std::int64_t decimal_exponent_limit = std::int64_t{1} << 50;
void add_exponent(kept_decimal& number, std::int64_t exponent);

// --- Converting ---------------------------------------------------------------
// The nearest double, ties to even; a zero of the number's sign below half the
// smallest subnormal; nothing where it rounds beyond the largest double.
std::optional<double> to_nearest_double(const kept_decimal& number);
// The nearest single-precision number, ties to even: from halfway between
// the largest float and 2^128 on, an infinity of the value's sign.
float round_to_single(double value);
