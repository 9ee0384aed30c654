// The intermediate calculation menu: add, subtract, multiply or divide two
// single-precision numbers, each result rounded once to single precision.
#include "intermediate.hpp"

#include "console.hpp"
#include "operations.hpp"
#include "power.hpp"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 5> menu_items = {
    "1.소수 더하기\n", "2.소수 빼기\n", "3.소수 곱하기\n", "4.소수 나누기\n", "5.제곱 계산\n",
};
constexpr menu intermediate_menu{
    .width = 29, .title = " Tavik program 중급계산 메뉴\n", .items = menu_items, .blank_lines = 6};
constexpr int power_choice = 5;

constexpr operation_table prompts = {{
    {"첫번째 더할 소수를 입력하시오\n", "두번째 더할 소수를 입력하시오\n"},
    {"첫번째 뺄 소수를 입력하시오\n", "두번째 뺄 소수를 입력하시오\n"},
    {"첫번째 곱할 소수를 입력하시오\n", "두번째 곱할 소수를 입력하시오\n"},
    {"첫번째 나눌 소수를 입력하시오\n", "두번째 나눌 소수를 입력하시오\n"},
}};

// IEEE 754 arithmetic: a zero divisor gives an infinity or a NaN, not a trap.
float calculate(operation op, float first, float second)
{
    switch (op) {
    case operation::add:
        return first + second;
    case operation::subtract:
        return first - second;
    case operation::multiply:
        return first * second;
    case operation::divide:
        break;
    }
    return first / second;
}

void print_result(operation op, float first, float second)
{
    print_decimal(calculate(op, first, second));
}

} // namespace

void run_intermediate_calculation()
{
    new_screen();
    const std::int32_t choice = show_menu(intermediate_menu);
    if (const std::optional<operation> op = operation_of(choice)) {
        run_operation<float>(prompts, *op, read_decimal, print_result);
    } else if (choice == power_choice) {
        run_power_calculation();
    } else {
        answer_invalid_choice();
    }
}
