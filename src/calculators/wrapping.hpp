// 32-bit two's-complement arithmetic that wraps instead of overflowing:
// computed on unsigned values, whose wrap-around is defined, then converted back.
#pragma once

#include <cstdint>

static_assert(sizeof(int) == 4, "unsigned 32-bit products must not be promoted to a signed int");

constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapping_sub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrapping_mul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Quotient truncated toward zero and the remainder with the dividend's sign.
// -2^31 / -1 wraps to -2^31 with remainder 0. The divisor must not be 0.
struct int_division {
    std::int32_t quotient;
    std::int32_t remainder;
};

constexpr int_division wrapping_divide(std::int32_t dividend, std::int32_t divisor)
{
    if (divisor == -1) {
        return {wrapping_sub(0, dividend), 0};
    }
    return {dividend / divisor, dividend % divisor};
}
