// The lane loop against the one-accumulator loop: counts that hit every
// remainder of the lane width, the small counts, and counts of billions.
#include "power_loop.hpp"

#include <gtest/gtest.h>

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

// The dispatch takes the best level this processor runs; the line it prints
// lets a run under an emulated processor be checked for the level it chose.
TEST(power_loop, chooses_the_best_level_this_processor_runs)
{
    power_level best = power_level::baseline;
    for (const power_level level : levels) {
        if (power_level_runs_here(level)) {
            best = level;
        }
    }
    EXPECT_EQ(power_level_chosen(), best);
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
