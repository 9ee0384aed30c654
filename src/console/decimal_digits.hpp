// A decimal number kept as its leading significant digits, and its exact
// conversion to the nearest double, in a fixed amount of memory.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The value is 0.d1 d2 ... d(count) × 10^point, negated when `negative`, and
// a little more when `truncated`: nonzero digits were dropped after the last
// one kept.
//
// 800 digits are kept. The exact decimal form of a point halfway between two
// adjacent doubles has at most 768 significant digits, so it always fits: a
// number whose kept digits and `truncated` flag agree never rounds differently
// from the whole number.
struct decimal_digits {
    static constexpr int capacity = 800;
    // Room for the digits a left shift adds in front before the excess is dropped.
    static constexpr int working_room = capacity + 20;

    std::array<std::uint8_t, working_room> digits{}; // values 0-9, most significant first
    int count = 0;                                   // digits in use; digits[0] is never 0
    std::int64_t point = 0;
    bool negative = false;
    bool truncated = false;
};

// --- Building ---------------------------------------------------------------
// Appends one digit typed before the decimal point, or after it.
void add_integer_digit(decimal_digits& number, int digit);
void add_fraction_digit(decimal_digits& number, int digit);
// Moves the decimal point by a typed exponent. Exponents and point positions
// are saturated at this magnitude: no input that can arrive reaches it, and
// beyond it every value is far outside the range of a double anyway.
inline constexpr std::int64_t decimal_exponent_limit = std::int64_t{1} << 50;
void add_exponent(decimal_digits& number, std::int64_t exponent);

// --- Converting ---------------------------------------------------------------
// The nearest double, ties to even; a zero of the number's sign below half the
// smallest subnormal; nothing beyond the largest double. Consumes `number`.
std::optional<double> to_nearest_double(decimal_digits& number);
