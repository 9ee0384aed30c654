// libFuzzer target: the fuzzer's bytes are the keystrokes of one whole run,
// banner to end, fed in pieces of changing size; the screens go to memory.
#include "console.hpp"
#include "input_buffer.hpp"
#include "keystrokes.hpp"
#include "run.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace {

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Every run starts with the banner and the main menu and ends with one of the
// program's own endings: the farewell, the invalid-choice note, the credits,
// or the closing note of a calculation.
void check_screens(std::string_view screens)
{
    constexpr std::string_view opening = "***************\n Tavik program\n***************\nbuild 30\n";
    constexpr std::string_view main_menu = "\x1b[H\x1b[2J\x1b[3J********************\n Tavik program menu\n";
    constexpr std::array<std::string_view, 4> endings = {
        "your choice >>사용해주셔서 감사합니다.\n",
        "your choice >>잘못된 선택입니다.\n",
        "다운로드해주셔서 감사합니다.\n",
        "\n엔터를 누르십시오.\n",
    };
    const bool opened = starts_with(screens, opening) && screens.find(main_menu) != std::string_view::npos;
    const bool ended = std::any_of(endings.begin(), endings.end(),
                                   [&](std::string_view ending) { return ends_with(screens, ending); });
    if (!opened || !ended) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keystrokes keys{data, size};
    input_buffer in(keys.source());
    std::stringbuf out;
    attach_console(in, out);
    run_tavik();
    detach_console();
    check_screens(out.view());
    return 0;
}
