// The platform layer on Windows: standard input and output in text mode
// through the C runtime's descriptors, and clearing by the "cls" command.
#include "platform.hpp"

#include "console.hpp"
#include "input_buffer.hpp"
#include "output_buffer.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string_view>

namespace {

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;
constexpr unsigned int chunk_limit = 1U << 30;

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

void write_standard_output(const char* data, std::size_t size)
{
    while (size > 0) {
        const auto chunk = static_cast<unsigned int>(size < chunk_limit ? size : chunk_limit);
        const int count = ::_write(standard_output, data, chunk);
        if (count < 0) {
            fail_on_write_error(errno);
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

} // namespace

void run_on_standard_console(void (*run)())
{
    // Text mode turns the console's CR LF into LF on input and back on output.
    (void)::_setmode(standard_input, _O_TEXT);
    (void)::_setmode(standard_output, _O_TEXT);
    input_buffer input({read_standard_input, nullptr});
    output_buffer output(write_standard_output);
    attach_console(input, output);
    run();
    detach_console();
}

void clear_console(std::ostream& out)
{
    // "cls" writes to the console itself, so what is buffered must go first.
    out.flush();
    // A failing "cls" leaves the screen as it was and the run goes on. The
    // command is a fixed word: nothing from outside reaches the interpreter.
    (void)std::system("cls"); // NOLINT(cert-env33-c)
}
