// Integer powers by plain repeated multiplication, modulo 2^32.
#pragma once

#include <cstdint>

// The product of `factors` copies of `base`, modulo 2^32 (1 for no factors).
// Multiplies once per factor, spread over independent lanes that the compiler
// turns into vector code; no squaring or other shortcut.
std::uint32_t power_by_multiplication(std::uint32_t base, std::uint32_t factors);

// The same product with a single accumulator: the reference the lane loop is
// tested and measured against.
std::uint32_t power_one_lane(std::uint32_t base, std::uint32_t factors);
