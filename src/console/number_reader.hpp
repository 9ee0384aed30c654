// Reading one number from a stream buffer by the program's own rules, the
// same on every standard library: what a prompt accepts is decided here.
#pragma once

#include <cstdint>
#include <optional>
#include <streambuf>

// Both skip white space (space, tab, line feed, vertical tab, form feed,
// carriage return) across any number of lines, consume what can continue a
// number of their form and leave the first character that cannot unread. A
// sign with no digit after it is consumed and the read fails; so is the end
// of input before a digit.

// --- Integers -------------------------------------------------------------
// An optional + or -, then decimal digits. Out of -2^31 to 2^31 - 1 every
// digit is consumed and the read fails.
std::optional<std::int32_t> scan_int(std::streambuf& in);

// --- Decimals -------------------------------------------------------------
// An optional sign, digits with at most one point (.5 and 5. included), then
// optionally e or E, an optional sign and digits; a mark with no digit after
// it is consumed and counts for nothing. A point with no digit fails the read
// after it is consumed. The value is the nearest double; beyond the largest
// double the read fails, below half the smallest subnormal it is a zero of
// its sign. Works in a fixed amount of memory however long the number is.
std::optional<double> scan_decimal(std::streambuf& in);
