// The run flow: the banner, the main menu, its dispatch and the credits screen.
#include "run.hpp"

#include "build_info.hpp"
#include "console.hpp"
#include "intermediate.hpp"
#include "simple.hpp"

#include <array>
#include <string_view>

namespace {

namespace banner {
constexpr int width = 15;
constexpr std::string_view title = " Tavik program\n";
// One line of the banner a row, as the screen shows them.
// clang-format off
constexpr std::array<std::string_view, 5> lines = {
    "build " TAVIK_BUILD_NUMBER "\n",
    "creator:Zentrivo (Kivelmo)\n",
    "E-Mail:" TAVIK_CONTACT_EMAIL "\n",
    "lastest update:2008/10/23\n",
    "엔터를 누르십시오\n",
};
// clang-format on
} // namespace banner

namespace main_menu {
constexpr std::array<std::string_view, 3> items = {
    "1.단순 계산\n",
    "2.중급 계산\n",
    "3.나가기\n",
};
constexpr menu shown{.width = 20, .title = " Tavik program menu\n", .items = items, .blank_lines = 7};
constexpr std::string_view farewell = "사용해주셔서 감사합니다.\n";
constexpr int simple_choice = 1;
constexpr int intermediate_choice = 2;
constexpr int exit_choice = 3;
constexpr int credits_choice = 8153;
} // namespace main_menu

namespace credits {
constexpr int width = 26;
constexpr std::string_view title = " Tavik program Easter Egg\n";
constexpr std::array<std::string_view, 6> lines = {
    "원하시는 이스터 에그를 선택하십시오.\n",
    "hahahaha! This is Easter Egg!\n",
    "만든놈:Kivelmo\n",
    "제작비:0원\n",
    "만들기 시작한 날짜 2008/09/01\n",
    "다운로드해주셔서 감사합니다.\n",
};
} // namespace credits

// The start-up banner; does not wait.
void show_banner()
{
    print_framed_title(banner::width, banner::title);
    for (const std::string_view line : banner::lines) {
        print_text(line);
    }
}

// The hidden credits path: the invalid-choice note, a wait, the credits, a wait.
void show_credits()
{
    answer_invalid_choice();
    // Only a clearing here: what was typed at the wait above reaches the next one.
    clear_screen();
    print_framed_title(credits::width, credits::title);
    for (const std::string_view line : credits::lines) {
        print_text(line);
    }
    wait_two_chars();
}

} // namespace

void run_tavik()
{
    show_banner();
    wait_one_char();
    new_screen();
    const std::int32_t choice = show_menu(main_menu::shown);
    switch (choice) {
    case main_menu::simple_choice:
        run_simple_calculation();
        break;
    case main_menu::intermediate_choice:
        run_intermediate_calculation();
        break;
    case main_menu::exit_choice:
        print_text(main_menu::farewell);
        break;
    case main_menu::credits_choice:
        show_credits();
        break;
    default:
        answer_invalid_choice();
        break;
    }
}
