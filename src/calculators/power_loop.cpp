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

// Hides the value from the optimizer. Without it, an unrolled loop may fold
// two rounds into one multiplication by base * base: squaring in disguise.
inline void keep_opaque(std::uint32_t& value)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(value));
#else
    (void)value;
#endif
}

#if defined(__GNUC__)
// Eight 32-bit lanes: one AVX2 register, or two SSE registers in the baseline.
using lane_vector = std::uint32_t __attribute__((vector_size(32)));
constexpr std::size_t lanes_per_vector = 8;
// Twelve independent products in flight keep the vector multiplier busy
// through its latency, and still fit the sixteen registers with the base.
constexpr std::size_t vector_count = 12;

inline std::uint32_t product_of_lanes(const lane_vector& lanes)
{
    std::uint32_t product = 1;
    for (std::size_t i = 0; i < lanes_per_vector; ++i) {
        product *= lanes[i];
    }
    return product;
}
#else
using lane_vector = std::uint32_t;
constexpr std::size_t lanes_per_vector = 1;
constexpr std::size_t vector_count = 8;

inline std::uint32_t product_of_lanes(const lane_vector& lanes)
{
    return lanes;
}
#endif
constexpr std::size_t lane_count = lanes_per_vector * vector_count;

TAVIK_CPU_DISPATCH
std::uint32_t power_in_lanes(std::uint32_t base, std::uint32_t factors)
{
    std::array<lane_vector, vector_count> lanes{};
    for (lane_vector& lane : lanes) {
        lane = lane_vector{} + 1U;
    }
    const std::uint32_t rounds = factors / lane_count;
    std::uint32_t round_base = base;
    for (std::uint32_t round = 0; round < rounds; ++round) {
        keep_opaque(round_base);
        const lane_vector factor = lane_vector{} + round_base;
        for (lane_vector& lane : lanes) {
            lane *= factor;
        }
    }
    std::uint32_t product = 1;
    for (const lane_vector& lane : lanes) {
        product *= product_of_lanes(lane);
    }
    for (std::uint32_t rest = factors % lane_count; rest > 0; --rest) {
        product *= base;
    }
    return product;
}

} // namespace

std::uint32_t power_by_multiplication(std::uint32_t base, std::uint32_t factors)
{
    // The multiversioned function stays local: Clang wants every declaration
    // of it to carry the dispatch attribute.
    return power_in_lanes(base, factors);
}

std::uint32_t power_one_lane(std::uint32_t base, std::uint32_t factors)
{
    std::uint32_t product = 1;
    for (std::uint32_t factor = 0; factor < factors; ++factor) {
        // One chain of products: no vectorizing or reordering by the compiler.
        keep_opaque(product);
        product *= base;
    }
    return product;
}
