// The kept digits of a decimal, written out as a number text and converted by
// the library (correctly rounded, any number of digits), and the rounding to
// single precision.
#include "decimal_conversion.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <version>

#if defined(__cpp_lib_to_chars)
namespace decimal_parser = std;
#else
// A standard library without std::from_chars for double (libc++ before 20).
#include <fast_float/fast_float.h>
namespace decimal_parser = fast_float;
#endif

namespace {

// Beyond these exponents the value is surely above the largest double
// (0.1 × 10^311 > 1.8e308), or below half the smallest subnormal
// (10^-330 < 2.5e-324): decided here, so the text's exponent stays small.
constexpr std::int64_t overflow_exponent = 310;
constexpr std::int64_t underflow_exponent = -330;

std::int64_t saturate(std::int64_t value)
{
    return std::clamp(value, -decimal_exponent_limit, decimal_exponent_limit);
}

void put_digit(kept_decimal& number, int digit)
{
    if (number.count < kept_decimal::capacity) {
        number.digits[static_cast<std::size_t>(number.count++)] = static_cast<char>('0' + digit);
    } else if (digit != 0) {
        number.truncated = true;
    }
}

double with_sign(const kept_decimal& number, double magnitude)
{
    return number.negative ? -magnitude : magnitude;
}

} // namespace

void add_integer_digit(kept_decimal& number, int digit)
{
    if (number.count == 0 && digit == 0) {
        return;
    }
    put_digit(number, digit);
    number.exponent = saturate(number.exponent + 1);
}

void add_fraction_digit(kept_decimal& number, int digit)
{
    if (number.count == 0 && digit == 0) {
        number.exponent = saturate(number.exponent - 1);
        return;
    }
    put_digit(number, digit);
}

void add_exponent(kept_decimal& number, std::int64_t exponent)
{
    number.exponent = saturate(number.exponent + saturate(exponent));
}

std::optional<double> to_nearest_double(const kept_decimal& number)
{
    // No digit kept means no nonzero digit: the first one kept is never 0.
    if (number.count == 0 || number.exponent < underflow_exponent) {
        return with_sign(number, 0.0);
    }
    if (number.exponent > overflow_exponent) {
        return std::nullopt;
    }
    // "0.", the digits, a 1 for the dropped ones, "e" and the exponent (a sign
    // and at most 3 digits).
    std::array<char, 2 + kept_decimal::capacity + 1 + 5> text{};
    auto* end = std::copy_n("0.", 2, text.data());
    end = std::copy_n(number.digits.data(), number.count, end);
    if (number.truncated) {
        *end++ = '1';
    }
    *end++ = 'e';
    const auto exponent = static_cast<int>(number.exponent);
    end = std::to_chars(end, text.data() + text.size(), exponent).ptr;

    double magnitude = 0.0;
    const auto result = decimal_parser::from_chars(text.data(), end, magnitude);
    // Out of range: std::from_chars leaves the value as it was and says so;
    // fast_float gives an infinity or a zero.
    if (result.ec == std::errc::result_out_of_range) {
        return exponent > 0 ? std::nullopt : std::optional<double>(with_sign(number, 0.0));
    }
    if (std::isinf(magnitude)) {
        return std::nullopt;
    }
    return with_sign(number, magnitude);
}

float round_to_single(double value)
{
    // Converting a value outside float's range is undefined behaviour, so
    // those are rounded here by hand.
    constexpr double largest = std::numeric_limits<float>::max();
    // Halfway between the largest float and 2^128: from here on, infinity.
    constexpr double overflow_limit = 0x1.ffffffp127;
    const double magnitude = std::fabs(value);
    if (magnitude <= largest || std::isnan(value)) {
        return static_cast<float>(value);
    }
    const float rounded = magnitude >= overflow_limit ? std::numeric_limits<float>::infinity()
                                                      : std::numeric_limits<float>::max();
    return std::signbit(value) ? -rounded : rounded;
}
