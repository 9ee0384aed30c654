// The platform layer on Windows: standard input and output in text mode
// through the C runtime's descriptors, and clearing by the "cls" command.
// When standard output is a console, the texts go to it as UTF-16 through
// WriteConsoleW, so they read right whatever the console's code page;
// redirected, the bytes go out as they are.
#include "platform.hpp"

#include "character_boundary.hpp"
#include "console.hpp"
#include "input_buffer.hpp"
#include "output_buffer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;
constexpr unsigned int chunk_limit = 1U << 30;
// The code page of the texts as the compiler wrote them: 949 or 65001 (UTF-8).
constexpr UINT text_code_page = TAVIK_TEXT_CODE_PAGE;

std::size_t read_standard_input(void* /*context*/, char* data, std::size_t size)
{
    const auto chunk = static_cast<unsigned int>(size < chunk_limit ? size : chunk_limit);
    const int count = ::_read(standard_input, data, chunk);
    // An input that cannot be read any more ends like a pipe that ran dry.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void tell_standard_error(std::string_view text)
{
    // Best effort only: standard error is the last place left to tell, and a
    // failure to write there has nowhere further to go.
    const int ignored = ::_write(standard_error, text.data(), static_cast<unsigned int>(text.size()));
    (void)ignored;
}

[[noreturn]] void fail_on_write_error(int error)
{
    tell_standard_error("tavik: write error: ");
#if defined(_MSC_VER)
    // MSVC deprecates strerror in favour of its bounded form.
    std::array<char, 128> reason{};
    (void)strerror_s(reason.data(), reason.size(), error);
    tell_standard_error(reason.data());
#else
    tell_standard_error(std::strerror(error));
#endif
    tell_standard_error("\n");
    std::_Exit(1);
}

std::size_t write_standard_output(const char* data, std::size_t size)
{
    const auto chunk = static_cast<unsigned int>(size < chunk_limit ? size : chunk_limit);
    const int count = ::_write(standard_output, data, chunk);
    if (count <= 0) {
        // A write that takes nothing would never end: a failure too.
        fail_on_write_error(count == 0 ? EIO : errno);
    }
    return static_cast<std::size_t>(count);
}

// --- Writing to a console ----------------------------------------------------

HANDLE console_output = nullptr;

// Bytes of the text converted per piece, and the bytes of a character that a
// piece cut off, carried to the next one.
constexpr std::size_t console_piece = 2048;
std::array<char, console_piece + longest_character> console_bytes{};
std::size_t console_carried = 0;

void write_console_units(const wchar_t* units, std::size_t count)
{
    while (count > 0) {
        DWORD written = 0;
        if (WriteConsoleW(console_output, units, static_cast<DWORD>(count), &written, nullptr) == 0 ||
            written == 0) {
            fail_on_write_error(EIO);
        }
        units += written;
        count -= written;
    }
}

// Converts the whole characters among the bytes held, line breaks as CR LF
// as text mode writes them, and keeps the cut-off rest for the next piece.
void convert_held_bytes(bool to_the_end)
{
    const std::size_t held = console_carried;
    const text_encoding encoding = text_code_page == CP_UTF8 ? text_encoding::utf8 : text_encoding::cp949;
    const std::size_t complete =
        to_the_end ? held : whole_characters(encoding, std::string_view(console_bytes.data(), held));
    // Every byte gives at most one UTF-16 unit, and a line break two.
    std::array<wchar_t, console_bytes.size()> wide{};
    std::array<wchar_t, 2 * console_bytes.size()> console_units{};
    const int converted = complete == 0
        ? 0
        : MultiByteToWideChar(text_code_page, 0, console_bytes.data(), static_cast<int>(complete),
                              wide.data(), static_cast<int>(wide.size()));
    std::size_t units = 0;
    for (int i = 0; i < converted; ++i) {
        if (wide[static_cast<std::size_t>(i)] == L'\n') {
            console_units[units++] = L'\r';
        }
        console_units[units++] = wide[static_cast<std::size_t>(i)];
    }
    write_console_units(console_units.data(), units);
    std::copy(console_bytes.begin() + static_cast<std::ptrdiff_t>(complete),
              console_bytes.begin() + static_cast<std::ptrdiff_t>(held), console_bytes.begin());
    console_carried = held - complete;
}

std::size_t write_console(const char* data, std::size_t size)
{
    const std::size_t take = std::min(size, console_piece);
    std::copy_n(data, take, console_bytes.begin() + static_cast<std::ptrdiff_t>(console_carried));
    console_carried += take;
    convert_held_bytes(false);
    return take;
}

bool is_console(HANDLE handle, DWORD& mode)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

} // namespace

void run_on_standard_console(void (*run)())
{
    DWORD mode = 0;
    const bool input_console = is_console(GetStdHandle(STD_INPUT_HANDLE), mode);
    // A console in line mode hands over one line per read; without line input
    // keys come as they are pressed, and Enter is a CR.
    const bool line_mode = !input_console || (mode & ENABLE_LINE_INPUT) != 0;
    // Text mode turns the console's CR LF into LF on input and back on output.
    // Keys without line input are taken as they are: text mode would hold a
    // CR back until the next key shows whether an LF follows.
    (void)::_setmode(standard_input, line_mode ? _O_TEXT : _O_BINARY);
    (void)::_setmode(standard_output, _O_TEXT);
    input_source source{read_standard_input, nullptr};
    if (input_console) {
        source.delivery = line_mode ? line_delivery::terminal_lines : line_delivery::terminal_keys;
        source.carriage_return_ends_line = !line_mode;
    }
    const HANDLE output_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (is_console(output_handle, mode)) {
        console_output = output_handle;
    }
    input_buffer input(source);
    output_buffer output(console_output != nullptr ? write_console : write_standard_output);
    attach_console(input, output);
    run();
    detach_console();
    if (console_carried > 0) {
        // A text that ended inside a character: what is left goes out as it converts.
        convert_held_bytes(true);
    }
}

void clear_console(std::ostream& out)
{
    // "cls" writes to the console itself, so what is buffered must go first.
    out.flush();
    // A failing "cls" leaves the screen as it was and the run goes on. The
    // command is a fixed word: nothing from outside reaches the interpreter.
    (void)std::system("cls"); // NOLINT(cert-env33-c)
}
