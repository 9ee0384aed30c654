// How a decimal becomes a float: the number kept as its leading significant
// digits, its exact conversion to the nearest double, in a fixed amount of
// memory, and the rounding of that double to single precision.
//
// The conversion is the decimal-shift method, the one Go's strconv package
// falls back to when its fast paths cannot decide (strconv/decimal.go and
// atof.go, decimal.floatBits; Nigel Tao describes it as "The Simple Decimal
// Conversion Algorithm" for Wuffs). The digits stay in decimal and are
// multiplied or divided by powers of two, each shift exact, until the value
// stands in [1/2, 1): the shifts add up to the binary exponent. One more
// shift by 53 bits puts the significand in the integer part, and the digits
// after it decide the rounding, ties to even. Its bounds, as in that method:
// - 800 digits kept (Go's decimal keeps 800 too): see `capacity` below.
// - The shift for a point p digits away from [1/2, 1) is the table
//   {1, 3, 6, 9, 13, 16, 19, 23, 26} for p up to 8 and 27 beyond (Go's
//   powtab): a little less than p × log2(10), so no shift overshoots.
// - One shift moves at most 60 bits (Go's maxShift for 64-bit words): a
//   digit times 2^60 plus the carry still fits in 64 bits.
// - A point beyond 310 is above the largest double (0.1 × 10^311 > 1.8e308)
//   and one below -330 is below half the smallest subnormal (10^-330 <
//   2.5e-324), the limits Go's floatBits checks before it shifts.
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
// The nearest single-precision number, ties to even: from halfway between
// the largest float and 2^128 on, an infinity of the value's sign.
float round_to_single(double value);
