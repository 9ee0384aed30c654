// The platform layer on Linux, macOS and other POSIX systems: raw reads and
// writes on file descriptors 0 and 1, and clearing by escape sequence.
// Descriptors in non-blocking mode are waited on with poll; their flags are
// left alone, since the open file is shared with the shell.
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
#include <poll.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Waits until `fd` is ready for `events`, or has hung up or failed: the call
// that follows then says which.
void wait_until_ready(int fd, short events)
{
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) { }
}

std::size_t read_standard_input(void* /*context*/, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, data, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (would_block(errno)) {
            wait_until_ready(STDIN_FILENO, POLLIN);
        } else if (errno != EINTR) {
            // An input that cannot be read any more ends like a pipe that ran dry.
            return 0;
        }
    }
}

// A terminal in line mode hands over one line per read.
bool input_is_line_mode_terminal()
{
    termios settings{};
    return ::tcgetattr(STDIN_FILENO, &settings) == 0 && (settings.c_lflag & ICANON) != 0;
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
            if (would_block(errno)) {
                wait_until_ready(STDOUT_FILENO, POLLOUT);
                continue;
            }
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
    input_buffer input({read_standard_input, nullptr, input_is_line_mode_terminal()});
    output_buffer output(write_standard_output);
    attach_console(input, output);
    run();
    detach_console();
}

void clear_console(std::ostream& out)
{
    out << clear_sequence;
}
