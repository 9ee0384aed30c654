// The shape both calculation menus share: four operations, by menu item, each
// with its two operand prompts, and the one way a chosen operation runs.
#pragma once

#include "console.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

enum class operation { add = 1, subtract, multiply, divide };

struct operand_prompts {
    std::string_view first;
    std::string_view second;
};

// Item n of a menu is operation n, asked for with prompts[n - 1].
using operation_table = std::array<operand_prompts, 4>;

// The operation a menu choice picks, or nothing when it picks none.
inline std::optional<operation> operation_of(std::int32_t choice)
{
    if (choice < 1 || choice > static_cast<std::int32_t>(std::tuple_size_v<operation_table>)) {
        return std::nullopt;
    }
    return static_cast<operation>(choice);
}

// One calculation: a new screen, both operands read with their prompts, the
// result written (the invalid-input note instead when an operand could not
// be read), and the closing wait.
template <typename number>
void run_operation(const operation_table& prompts, operation op, number (*read)(std::string_view),
                   void (*write_result)(operation, number, number))
{
    const operand_prompts& prompt = prompts[static_cast<std::size_t>(op) - 1];
    new_screen();
    const number first = read(prompt.first);
    const number second = read(prompt.second);
    if (input_failed()) {
        print_text(invalid_input_note);
    } else {
        write_result(op, first, second);
    }
    finish_with_result();
}
