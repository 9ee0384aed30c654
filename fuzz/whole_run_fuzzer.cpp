// libFuzzer target: the fuzzer's bytes are the keystrokes of one whole run,
// banner to end, fed in pieces of changing size; the screens go to memory.
#include "console.hpp"
#include "input_buffer.hpp"
#include "run.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// Keystrokes handed out the way a pipe may: in pieces of 1, 2, 3, 5, 8 and 13 bytes.
struct keystrokes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t piece = 0;

    static std::size_t read(void* context, char* out, std::size_t room)
    {
        static constexpr std::array<std::size_t, 6> pieces = {1, 2, 3, 5, 8, 13};
        auto& self = *static_cast<keystrokes*>(context);
        const std::size_t count = std::min({room, self.size, pieces[self.piece++ % pieces.size()]});
        std::memcpy(out, self.data, count);
        self.data += count;
        self.size -= count;
        return count;
    }
};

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
    input_buffer in({keystrokes::read, &keys});
    std::stringbuf out;
    attach_console(in, out);
    run_tavik();
    detach_console();
    check_screens(out.view());
    return 0;
}
