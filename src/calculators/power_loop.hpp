// Integer powers by plain repeated multiplication, modulo 2^32.
#pragma once

#include <cstdint>

// The product of `factors` copies of `base`, modulo 2^32 (1 for no factors).
// Multiplies once per factor, spread over independent lanes that the compiler
// turns into vector code; no squaring or other shortcut. On x86-64 the lane
// loop is built for three processor levels, and the best one this processor
// runs is chosen once, at the first call.
std::uint32_t power_by_multiplication(std::uint32_t base, std::uint32_t factors);

// The same product with a single accumulator: the reference the lane loop is
// tested and measured against.
std::uint32_t power_one_lane(std::uint32_t base, std::uint32_t factors);

// --- Processor levels, for the tests and the benchmark -----------------------
// The levels the lane loop is built for: the architecture's baseline, and on
// x86-64 SSE4.1 (a 32-bit vector multiply in 16-byte vectors) and AVX2.
enum class power_level { baseline, sse41, avx2 };
// Whether this processor can run the level's code.
bool power_level_runs_here(power_level level);
// The level power_by_multiplication runs at here.
power_level power_level_chosen();
// The lane loop at that level; the processor must be able to run it.
std::uint32_t power_at_level(power_level level, std::uint32_t base, std::uint32_t factors);
// "baseline", "sse4.1" or "avx2".
const char* power_level_name(power_level level);
