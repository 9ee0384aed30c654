// The simple calculation menu: add, subtract, multiply or divide two 32-bit
// integers, wrapping like two's-complement hardware.
#include "simple.hpp"

#include "console.hpp"
#include "operations.hpp"
#include "wrapping.hpp"

#include <array>
#include <string_view>

namespace {

// Shows the menu, maps the choice to an operation, then has run_operation read both operands and
// pass them to print_result. The choice number alone links the menu items, the operation values
// and the rows of prompts, so all three must keep the same order.
constexpr std::array<std::string_view, 4> menu_items = {
    "1.더하기\n",
    "2.빼기\n",
    "3.곱하기\n",
    "4.나누기\n",
};
constexpr menu simple_menu{
    .width = 29, .title = " Tavik program 단순계산 메뉴\n", .items = menu_items, .blank_lines = 6};

constexpr operation_table prompts = {{
    {"첫번째 더할 수를 입력하시오\n", "두번째 더할 수를 입력하시오\n"},
    {"첫번째 뺄 수를 입력하시오\n", "두번째 뺄 수를 입력하시오\n"},
    {"첫번째 곱할 수를 입력하시오\n", "두번째 곱할 수를 입력하시오\n"},
    {"첫번째 나눌 수를 입력하시오\n", "두번째 나눌 수를 입력하시오\n"},
}};

namespace division {
constexpr std::string_view quotient_label = "나눈 수\n";
constexpr std::string_view remainder_label = "나누고 남은 수\n";
// No line break here: finish_with_result writes one after the result.
constexpr std::string_view by_zero_note = "0으로 나눌 수 없습니다.";
} // namespace division

void print_division(std::int32_t dividend, std::int32_t divisor)
{
    // Must come before wrapping_divide, which needs a nonzero divisor.
    if (divisor == 0) {
        print_text(division::by_zero_note);
        return;
    }
    // Truncates toward zero: -7 by 2 gives quotient -3 and remainder -1.
    const int_division result = wrapping_divide(dividend, divisor);
    print_text(division::quotient_label);
    print_int(result.quotient);
    print_text(division::remainder_label);
    print_int(result.remainder);
}

// Reached only when both operands were read; otherwise run_operation writes the invalid-input
// note.
void print_result(operation op, std::int32_t first, std::int32_t second)
{
    switch (op) {
    case operation::add:
        // 2147483647 + 1 prints -2147483648.
        print_int(wrapping_add(first, second));
        break;
    case operation::subtract:
        print_int(wrapping_sub(first, second));
        break;
    case operation::multiply:
        print_int(wrapping_mul(first, second));
        break;
    case operation::divide:
        print_division(first, second);
        break;
    }
}

} // namespace

void run_simple_calculation()
{
    new_screen();
    const std::optional<operation> op = operation_of(show_menu(simple_menu));
    // Also catches a failed read, whose 0 lies outside 1 to 4.
    if (!op) {
        answer_invalid_choice();
        return;
    }
    run_operation<std::int32_t>(prompts, *op, read_int, print_result);
}
