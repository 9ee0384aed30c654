// libFuzzer target for the number reads alone: any bytes, read once as an
// integer and once as a decimal, each compared with a plain reference over
// the same bytes (the number forms as regular patterns, strtol-style range
// checks and strtod on the matched text) in what is consumed, whether the
// read fails, and the value.
#include "input_buffer.hpp"
#include "number_reader.hpp"
#include "scripted_source.hpp"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace {

const std::regex space_then_int("[ \t\n\v\f\r]*[+-]?[0-9]+");
const std::regex space_then_sign("[ \t\n\v\f\r]*[+-]?");
const std::regex space_then_decimal("[ \t\n\v\f\r]*[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]*)?");
const std::regex space_sign_point("[ \t\n\v\f\r]*[+-]?\\.?");

struct expectation {
    std::size_t consumed;
    bool ok;
    std::string text; // the matched number, white space included
};

expectation match_start(const std::string& bytes, const std::regex& number, const std::regex& failed_start)
{
    std::smatch match;
    if (std::regex_search(bytes, match, number, std::regex_constants::match_continuous)) {
        return {static_cast<std::size_t>(match.length(0)), true, match.str(0)};
    }
    std::regex_search(bytes, match, failed_start, std::regex_constants::match_continuous);
    return {static_cast<std::size_t>(match.length(0)), false, {}};
}

// In range when its digits, leading zeros left out, are at most 10 and strtoll agrees.
std::optional<std::int32_t> reference_int(const std::string& text)
{
    const std::size_t sign_at = text.find_first_of("+-0123456789");
    const bool negative = text[sign_at] == '-';
    std::size_t first = text.find_first_of("123456789", sign_at);
    if (first == std::string::npos) {
        return 0;
    }
    if (text.size() - first > 10) {
        return std::nullopt;
    }
    const long long magnitude = std::strtoll(text.c_str() + first, nullptr, 10);
    const long long value = negative ? -magnitude : magnitude;
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

// strtod stops before an exponent mark with no digit, as the reader counts it.
std::optional<double> reference_decimal(const std::string& text)
{
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value)) {
        return std::nullopt;
    }
    return value;
}

template <typename number>
void check(const std::uint8_t* data, std::size_t size, std::optional<number> (*scan)(std::streambuf&),
           const expectation& wanted, std::optional<number> wanted_value)
{
    // Handed out the way a pipe may bring them.
    scripted_source keys = scripted_source::in_pieces(
        std::string_view(reinterpret_cast<const char*>(data), size), {1, 2, 3, 5, 8, 13});
    input_buffer in(keys.source());
    const std::optional<number> value = scan(in);
    const std::size_t consumed = keys.handed_out - static_cast<std::size_t>(in.in_avail());
    if (consumed != wanted.consumed || value.has_value() != (wanted.ok && wanted_value.has_value())) {
        __builtin_trap();
    }
    if (value &&
        std::bit_cast<std::uint64_t>(static_cast<double>(*value)) !=
            std::bit_cast<std::uint64_t>(static_cast<double>(*wanted_value))) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const expectation integer = match_start(bytes, space_then_int, space_then_sign);
    check<std::int32_t>(data, size, scan_int, integer,
                        integer.ok ? reference_int(integer.text) : std::nullopt);

    const expectation decimal = match_start(bytes, space_then_decimal, space_sign_point);
    check<double>(data, size, scan_decimal, decimal,
                  decimal.ok ? reference_decimal(decimal.text) : std::nullopt);
    return 0;
}
