// The platform layer on Linux, macOS and other POSIX systems: raw reads and
// writes on file descriptors 0, 1 and 2, and clearing by escape sequence.
// Standard input is read by one of three paths, chosen at each read: a pipe
// or a file, a terminal in line mode, a terminal out of line mode. A
// terminal's mode is looked at before each read and again when it returns,
// and whenever a wait ends, so a mode changed while the program runs, even
// while it waits for a key or is stopped, is followed: a switch hands the
// read over to the other terminal path. A wait interrupted by a signal (the
// continue after a stop) ends like any other, and the mode is looked at
// again. Descriptors in non-blocking mode are waited on with poll; their
// flags, and a terminal's settings, are left alone, since the open file is
// shared with the shell.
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
#include <signal.h>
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

// --- Waiting ---------------------------------------------------------------

// What the waits below wait for: standard input to read, standard output to write.
constexpr pollfd input_ready{STDIN_FILENO, POLLIN, 0};
constexpr pollfd output_ready{STDOUT_FILENO, POLLOUT, 0};

// What one poll saw.
enum class poll_answer {
    ready,       // what was waited for is there
    hung_up,     // the other end is gone, or the descriptor failed: what is left, then the end
    nothing_yet, // the timeout passed first
    interrupted, // a signal came first (the program was continued after a stop)
    failed,      // poll itself failed (no descriptor may be polled, say)
};

// One poll of the descriptor; a timeout of 0 only looks, -1 waits as long as
// it takes. Where poll fails it waits a little instead (unless it was only
// to look), so that a caller's retries do not spin.
poll_answer poll_once(const posix_calls& calls, pollfd wanted, int timeout)
{
    pollfd ready = wanted;
    const int found = calls.poll(&ready, 1, timeout);
    if (found < 0) {
        if (errno == EINTR) {
            return poll_answer::interrupted;
        }
        if (timeout != 0) {
            constexpr timespec pause{0, 10'000'000};
            (void)calls.nanosleep(&pause, nullptr);
        }
        return poll_answer::failed;
    }
    if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return poll_answer::hung_up;
    }
    return found > 0 && (ready.revents & wanted.events) != 0 ? poll_answer::ready : poll_answer::nothing_yet;
}

// How long a terminal's poll waits before the mode is looked at again. poll
// cannot be trusted to wake at a key: out of line mode with VMIN above 1 and
// no VTIME, Linux reports the terminal ready only once VMIN bytes are there,
// while a read of one byte takes a single key, and the mode may be set so by
// another process while poll waits. Short enough not to be noticed, long
// enough that an idle wait costs almost nothing. A blocking read never needs
// it: it wakes at the key whatever the mode becomes.
constexpr int key_look_interval_ms = 20;

// --- What the terminal is now ----------------------------------------------

// How the terminal on standard input is set at this moment: in line mode a
// read hands over one line; out of it keys come as they are pressed, and a
// read waits for a key only with VMIN at 1 or more. Without CR-to-LF
// translation Enter sends CR. Nothing when it is no terminal (any more).
struct terminal_mode {
    bool line_mode;
    bool carriage_return_ends_line;
    bool read_waits_for_key; // VMIN >= 1
};

std::optional<terminal_mode> terminal_mode_now(const posix_calls& calls)
{
    termios settings{};
    if (calls.tcgetattr(STDIN_FILENO, &settings) != 0) {
        return std::nullopt;
    }
    return terminal_mode{(settings.c_lflag & ICANON) != 0, (settings.c_iflag & (ICRNL | IGNCR)) == 0,
                         settings.c_cc[VMIN] != 0};
}

// Whether the terminal is (still) in line mode now.
bool in_line_mode_now(const posix_calls& calls)
{
    const std::optional<terminal_mode> now = terminal_mode_now(calls);
    return now && now->line_mode;
}

// The mode the terminal has now that a read has returned, which decides what
// its bytes are: the mode may have been changed while the read waited. A
// terminal gone meanwhile keeps the mode the read began in.
terminal_mode mode_after_read(const posix_calls& calls, const terminal_mode& before)
{
    return terminal_mode_now(calls).value_or(before);
}

// Whether reads of standard input come back at once when nothing is there.
// Flags that cannot be read count as blocking.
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

// --- Reading -----------------------------------------------------------------

// One read(2) where a signal calls for no new look at the mode (a pipe, or
// bytes a terminal already holds): the count, or -1 with errno, EINTR
// retried.
ssize_t read_once(const posix_calls& calls, char* data, std::size_t size)
{
    ssize_t count = 0;
    while ((count = calls.read(STDIN_FILENO, data, size)) < 0 && errno == EINTR) { }
    return count;
}

// One read(2) that may wait for the terminal: the count, or -1 with errno,
// EINTR included, since a read that a signal interrupted is where the mode
// must be looked at again.
ssize_t read_or_interrupted(const posix_calls& calls, char* data, std::size_t size)
{
    return calls.read(STDIN_FILENO, data, size);
}

// What the terminal holds ready to read now (in line mode: its whole lines).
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
        (void)poll_once(calls, input_ready, -1);
    }
}

// A terminal in line mode: each read hands over at most one line, as the
// terminal ended it (a line break, Ctrl-D, an EOL character), whatever else
// has arrived. Nothing when the terminal has left line mode (or is no
// terminal) before a line came, or when a signal interrupted the wait: the
// caller looks at the mode again and takes the path it calls for.
std::optional<source_read> read_line(const posix_calls& calls, char* data, std::size_t size,
                                     const terminal_mode& line)
{
    bool polled = nonblocking(calls);
    for (;;) {
        if (polled) {
            // Read only once poll reports a line or an end waiting, so that a
            // read of 0 is never the VMIN 0 of a mode another process set for
            // a moment around the read; a failed poll is read all the same.
            const poll_answer answer = poll_once(calls, input_ready, key_look_interval_ms);
            // Switched out of line mode while poll waited: a read of a line's
            // size would then wait for VMIN keys.
            if (!in_line_mode_now(calls)) {
                return std::nullopt;
            }
            if (answer == poll_answer::nothing_yet || answer == poll_answer::interrupted) {
                continue;
            }
        }
        const ssize_t count = read_or_interrupted(calls, data, size);
        if (count < 0) {
            const int error = errno;
            if (error == EINTR) {
                return std::nullopt; // continued after a stop: the mode may be another now
            }
            if (would_block(error)) {
                // Taken by another reader after the poll, or made non-blocking
                // meanwhile (or with flags that could not be read): polled from now on.
                polled = true;
                continue;
            }
            return delivered(0, line); // EIO (read from the background, a hang-up): the end
        }
        const terminal_mode after = mode_after_read(calls, line);
        if (count == 0 && !after.line_mode) {
            return std::nullopt; // VMIN 0 set before the read: no key yet, not the end
        }
        // A line; or 0, Ctrl-D on an empty line: the end of input.
        return delivered(static_cast<std::size_t>(count), after);
    }
}

// Completes a read of one key as the terminal is set now: out of line mode
// with what else has arrived; back in line mode with the rest of that key's
// line, which the terminal holds whole by then (a read there hands over at
// most that line).
std::size_t take_the_rest(const posix_calls& calls, char* data, std::size_t size, const terminal_mode& now)
{
    if (size <= 1 || (now.line_mode && data[0] == '\n')) {
        return 1;
    }
    const std::size_t ready = std::min(bytes_ready(calls), size - 1);
    const ssize_t more = ready > 0 ? read_once(calls, data + 1, ready) : 0;
    return 1 + (more > 0 ? static_cast<std::size_t>(more) : 0);
}

// How the terminal is set now, while it is still out of line mode; nothing
// once it is back in line mode (or no terminal).
std::optional<terminal_mode> still_out_of_line_mode(const posix_calls& calls)
{
    const std::optional<terminal_mode> now = terminal_mode_now(calls);
    if (!now || now->line_mode) {
        return std::nullopt;
    }
    return now;
}

// A terminal out of line mode: the read asks for one byte, which comes as
// soon as a key does whatever VMIN says, and then for what else is there.
// With VMIN 0 a read would come back with no key, or wait inside read for
// VTIME where no switch of mode is seen: poll waits instead, in looks of
// key_look_interval_ms, and the read takes only what poll reported. A
// non-blocking terminal with VMIN 1 or more is read first, since poll may
// wait for VMIN keys there, and polled when nothing came. A read of 0 bytes
// is no key yet (VMIN 0), or, once the terminal is back in line mode,
// Ctrl-D on an empty line; a hang-up ends the input once what was left has
// been taken. Nothing when the terminal is back in line mode (or no
// terminal) before a key came, or when a signal interrupted the wait.
std::optional<source_read> read_keys(const posix_calls& calls, char* data, std::size_t size,
                                     terminal_mode keys)
{
    bool hung_up = false;
    for (;;) {
        bool reported = false; // poll reported a key there
        if (!keys.read_waits_for_key) {
            const poll_answer answer = poll_once(calls, input_ready, key_look_interval_ms);
            const std::optional<terminal_mode> now = still_out_of_line_mode(calls);
            if (!now) {
                return std::nullopt;
            }
            keys = *now;
            hung_up = answer == poll_answer::hung_up;
            reported = answer == poll_answer::ready;
            if (answer == poll_answer::nothing_yet || answer == poll_answer::interrupted) {
                continue;
            }
        }
        const bool read_waited_for_key = keys.read_waits_for_key;
        const ssize_t count = read_or_interrupted(calls, data, 1);
        const int error = count < 0 ? errno : 0;
        if (count > 0) {
            const terminal_mode now = mode_after_read(calls, keys);
            return delivered(take_the_rest(calls, data, size, now), now);
        }
        if (error == EINTR) {
            return std::nullopt; // continued after a stop: the mode may be another now
        }
        if (count < 0 && !would_block(error)) {
            return delivered(0, keys); // EIO (read from the background, a hang-up): the end
        }
        if (count == 0) {
            // What was left when it hung up has been taken; or a read that
            // could come back empty only at an end (it waited for a key, or
            // poll had reported one) did so in line mode: Ctrl-D on an empty
            // line, typed after a switch that came before the read.
            const terminal_mode now = mode_after_read(calls, keys);
            if (hung_up || ((read_waited_for_key || reported) && now.line_mode)) {
                return delivered(0, now);
            }
        }
        if (!read_waited_for_key) {
            continue; // VMIN 0: poll waits first, and the mode is looked at after it
        }
        // Non-blocking with nothing there, or a read of 0 (a hang-up, a
        // moment of VMIN 0): poll waits, and after a hang-up one more read
        // takes what is left.
        hung_up = poll_once(calls, input_ready, key_look_interval_ms) == poll_answer::hung_up;
        const std::optional<terminal_mode> now = still_out_of_line_mode(calls);
        if (!now) {
            return std::nullopt;
        }
        keys = *now;
    }
}

// A terminal, by the path of the mode it has; a switch hands over to the
// other path, an interrupted wait looks at the mode again, and a terminal
// that is none any more is read as a stream.
source_read read_terminal(const posix_calls& calls, char* data, std::size_t size)
{
    for (;;) {
        const std::optional<terminal_mode> mode = terminal_mode_now(calls);
        if (!mode) {
            return {read_stream(calls, data, size)};
        }
        const std::optional<source_read> got =
            mode->line_mode ? read_line(calls, data, size, *mode) : read_keys(calls, data, size, *mode);
        if (got) {
            return *got;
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
    } else {
        poll_answer answer = poll_answer::interrupted;
        while (answer == poll_answer::interrupted) {
            answer = poll_once(calls, input_ready, 0);
        }
        // A pipe's writer gone may have left bytes behind.
        ready = answer == poll_answer::ready || answer == poll_answer::hung_up ? size : 0;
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
            (void)poll_once(calls, output_ready, -1);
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

constexpr posix_calls real_calls{::read,   ::write,     ::poll,       ::tcgetattr,
                                 fionread, ::nanosleep, status_flags, ::sigaction};

// A handler that does nothing: its being there is what counts (see below).
void on_continue(int /*signal*/)
{
}

// Stopped (Ctrl-Z, SIGSTOP) and continued (fg, SIGCONT) in the middle of a
// wait, a read or poll would be restarted by the kernel with the terminal
// read as it was set when the wait began, unseen by any look at the mode,
// since a shell's fg sets the mode before it continues the job. With a
// handler installed without SA_RESTART the wait returns EINTR instead, and
// the terminal paths look at the mode again. SIGCONT's own effect, and every
// other signal's, is left as it is.
void interrupt_waits_when_continued(const posix_calls& calls)
{
    struct sigaction action { };
    action.sa_handler = on_continue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    (void)calls.set_signal_action(SIGCONT, &action, nullptr);
}

} // namespace

standard_streams prepare_standard_streams(const posix_calls& calls)
{
    // A pipe or a file never becomes a terminal: only a terminal's mode is
    // asked at each read.
    standard_streams streams;
    streams.calls = &calls;
    streams.terminal = terminal_mode_now(calls).has_value();
    if (streams.terminal) {
        interrupt_waits_when_continued(calls);
    }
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
