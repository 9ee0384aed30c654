// The platform layer on Linux, macOS and other POSIX systems: raw reads and
// writes on file descriptors 0 and 1, and clearing by escape sequence.
// Descriptors in non-blocking mode are waited on with poll; their flags, and
// a terminal's settings, are left alone, since the open file is shared with
// the shell.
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

// Waits until `fd` is ready for `events`, or has hung up or failed, and
// returns what poll saw: the call that follows says which.
short wait_until_ready(int fd, short events)
{
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, -1) < 0 && errno == EINTR) { }
    return ready.revents;
}

// A terminal out of line mode may be set to poll (VMIN 0): its read gives 0
// when no key has come yet, and only a hang-up is the end of its input.
bool input_reads_nothing_yet = false;

std::size_t read_standard_input(void* /*context*/, char* data, std::size_t size)
{
    bool hung_up = false;
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, data, size);
        if (count > 0 || (count == 0 && (!input_reads_nothing_yet || hung_up))) {
            return static_cast<std::size_t>(count);
        }
        if (count == 0 || would_block(errno)) {
            // After a hang-up one more read takes what is left, then the input ends.
            hung_up = (wait_until_ready(STDIN_FILENO, POLLIN) & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        } else if (errno != EINTR) {
            // An input that cannot be read any more ends like a pipe that ran dry.
            return 0;
        }
    }
}

// A terminal in line mode hands over one line per read; out of it, keys
// come as they are pressed. Without CR-to-LF translation Enter sends CR.
input_source standard_input_source()
{
    input_source source{read_standard_input, nullptr};
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) == 0) {
        const bool line_mode = (settings.c_lflag & ICANON) != 0;
        source.delivery = line_mode ? line_delivery::terminal_lines : line_delivery::terminal_keys;
        source.carriage_return_ends_line = (settings.c_iflag & (ICRNL | IGNCR)) == 0;
        input_reads_nothing_yet = !line_mode;
    }
    return source;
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

std::size_t write_standard_output(const char* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = ::write(STDOUT_FILENO, data, size);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
        if (count < 0 && would_block(errno)) {
            (void)wait_until_ready(STDOUT_FILENO, POLLOUT);
        } else if (count == 0 || errno != EINTR) {
            // A write that takes nothing would never end: a failure too.
            fail_on_write_error(count == 0 ? EIO : errno);
        }
    }
}

} // namespace

void run_on_standard_console(void (*run)())
{
    input_buffer input(standard_input_source());
    output_buffer output(write_standard_output);
    attach_console(input, output);
    run();
    detach_console();
}

void clear_console(std::ostream& out)
{
    out << clear_sequence;
}
