// Exact decimal-to-binary conversion by decimal shifts (decimal_digits.hpp
// names the method), and the rounding to single precision.
#include "decimal_digits.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// One shift moves at most this many bits: 9 × 2^60 plus a carry still fits in 64 bits.
constexpr int max_shift = 60;

// How far to shift for a value whose decimal point stands `point` digits away
// from [0.5, 1): a little less than point × log2(10), so the value never overshoots.
constexpr std::array<int, 9> shift_for_point = {1, 3, 6, 9, 13, 16, 19, 23, 26};
constexpr int shift_far = 27;

constexpr int mantissa_bits = 52;
constexpr int exponent_bias = 1023;
constexpr int min_normal_exponent = 1 - exponent_bias;
constexpr int exponent_all_ones = 2047;
// Beyond these points the value is surely above the largest double, or below
// half the smallest subnormal.
constexpr std::int64_t overflow_point = 310;
constexpr std::int64_t underflow_point = -330;

std::int64_t saturate(std::int64_t value)
{
    return std::clamp(value, -decimal_exponent_limit, decimal_exponent_limit);
}

void trim(decimal_digits& number)
{
    while (number.count > 0 && number.digits[static_cast<std::size_t>(number.count - 1)] == 0) {
        --number.count;
    }
    if (number.count == 0) {
        number.point = 0;
    }
}

void put_digit(decimal_digits& number, int digit)
{
    if (number.count < decimal_digits::capacity) {
        number.digits[static_cast<std::size_t>(number.count++)] = static_cast<std::uint8_t>(digit);
    } else if (digit != 0) {
        number.truncated = true;
    }
}

// Divides by 2^k, k <= max_shift.
void right_shift(decimal_digits& number, int k)
{
    auto& d = number.digits;
    int read = 0;
    int written = 0;
    std::uint64_t n = 0;
    // Take enough leading digits that the first digit of the quotient is not 0.
    for (; (n >> k) == 0; ++read) {
        if (read >= number.count) {
            if (n == 0) {
                number.count = 0;
                return;
            }
            while ((n >> k) == 0) {
                n *= 10;
                ++read;
            }
            break;
        }
        n = n * 10 + d[static_cast<std::size_t>(read)];
    }
    number.point -= read - 1;

    const std::uint64_t mask = (std::uint64_t{1} << k) - 1;
    for (; read < number.count; ++read) {
        const std::uint64_t next = d[static_cast<std::size_t>(read)];
        d[static_cast<std::size_t>(written++)] = static_cast<std::uint8_t>(n >> k);
        n = (n & mask) * 10 + next;
    }
    // The remainder's digits: the quotient of a finite decimal by 2^k ends.
    while (n > 0) {
        const auto digit = static_cast<int>(n >> k);
        n = (n & mask) * 10;
        if (written < decimal_digits::capacity) {
            d[static_cast<std::size_t>(written++)] = static_cast<std::uint8_t>(digit);
        } else if (digit != 0) {
            number.truncated = true;
        }
    }
    number.count = written;
    trim(number);
}

// Multiplies by 2^k, k <= max_shift.
void left_shift(decimal_digits& number, int k)
{
    auto& d = number.digits;
    // The product has at most this many more digits: k × log10(2) rounded up.
    const int room = ((k * 1233) >> 12) + 1;
    int read = number.count - 1;
    int written = number.count - 1 + room;
    std::uint64_t n = 0;
    for (; read >= 0; --read, --written) {
        n += static_cast<std::uint64_t>(d[static_cast<std::size_t>(read)]) << k;
        d[static_cast<std::size_t>(written)] = static_cast<std::uint8_t>(n % 10);
        n /= 10;
    }
    for (; n > 0; --written) {
        d[static_cast<std::size_t>(written)] = static_cast<std::uint8_t>(n % 10);
        n /= 10;
    }
    const int first = written + 1;
    const int length = number.count + room - first;
    std::copy_n(d.begin() + first, length, d.begin());
    number.point += room - first;
    number.count = std::min(length, decimal_digits::capacity);
    for (int dropped = number.count; dropped < length; ++dropped) {
        number.truncated = number.truncated || d[static_cast<std::size_t>(dropped)] != 0;
    }
    trim(number);
}

void shift(decimal_digits& number, int k)
{
    for (; k > 0; k -= std::min(k, max_shift)) {
        left_shift(number, std::min(k, max_shift));
    }
    for (; k < 0; k += std::min(-k, max_shift)) {
        right_shift(number, std::min(-k, max_shift));
    }
}

// Whether the integer part must be rounded up: the digits after the point are
// above one half, or exactly one half and the integer part is odd. A dropped
// tail makes an apparent half more than a half.
bool should_round_up(const decimal_digits& number)
{
    const std::int64_t at = number.point;
    if (at < 0 || at >= number.count) {
        return false;
    }
    const auto& d = number.digits;
    const auto index = static_cast<std::size_t>(at);
    if (d[index] == 5 && at + 1 == number.count) {
        return number.truncated || (at > 0 && d[index - 1] % 2 == 1);
    }
    return d[index] >= 5;
}

// The integer part, rounded by the digits after it. The caller keeps it below 2^54.
std::uint64_t rounded_integer(const decimal_digits& number)
{
    std::uint64_t n = 0;
    for (std::int64_t i = 0; i < number.point; ++i) {
        n = n * 10 + (i < number.count ? number.digits[static_cast<std::size_t>(i)] : 0U);
    }
    return should_round_up(number) ? n + 1 : n;
}

int shift_towards_half(std::int64_t point)
{
    return point < static_cast<std::int64_t>(shift_for_point.size())
        ? shift_for_point[static_cast<std::size_t>(point)]
        : shift_far;
}

double with_sign(const decimal_digits& number, std::uint64_t bits)
{
    if (number.negative) {
        bits |= std::uint64_t{1} << 63;
    }
    return std::bit_cast<double>(bits);
}

} // namespace

void add_integer_digit(decimal_digits& number, int digit)
{
    if (number.count == 0 && digit == 0) {
        return;
    }
    put_digit(number, digit);
    number.point = saturate(number.point + 1);
}

void add_fraction_digit(decimal_digits& number, int digit)
{
    if (number.count == 0 && digit == 0) {
        number.point = saturate(number.point - 1);
        return;
    }
    put_digit(number, digit);
}

void add_exponent(decimal_digits& number, std::int64_t exponent)
{
    number.point = saturate(number.point + saturate(exponent));
}

std::optional<double> to_nearest_double(decimal_digits& number)
{
    trim(number);
    if (number.count == 0 || number.point < underflow_point) {
        return with_sign(number, 0);
    }
    if (number.point > overflow_point) {
        return std::nullopt;
    }

    // Scale into [0.5, 1), counting the binary exponent.
    int exponent = 0;
    while (number.point > 0) {
        const int k = shift_towards_half(number.point);
        shift(number, -k);
        exponent += k;
    }
    while (number.point < 0 || (number.point == 0 && number.digits[0] < 5)) {
        const int k = shift_towards_half(-number.point);
        shift(number, k);
        exponent -= k;
    }
    // A double's significand is in [1, 2).
    --exponent;
    // Below the smallest normal exponent the value becomes a subnormal.
    if (exponent < min_normal_exponent) {
        const int k = min_normal_exponent - exponent;
        shift(number, -k);
        exponent += k;
    }

    shift(number, 1 + mantissa_bits);
    std::uint64_t mantissa = rounded_integer(number);
    // Rounding up may carry into a new bit.
    if (mantissa == std::uint64_t{2} << mantissa_bits) {
        mantissa >>= 1;
        ++exponent;
    }
    if (exponent + exponent_bias >= exponent_all_ones) {
        return std::nullopt;
    }
    if ((mantissa & (std::uint64_t{1} << mantissa_bits)) == 0) {
        exponent = -exponent_bias; // subnormal, or zero: a biased exponent of 0
    }
    const std::uint64_t bits = (mantissa & ((std::uint64_t{1} << mantissa_bits) - 1)) |
        (static_cast<std::uint64_t>(exponent + exponent_bias) << mantissa_bits);
    return with_sign(number, bits);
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
