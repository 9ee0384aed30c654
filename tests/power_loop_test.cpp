// The lane loop against the one-accumulator loop: counts that hit every
// remainder of the lane width, the small counts, and counts of billions.
#include "power_loop.hpp"

#include <gtest/gtest.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// An independent reference for counts too large for the plain loop in a test.
std::uint32_t power_by_squaring(std::uint32_t base, std::uint32_t exponent)
{
    std::uint32_t result = 1;
    while (exponent != 0) {
        if ((exponent & 1U) != 0) {
            result *= base;
        }
        base *= base;
        exponent >>= 1U;
    }
    return result;
}

const std::vector<std::uint32_t> bases = {
    0, 1, 2, 3, 5, 0xFFFFFFFFU /* -1 */, 0xFFFFFFF9U /* -7 */, 0x80000000U, 12345, 0x9E3779B9U};

constexpr power_level levels[] = {power_level::baseline, power_level::sse41, power_level::avx2};

// Every level this processor runs, against the plain loop.
TEST(power_loop, matches_the_plain_loop_for_every_remainder_of_the_lane_width)
{
    for (const power_level level : levels) {
        if (!power_level_runs_here(level)) {
            continue;
        }
        for (const std::uint32_t base : bases) {
            for (std::uint32_t count = 0; count < 300; ++count) {
                ASSERT_EQ(power_at_level(level, base, count), power_one_lane(base, count))
                    << power_level_name(level) << " base " << base << " count " << count;
            }
            for (const std::uint32_t count : {1000003U, 1048576U, 1048639U}) {
                ASSERT_EQ(power_at_level(level, base, count), power_one_lane(base, count))
                    << power_level_name(level) << " base " << base << " count " << count;
            }
        }
    }
    EXPECT_EQ(power_by_multiplication(3, 1048639U), power_one_lane(3, 1048639U));
}

#if defined(__x86_64__) && GTEST_HAS_DEATH_TEST && !defined(_WIN32)
// Each level is its own code: on a processor without a level's instructions
// (an emulated Core 2 or Nehalem in the cpu-levels stage), that level's loop
// must stop on an illegal instruction, not quietly run another level's code.
TEST(power_loop, a_level_this_processor_cannot_run_is_its_own_code)
{
    for (const power_level level : levels) {
        if (!power_level_runs_here(level)) {
            EXPECT_EXIT(power_at_level(level, 3, 100000), testing::KilledBySignal(SIGILL), "")
                << power_level_name(level);
        }
    }
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The best level by what the processor says of itself, asked with CPUID and
// XGETBV here rather than through the code under test: SSE4.1 (leaf 1, ECX),
// AVX2 (leaf 7, EBX) where the system saves the YMM registers (XCR0).
power_level best_level_by_cpuid()
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return power_level::baseline;
    }
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    bool ymm_saved = false;
    if ((ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0) {
        unsigned low = 0;
        unsigned high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        ymm_saved = (low & 6U) == 6U;
    }
    unsigned ebx7 = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx7, &ecx, &edx) == 0) {
        ebx7 = 0;
    }
    if (ymm_saved && (ebx7 & bit_AVX2) != 0) {
        return power_level::avx2;
    }
    return sse41 ? power_level::sse41 : power_level::baseline;
}
#else
power_level best_level_by_cpuid()
{
    return power_level::baseline; // the vector levels are x86-64's
}
#endif

// The dispatch takes the best level this processor runs, and a level runs
// exactly where the processor has it; the line it prints lets a run under an
// emulated processor be checked for the level it chose.
TEST(power_loop, chooses_the_best_level_this_processor_runs)
{
    const power_level best = best_level_by_cpuid();
    EXPECT_EQ(power_level_chosen(), best) << "the processor's best is " << power_level_name(best);
    for (const power_level level : levels) {
        EXPECT_EQ(power_level_runs_here(level), level <= best) << power_level_name(level);
    }
    std::printf("power level chosen: %s\n", power_level_name(power_level_chosen()));
}

// One case per base, so that the slow counts of many bases run side by side.
class largest_counts : public testing::TestWithParam<std::uint32_t> { };

TEST_P(largest_counts, match_the_power)
{
    const std::uint32_t base = GetParam();
    for (const std::uint32_t count : {2147483647U, 2147483646U, 2147483583U}) {
        ASSERT_EQ(power_by_multiplication(base, count), power_by_squaring(base, count))
            << "base " << base << " count " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(power_loop, largest_counts, testing::ValuesIn(bases));

} // namespace
