// The power loop. Multiplication modulo 2^32 is associative and commutative,
// so the factors can be spread over many accumulators and combined at the end.
#include "power_loop.hpp"

#include <array>
#include <cstddef>

// On x86-64 ELF systems one binary carries an AVX2 and a baseline version of
// the loop; the loader picks the one the running CPU can execute.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__)
#define TAVIK_CPU_DISPATCH __attribute__((target_clones("avx2", "default")))
#else
#define TAVIK_CPU_DISPATCH
#endif

namespace {
// Enough independent products to hide the multiplier's latency: eight
// 8-lane AVX2 registers in flight.
constexpr std::size_t lane_count = 64;
} // namespace

TAVIK_CPU_DISPATCH
std::uint32_t power_by_multiplication(std::uint32_t base, std::uint32_t factors)
{
    std::array<std::uint32_t, lane_count> lanes{};
    lanes.fill(1);
    const std::uint32_t rounds = factors / lane_count;
    for (std::uint32_t round = 0; round < rounds; ++round) {
        for (std::uint32_t& lane : lanes) {
            lane *= base;
        }
    }
    std::uint32_t product = 1;
    for (const std::uint32_t lane : lanes) {
        product *= lane;
    }
    for (std::uint32_t rest = factors % lane_count; rest > 0; --rest) {
        product *= base;
    }
    return product;
}

std::uint32_t power_one_lane(std::uint32_t base, std::uint32_t factors)
{
    std::uint32_t product = 1;
    for (std::uint32_t factor = 0; factor < factors; ++factor) {
        product *= base;
    }
    return product;
}
