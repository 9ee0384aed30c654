// The power loop. Multiplication modulo 2^32 is associative and commutative,
// so the factors can be spread over many accumulators and combined at the end.
// On x86-64 the loop is built for the baseline, SSE4.1 and AVX2, and a
// function pointer set once from the processor's features picks one: no
// loader support (IFUNC) is needed, so static and musl builds and the BSDs
// dispatch the same way.
#include "power_loop.hpp"

#include <array>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#define TAVIK_X86_LEVELS 1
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
using wide_vector = std::uint32_t __attribute__((vector_size(32)));
// Four 32-bit lanes: one SSE register. Twelve of the wide vectors would need
// 24 of the 16 SSE registers, so the SSE4.1 level has a shape of its own.
using narrow_vector = std::uint32_t __attribute__((vector_size(16)));

template <typename vector> std::uint32_t product_of_lanes(const vector& lanes)
{
    std::uint32_t product = 1;
    for (std::size_t i = 0; i < sizeof(vector) / sizeof(std::uint32_t); ++i) {
        product *= lanes[i];
    }
    return product;
}
#define TAVIK_INLINE __attribute__((always_inline)) inline
#else
using wide_vector = std::uint32_t;

inline std::uint32_t product_of_lanes(const wide_vector& lanes)
{
    return lanes;
}
#define TAVIK_INLINE inline
#endif

// Twelve independent products in flight keep the vector multiplier busy
// through its latency, and still fit the sixteen registers with the base.
constexpr std::size_t vector_count = 12;

// The loop for one vector shape; inlined into each level's function, which
// compiles it for that level's instructions.
template <typename vector>
TAVIK_INLINE std::uint32_t power_in_lanes(std::uint32_t base, std::uint32_t factors)
{
    constexpr std::size_t lane_count = sizeof(vector) / sizeof(std::uint32_t) * vector_count;
    std::array<vector, vector_count> lanes{};
    for (vector& lane : lanes) {
        lane = vector{} + 1U;
    }
    const std::uint32_t rounds = factors / lane_count;
    std::uint32_t round_base = base;
    for (std::uint32_t round = 0; round < rounds; ++round) {
        keep_opaque(round_base);
        const vector factor = vector{} + round_base;
        for (vector& lane : lanes) {
            lane *= factor;
        }
    }
    std::uint32_t product = 1;
    for (const vector& lane : lanes) {
        product *= product_of_lanes(lane);
    }
    for (std::uint32_t rest = factors % lane_count; rest > 0; --rest) {
        product *= base;
    }
    return product;
}

std::uint32_t power_baseline(std::uint32_t base, std::uint32_t factors)
{
    return power_in_lanes<wide_vector>(base, factors);
}

#if defined(TAVIK_X86_LEVELS)
__attribute__((target("sse4.1"))) std::uint32_t power_sse41(std::uint32_t base, std::uint32_t factors)
{
    return power_in_lanes<narrow_vector>(base, factors);
}

__attribute__((target("avx2"))) std::uint32_t power_avx2(std::uint32_t base, std::uint32_t factors)
{
    return power_in_lanes<wide_vector>(base, factors);
}
#endif

using power_function = std::uint32_t (*)(std::uint32_t, std::uint32_t);

power_function function_of(power_level level)
{
#if defined(TAVIK_X86_LEVELS)
    if (level == power_level::avx2) {
        return power_avx2;
    }
    if (level == power_level::sse41) {
        return power_sse41;
    }
#endif
    (void)level;
    return power_baseline;
}

} // namespace

bool power_level_runs_here(power_level level)
{
#if defined(TAVIK_X86_LEVELS)
    __builtin_cpu_init();
    if (level == power_level::avx2) {
        return static_cast<bool>(__builtin_cpu_supports("avx2"));
    }
    if (level == power_level::sse41) {
        return static_cast<bool>(__builtin_cpu_supports("sse4.1"));
    }
#endif
    return level == power_level::baseline;
}

power_level power_level_chosen()
{
    for (const power_level level : {power_level::avx2, power_level::sse41}) {
        if (power_level_runs_here(level)) {
            return level;
        }
    }
    return power_level::baseline;
}

std::uint32_t power_at_level(power_level level, std::uint32_t base, std::uint32_t factors)
{
    return function_of(level)(base, factors);
}

const char* power_level_name(power_level level)
{
    switch (level) {
    case power_level::avx2:
        return "avx2";
    case power_level::sse41:
        return "sse4.1";
    case power_level::baseline:
        break;
    }
    return "baseline";
}

std::uint32_t power_by_multiplication(std::uint32_t base, std::uint32_t factors)
{
    // Chosen at the first call, once: the processor does not change.
    static const power_function chosen = function_of(power_level_chosen());
    return chosen(base, factors);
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
