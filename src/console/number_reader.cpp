// The number reads, character by character from the buffer: nothing but
// the digits a correct rounding needs is kept.
#include "number_reader.hpp"

#include "decimal_conversion.hpp"

namespace {

using traits = std::streambuf::traits_type;

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The end-of-input value is negative and so never a digit, which lets the digit loops below stop
// there without a separate test.
bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

bool is_sign(int c)
{
    return c == '+' || c == '-';
}

// The first character after the white space, unread; eof at the end of input.
int skip_space(std::streambuf& in)
{
    int c = in.sgetc();
    while (c != traits::eof() && is_space(c)) {
        c = in.snextc();
    }
    return c;
}

} // namespace

std::optional<std::int32_t> scan_int(std::streambuf& in)
{
    int c = skip_space(in);
    const bool negative = c == '-';
    if (is_sign(c)) {
        c = in.snextc();
    }
    if (!is_digit(c)) {
        return std::nullopt;
    }
    const std::uint32_t limit = negative ? 0x8000'0000U : 0x7fff'ffffU;
    std::uint32_t magnitude = 0;
    bool too_large = false;
    do {
        const auto digit = static_cast<std::uint32_t>(c - '0');
        // Tests magnitude * 10 + digit against the limit without computing it, as the product
        // could wrap. With limit 2147483647 and magnitude 214748364, a 7 gives 2147483640 / 10 =
        // 214748364 and fits; an 8 gives 214748363 and does not.
        if (magnitude > (limit - digit) / 10) {
            // The flag stays set while the loop runs on, so the remaining digits are consumed too.
            too_large = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
        c = in.snextc();
    } while (is_digit(c));
    if (too_large) {
        return std::nullopt;
    }
    // Two's complement, as the 32-bit type wraps: 0 - 2^31 is -2^31.
    return static_cast<std::int32_t>(negative ? 0U - magnitude : magnitude);
}

std::optional<double> scan_decimal(std::streambuf& in)
{
    kept_decimal number;
    int c = skip_space(in);
    number.negative = c == '-';
    if (is_sign(c)) {
        c = in.snextc();
    }
    // Kept apart from number.count, which stays 0 for "0" or "0.00" because leading zeros are not
    // stored.
    bool any_digit = false;
    for (; is_digit(c); c = in.snextc()) {
        add_integer_digit(number, c - '0');
        any_digit = true;
    }
    if (c == '.') {
        for (c = in.snextc(); is_digit(c); c = in.snextc()) {
            add_fraction_digit(number, c - '0');
            any_digit = true;
        }
    }
    // Decided before the exponent is looked at: "e5" fails with its e still unread.
    if (!any_digit) {
        return std::nullopt;
    }
    if (c == 'e' || c == 'E') {
        c = in.snextc();
        const bool negative_exponent = c == '-';
        if (is_sign(c)) {
            c = in.snextc();
        }
        std::int64_t exponent = 0;
        for (; is_digit(c); c = in.snextc()) {
            // Once the limit is reached, further digits are consumed but not added, so the value
            // stays below 10 × 2^50 + 10 and cannot overflow 64 bits.
            if (exponent < decimal_exponent_limit) {
                exponent = exponent * 10 + (c - '0');
            }
        }
        add_exponent(number, negative_exponent ? -exponent : exponent);
    }
    return to_nearest_double(number);
}
