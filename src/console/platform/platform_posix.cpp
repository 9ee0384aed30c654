// The platform layer on Linux, macOS and other POSIX systems: raw reads and
// writes on file descriptors 0, 1 and 2, and clearing by escape sequence. A
// terminal is read as it is set when its bytes come (tcgetattr before and
// after each read), so a mode changed while the program runs, even while it
// waits in a read, is followed. Descriptors in non-blocking mode are
// waited on with poll; their flags, and a terminal's settings, are left
// alone, since the open file is shared with the shell.
//
// Escape sequences sent (all to standard output, by the sink's clearing):
//   ESC [ H    cursor to row 1, column 1
//   ESC [ 2 J  erase the whole screen
//   ESC [ 3 J  erase the scrollback, so an old screen cannot be scrolled back to
#include "platform_posix.hpp"
#include "platform.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J\x1b[3J";

bool would_block(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// What the waits below wait for: standard input to read, standard output to write.
constexpr pollfd input_ready{STDIN_FILENO, POLLIN, 0};
constexpr pollfd output_ready{STDOUT_FILENO, POLLOUT, 0};

// Waits until the descriptor is ready for the events wanted, or has hung up
// or failed, and returns what poll saw: the call that follows says which. A
// timeout of 0 only looks. Where poll itself fails (no descriptor may be
// polled, say), it waits a little instead, so that the caller's retries do
// not spin, and returns nothing.
std::optional<short> poll_once(const posix_calls& calls, pollfd wanted, int timeout)
{
    pollfd ready = wanted;
    while (calls.poll(&ready, 1, timeout) < 0) {
        if (errno != EINTR) {
            if (timeout != 0) {
                constexpr timespec pause{0, 10'000'000};
                (void)calls.nanosleep(&pause, nullptr);
            }
            return std::nullopt;
        }
    }
    return ready.revents;
}

// The same, with a failed poll seen as nothing ready.
short wait_until_ready(const posix_calls& calls, pollfd wanted, int timeout = -1)
{
    return poll_once(calls, wanted, timeout).value_or(0);
}

// How the terminal on standard input is set at this moment: in line mode a
// read hands over one line; out of it keys come as they are pressed. Without
// CR-to-LF translation Enter sends CR. Nothing when it is no terminal (any
// more).
struct terminal_mode {
    bool line_mode;
    bool carriage_return_ends_line;
};

std::optional<terminal_mode> terminal_mode_now(const posix_calls& calls)
{
    termios settings{};
    if (calls.tcgetattr(STDIN_FILENO, &settings) != 0) {
        return std::nullopt;
    }
    return terminal_mode{(settings.c_lflag & ICANON) != 0, (settings.c_iflag & (ICRNL | IGNCR)) == 0};
}

// How long a terminal's poll waits before the mode is read and the read tried
// again. poll cannot be trusted to wake at a key: out of line mode with VMIN
// above 1 and no VTIME, Linux reports the terminal ready only once VMIN bytes
// are there, while a read of one byte takes a single key, and the mode may be
// set so by another process while poll waits. Short enough not to be
// noticed, long enough that an idle wait costs almost nothing. A blocking
// read never needs it: it wakes at the key whatever the mode becomes.
constexpr int key_look_interval_ms = 20;

// The mode the terminal has now that a read has returned, which decides what
// its bytes are: the mode may have been changed while the read waited.
terminal_mode mode_after_read(const posix_calls& calls, const terminal_mode& before)
{
    return terminal_mode_now(calls).value_or(before);
}

// Whether reads of standard input come back at once when nothing is there.
bool nonblocking(const posix_calls& calls)
{
    const int flags = calls.status_flags(STDIN_FILENO);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// A read's result, with how the terminal delivered it.
source_read delivered(std::size_t count, const terminal_mode& mode)
{
    return {count, mode.line_mode ? line_delivery::terminal_lines : line_delivery::terminal_keys,
            mode.carriage_return_ends_line};
}

// One read(2): the count, or -1 with errno, EINTR retried.
ssize_t read_once(const posix_calls& calls, char* data, std::size_t size)
{
    ssize_t count = 0;
    while ((count = calls.read(STDIN_FILENO, data, size)) < 0 && errno == EINTR) { }
    return count;
}

// What the terminal holds ready to read now.
std::size_t bytes_ready(const posix_calls& calls)
{
    int count = 0;
    return calls.bytes_ready(STDIN_FILENO, &count) == 0 && count > 0 ? static_cast<std::size_t>(count) : 0;
}

// A pipe or a file: blocks until bytes come; 0 is the end of input.
std::size_t read_stream(const posix_calls& calls, char* data, std::size_t size)
{
    for (;;) {
        const ssize_t count = read_once(calls, data, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        if (!would_block(errno)) {
            // An input that cannot be read any more ends like a pipe that ran dry.
            return 0;
        }
        (void)wait_until_ready(calls, input_ready);
    }
}

// Completes a read of `count` bytes as the terminal is set now: out of line
// mode it takes what else has arrived; back in line mode after a read of one
// key, the rest of that key's line, which the terminal holds whole by then.
std::size_t take_the_rest(const posix_calls& calls, char* data, std::size_t size, std::size_t count,
                          const terminal_mode& now)
{
    const bool line_goes_on = now.line_mode && count == 1 && data[0] != '\n';
    if (count >= size || (now.line_mode && !line_goes_on)) {
        return count;
    }
    const std::size_t ready = std::min(bytes_ready(calls), size - count);
    const ssize_t more = ready > 0 ? read_once(calls, data + count, ready) : 0;
    return count + (more > 0 ? static_cast<std::size_t>(more) : 0);
}

// A terminal, read as it is set when its bytes come. In line mode a read of 0
// bytes is the end of input (Ctrl-D on an empty line), unless the terminal
// left line mode meanwhile; a non-blocking terminal in line mode is read only
// once poll has reported a line or an end waiting, so that a read of 0 there
// is never the VMIN 0 of a mode set by another process for a moment around
// the read. Out of line mode the read asks for one byte, which comes as soon
// as a key does whatever VMIN says, and then for what else is there; a read
// of 0 bytes there is no key yet (VMIN 0), and only a hang-up ends the input.
// Where the read cannot wait itself (a non-blocking terminal, or VMIN 0),
// poll waits, in looks of key_look_interval_ms.
source_read read_terminal(const posix_calls& calls, char* data, std::size_t size)
{
    bool hung_up = false;
    for (;;) {
        const std::optional<terminal_mode> mode = terminal_mode_now(calls);
        if (!mode) {
            return {read_stream(calls, data, size)};
        }
        // Where poll itself fails, the read is tried all the same (after its pause).
        const bool polled = mode->line_mode && nonblocking(calls);
        if (polled && poll_once(calls, input_ready, key_look_interval_ms) == short{0}) {
            continue;
        }
        const ssize_t count = read_once(calls, data, mode->line_mode ? size : 1);
        if (count > 0) {
            const terminal_mode now = mode_after_read(calls, *mode);
            return delivered(take_the_rest(calls, data, size, static_cast<std::size_t>(count), now), now);
        }
        if (count < 0 && !would_block(errno)) {
            return delivered(0, *mode);
        }
        if (count == 0 && mode->line_mode) {
            const std::optional<terminal_mode> after = terminal_mode_now(calls);
            if (!after || after->line_mode) {
                return delivered(0, *mode);
            }
        } else if (count == 0 && hung_up) {
            return delivered(0, *mode);
        } else if (!polled) {
            // After a hang-up one more read takes what is left, then the input ends.
            hung_up = (wait_until_ready(calls, input_ready, key_look_interval_ms) &
                       (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
    }
}

// What has already arrived, without waiting.
source_read read_ready(const standard_streams& streams, char* data, std::size_t size)
{
    const posix_calls& calls = *streams.calls;
    const std::optional<terminal_mode> mode = streams.terminal ? terminal_mode_now(calls) : std::nullopt;
    std::size_t ready = 0;
    if (mode) {
        ready = std::min(bytes_ready(calls), size);
    } else if ((wait_until_ready(calls, input_ready, 0) & POLLIN) != 0) {
        ready = size;
    }
    const ssize_t count = ready > 0 ? read_once(calls, data, ready) : 0;
    const std::size_t taken = count > 0 ? static_cast<std::size_t>(count) : 0;
    return mode ? delivered(taken, *mode) : source_read{taken};
}

source_read read_standard_input(void* context, char* data, std::size_t size, read_wait wait)
{
    const auto& streams = *static_cast<const standard_streams*>(context);
    if (wait == read_wait::ready_only) {
        return read_ready(streams, data, size);
    }
    return streams.terminal ? read_terminal(*streams.calls, data, size)
                            : source_read{read_stream(*streams.calls, data, size)};
}

std::size_t write_standard_output(void* context, const char* data, std::size_t size)
{
    const posix_calls& calls = *static_cast<const standard_streams*>(context)->calls;
    for (;;) {
        const ssize_t count = calls.write(STDOUT_FILENO, data, size);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
        if (count < 0 && would_block(errno)) {
            (void)wait_until_ready(calls, output_ready);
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

int fionread(int fd, int* count)
{
    return ::ioctl(fd, FIONREAD, count);
}

int status_flags(int fd)
{
    return ::fcntl(fd, F_GETFL);
}

constexpr posix_calls real_calls{::read, ::write, ::poll, ::tcgetattr, fionread, ::nanosleep, status_flags};

} // namespace

standard_streams prepare_standard_streams(const posix_calls& calls)
{
    // A pipe or a file never becomes a terminal: only a terminal's mode is
    // asked at each read.
    standard_streams streams;
    streams.calls = &calls;
    streams.terminal = terminal_mode_now(calls).has_value();
    return streams;
}

standard_streams prepare_standard_streams()
{
    return prepare_standard_streams(real_calls);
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
