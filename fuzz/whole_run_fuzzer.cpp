// libFuzzer target: the fuzzer's bytes are the keystrokes of one whole run,
// banner to end, fed in pieces of changing size; the screens go to memory.
#include "build_info.hpp"
#include "console.hpp"
#include "input_buffer.hpp"
#include "output_buffer.hpp"
#include "run.hpp"
#include "scripted_source.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The screens in memory, cleared the way a terminal is.
struct screens {
    std::string text;

    static std::size_t write(void* context, const char* data, std::size_t size)
    {
        static_cast<screens*>(context)->text.append(data, size);
        return size;
    }

    static void clear(void* /*context*/, std::streambuf& pending)
    {
        constexpr std::string_view sequence = "\x1b[H\x1b[2J\x1b[3J";
        pending.sputn(sequence.data(), static_cast<std::streamsize>(sequence.size()));
    }

    output_sink sink() { return {write, clear, this}; }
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
    constexpr std::string_view opening =
        "***************\n Tavik program\n***************\nbuild " TAVIK_BUILD_NUMBER "\n";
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
    // Handed out the way a pipe may bring them.
    scripted_source keys = scripted_source::in_pieces(
        std::string_view(reinterpret_cast<const char*>(data), size), {1, 2, 3, 5, 8, 13});
    input_buffer in(keys.source());
    screens shown;
    output_buffer out(shown.sink());
    const previous_buffers console = attach_console(in, out);
    run_tavik();
    detach_console(console);
    check_screens(shown.text);
    return 0;
}
