// The platform layer on Windows: standard input and output in text mode
// through the C runtime's descriptors, and clearing by the "cls" command.
// When standard output is a console, the texts go to it as UTF-16 through
// WriteConsoleW, so they read right whatever the console's code page;
// redirected, the bytes go out as they are.
#include "platform.hpp"

#include "character_boundary.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string_view>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#ifndef TAVIK_TEXT_CODE_PAGE
#define TAVIK_TEXT_CODE_PAGE 949
#endif

namespace {

constexpr int standard_input_fd = 0;
constexpr int standard_output_fd = 1;
constexpr int standard_error_fd = 2;
constexpr unsigned int chunk_limit = 1U << 30;
// The code page of the texts as the compiler wrote them: 949 or 65001 (UTF-8).
constexpr UINT text_code_page = TAVIK_TEXT_CODE_PAGE;
constexpr std::size_t held_room = standard_streams::console_piece + longest_character;

// How many characters a console without line input holds, typed and not yet
// read: its key presses that bring one. Other consoles and inputs: none is
// known to be there without waiting.
std::size_t keys_waiting(const standard_streams& streams)
{
    if (streams.console_input == nullptr || streams.delivery != line_delivery::terminal_keys) {
        return 0;
    }
    std::array<INPUT_RECORD, 256> records{};
    DWORD seen = 0;
    if (PeekConsoleInputW(static_cast<HANDLE>(streams.console_input), records.data(),
                          static_cast<DWORD>(records.size()), &seen) == 0) {
        return 0;
    }
    std::size_t keys = 0;
    for (DWORD i = 0; i < seen; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
            record.Event.KeyEvent.uChar.UnicodeChar != 0) {
            keys += record.Event.KeyEvent.wRepeatCount;
        }
    }
    return keys;
}

source_read read_standard_input(void* context, char* data, std::size_t size, read_wait wait)
{
    const auto& streams = *static_cast<const standard_streams*>(context);
    source_read result{0, streams.delivery, streams.carriage_return_ends_line};
    if (wait == read_wait::ready_only) {
        // As many bytes as there are keys: the read returns with what is
        // there at once, and the rest, if any, stays for the next.
        size = std::min(size, keys_waiting(streams));
        if (size == 0) {
            return result;
        }
    }
    const auto chunk = static_cast<unsigned int>(size < chunk_limit ? size : chunk_limit);
    const int count = ::_read(standard_input_fd, data, chunk);
    // An input that cannot be read any more ends like a pipe that ran dry.
    result.count = count > 0 ? static_cast<std::size_t>(count) : 0;
    return result;
}

std::size_t write_standard_output(void* /*context*/, const char* data, std::size_t size)
{
    const auto chunk = static_cast<unsigned int>(size < chunk_limit ? size : chunk_limit);
    const int count = ::_write(standard_output_fd, data, chunk);
    if (count <= 0) {
        // A write that takes nothing would never end: a failure too.
        fail_on_write_error(count == 0 ? EIO : errno);
    }
    return static_cast<std::size_t>(count);
}

// --- Writing to a console ----------------------------------------------------

void write_console_units(HANDLE console, const wchar_t* units, std::size_t count)
{
    while (count > 0) {
        DWORD written = 0;
        if (WriteConsoleW(console, units, static_cast<DWORD>(count), &written, nullptr) == 0 ||
            written == 0) {
            fail_on_write_error(EIO);
        }
        units += written;
        count -= written;
    }
}

// Converts the whole characters among the bytes held, line breaks as CR LF
// as text mode writes them, and keeps the cut-off rest for the next piece.
void convert_held_bytes(standard_streams& streams, bool to_the_end)
{
    auto& bytes = streams.held;
    const std::size_t held = streams.held_count;
    const text_encoding encoding = text_code_page == CP_UTF8 ? text_encoding::utf8 : text_encoding::cp949;
    const std::size_t complete =
        to_the_end ? held : whole_characters(encoding, std::string_view(bytes.data(), held));
    // Every byte gives at most one UTF-16 unit, and a line break two.
    std::array<wchar_t, held_room> wide{};
    std::array<wchar_t, 2 * held_room> console_units{};
    const int converted = complete == 0
        ? 0
        : MultiByteToWideChar(text_code_page, 0, bytes.data(), static_cast<int>(complete), wide.data(),
                              static_cast<int>(wide.size()));
    std::size_t units = 0;
    for (int i = 0; i < converted; ++i) {
        if (wide[static_cast<std::size_t>(i)] == L'\n') {
            console_units[units++] = L'\r';
        }
        console_units[units++] = wide[static_cast<std::size_t>(i)];
    }
    write_console_units(static_cast<HANDLE>(streams.console_output), console_units.data(), units);
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(complete),
              bytes.begin() + static_cast<std::ptrdiff_t>(held), bytes.begin());
    streams.held_count = held - complete;
}

std::size_t write_console(void* context, const char* data, std::size_t size)
{
    auto& streams = *static_cast<standard_streams*>(context);
    const std::size_t take = std::min(size, standard_streams::console_piece);
    std::copy_n(data, take, streams.held.begin() + static_cast<std::ptrdiff_t>(streams.held_count));
    streams.held_count += take;
    convert_held_bytes(streams, false);
    return take;
}

void clear_by_cls(void* /*context*/, std::streambuf& pending)
{
    // "cls" writes to the console itself, so what is buffered must go first.
    pending.pubsync();
    // A failing "cls" leaves the screen as it was and the run goes on. The
    // command is a fixed word: nothing from outside reaches the interpreter.
    (void)std::system("cls"); // NOLINT(cert-env33-c)
}

bool is_console(HANDLE handle, DWORD& mode)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace

standard_streams prepare_standard_streams()
{
    standard_streams streams;
    DWORD mode = 0;
    const bool input_console = is_console(GetStdHandle(STD_INPUT_HANDLE), mode);
    // A console in line mode hands over one line per read; without line input
    // keys come as they are pressed, and Enter is a CR.
    const bool line_mode = !input_console || (mode & ENABLE_LINE_INPUT) != 0;
    // Text mode turns the console's CR LF into LF on input and back on output.
    // Keys without line input are taken as they are: text mode would hold a
    // CR back until the next key shows whether an LF follows.
    (void)::_setmode(standard_input_fd, line_mode ? _O_TEXT : _O_BINARY);
    (void)::_setmode(standard_output_fd, _O_TEXT);
    if (input_console) {
        streams.console_input = GetStdHandle(STD_INPUT_HANDLE);
        streams.delivery = line_mode ? line_delivery::terminal_lines : line_delivery::terminal_keys;
        streams.carriage_return_ends_line = !line_mode;
    }
    const HANDLE output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (is_console(output_handle, mode)) {
        streams.console_output = output_handle;
    }
    return streams;
}

void finish_standard_output(standard_streams& streams)
{
    if (streams.held_count > 0) {
        // A text that ended inside a character: what is left goes out as it converts.
        convert_held_bytes(streams, true);
    }
}

input_source standard_input(standard_streams& streams)
{
    return {read_standard_input, &streams};
}

output_sink standard_output(standard_streams& streams)
{
    return {streams.console_output != nullptr ? write_console : write_standard_output, clear_by_cls,
            &streams};
}

void write_standard_error(std::string_view text)
{
    // Best effort only: a failure to write to standard error has nowhere
    // further to go.
    const int ignored = ::_write(standard_error_fd, text.data(), static_cast<unsigned int>(text.size()));
    (void)ignored;
}
