// The platform layer on Linux, macOS and other POSIX systems: raw reads and
// writes on file descriptors 0, 1 and 2, and clearing by escape sequence.
// Descriptors in non-blocking mode are waited on with poll; their flags, and
// a terminal's settings, are left alone, since the open file is shared with
// the shell.
//
// Escape sequences sent (all to standard output, by the sink's clearing):
//   ESC [ H    cursor to row 1, column 1
//   ESC [ 2 J  erase the whole screen
//   ESC [ 3 J  erase the scrollback, so an old screen cannot be scrolled back to
#include "platform.hpp"

#include <cerrno>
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
// returns what poll saw: the call that follows says which. A timeout of 0
// only looks.
short wait_until_ready(int fd, short events, int timeout = -1)
{
    pollfd ready{fd, events, 0};
    while (::poll(&ready, 1, timeout) < 0 && errno == EINTR) { }
    return ready.revents;
}

std::size_t read_waiting(const standard_streams& streams, char* data, std::size_t size)
{
    bool hung_up = false;
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, data, size);
        if (count > 0 || (count == 0 && (!streams.reads_nothing_yet || hung_up))) {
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

std::size_t read_ready(char* data, std::size_t size)
{
    if ((wait_until_ready(STDIN_FILENO, POLLIN, 0) & POLLIN) == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, data, size);
        if (count >= 0 || errno != EINTR) {
            return count > 0 ? static_cast<std::size_t>(count) : 0;
        }
    }
}

source_read read_standard_input(void* context, char* data, std::size_t size, read_wait wait)
{
    const auto& streams = *static_cast<const standard_streams*>(context);
    const std::size_t count =
        wait == read_wait::until_some ? read_waiting(streams, data, size) : read_ready(data, size);
    return {count, streams.delivery, streams.carriage_return_ends_line};
}

std::size_t write_standard_output(void* /*context*/, const char* data, std::size_t size)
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

// The sequence goes out with the text before it, in the same write.
void clear_by_escape_sequence(void* /*context*/, std::streambuf& pending)
{
    pending.sputn(clear_sequence.data(), static_cast<std::streamsize>(clear_sequence.size()));
}

} // namespace

standard_streams open_standard_streams()
{
    // A terminal in line mode hands over one line per read; out of it, keys
    // come as they are pressed. Without CR-to-LF translation Enter sends CR.
    standard_streams streams;
    termios settings{};
    if (::tcgetattr(STDIN_FILENO, &settings) == 0) {
        const bool line_mode = (settings.c_lflag & ICANON) != 0;
        streams.delivery = line_mode ? line_delivery::terminal_lines : line_delivery::terminal_keys;
        streams.carriage_return_ends_line = (settings.c_iflag & (ICRNL | IGNCR)) == 0;
        streams.reads_nothing_yet = !line_mode;
    }
    return streams;
}

void finish_standard_output(standard_streams& /*streams*/)
{
    // Every byte has been written by the time the output buffer is flushed.
}

input_source standard_input(standard_streams& streams)
{
    return {read_standard_input, &streams};
}

output_sink standard_output(standard_streams& streams)
{
    return {write_standard_output, clear_by_escape_sequence, &streams};
}

void write_standard_error(std::string_view text)
{
    // Best effort only: a failure to write to standard error has nowhere
    // further to go.
    const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}
