// The power calculation: an integer base times itself, once per factor of the
// count, every product wrapping modulo 2^32.
#include "power.hpp"

#include "console.hpp"
#include "power_loop.hpp"

#include <string_view>

namespace {
namespace prompt {
constexpr std::string_view base = "제곱할 수를 입력하시오.\n";
constexpr std::string_view count = "제곱할 갯수를 입력하시오.\n";
} // namespace prompt
} // namespace

void run_power_calculation()
{
    new_screen();
    const std::int32_t base = read_int(prompt::base);
    const std::int32_t count = read_int(prompt::count);
    // A negative count is no number of factors: it has no result.
    if (input_failed() || count < 0) {
        print_text(invalid_input_note);
    } else {
        const std::uint32_t power =
            power_by_multiplication(static_cast<std::uint32_t>(base), static_cast<std::uint32_t>(count));
        print_int(static_cast<std::int32_t>(power));
    }
    finish_with_result();
}
