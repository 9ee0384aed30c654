// The platform layer on Linux, macOS and other POSIX systems: raw reads and
// writes on file descriptors 0 and 1, and clearing by escape sequence.
//
// Escape sequences sent (all to standard output, by clear_console):
//   ESC [ H    cursor to row 1, column 1
//   ESC [ 2 J  erase the whole screen
//   ESC [ 3 J  erase the scrollback, so an old screen cannot be scrolled back to
#include "platform.hpp"

#include "console.hpp"
#include "input_buffer.hpp"
#include "output_buffer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

std::size_t read_standard_input(void* /*context*/, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, data, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (errno != EINTR) {
            // An input that cannot be read any more ends like a pipe that ran dry.
            return 0;
        }
    }
}

void tell_standard_error(std::string_view text)
{
    // Best effort only: standard error is the last place left to tell, and a
    // failure to write there has nowhere further to go.
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

[[noreturn]] void fail_on_write_error(int error)
{
    tell_standard_error("tavik: write error: ");
    tell_standard_error(std::strerror(error));
    tell_standard_error("\n");
    std::_Exit(1);
}

void write_standard_output(const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t count = ::write(STDOUT_FILENO, data, size);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail_on_write_error(errno);
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

} // namespace

void run_on_standard_console(void (*run)())
{
    input_buffer input({read_standard_input, nullptr});
    output_buffer output(write_standard_output);
    attach_console(input, output);
    run();
    detach_console();
}

void clear_console(std::ostream& out)
{
    out << clear_sequence;
}
