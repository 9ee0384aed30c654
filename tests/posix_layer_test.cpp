// The POSIX layer on a fake descriptor that behaves like a terminal or a
// pipe: the bytes that have arrived, lines ended as a terminal ends them (a
// line break, Ctrl-D, an EOL character), the mode now and as another process
// sets it later (while the program waits or is stopped, before its look, or
// between its look and its read), a read that keeps the VMIN it began with as
// Linux's does, O_NONBLOCK, a hang-up, errno left over from earlier calls, and
// faults at the Nth call of a kind (EINTR, EAGAIN, EIO, a failing poll, bytes
// that vanish between a look and a read).
// Each case checks what a read delivers, how, and that it ends, not the order
// of the calls that brought it. Real descriptors cannot show these edges
// without racing the kernel.
#include "platform.hpp"
#include "platform_posix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <numeric>
#include <optional>
#include <ostream>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class call { read, write, poll, tcgetattr, bytes_ready, nanosleep, status_flags, sigaction, count };

// A terminal's mode as tcgetattr reports it.
struct fake_mode {
    bool line = true;
    cc_t vmin = 1;
    cc_t vtime = 0;
    bool cr_to_nl = true; // ICRNL: Enter arrives as LF
    char eol = 0;         // VEOL, a further character that ends a line; 0: none
};
const fake_mode line_mode{};
const fake_mode keys_mode{false, 1, 0, true};
const fake_mode raw_mode{false, 1, 0, false};
const fake_mode polling_mode{false, 0, 0, true};
const fake_mode polling_time10_mode{false, 0, 10, true}; // stty -icanon min 0 time 10
const fake_mode min2_mode{false, 2, 0, true};
const fake_mode min5_mode{false, 5, 0, true};
const fake_mode min255_mode{false, 255, 0, true};
const fake_mode min255_time10_mode{false, 255, 10, true}; // stty -icanon min 255 time 10
const fake_mode line_mode_cr{true, 1, 0, false};          // stty -icrnl: Enter is CR, no line end
const fake_mode line_mode_eol{true, 1, 0, true, ';'};     // stty eol ';'

// Ctrl-D in line mode (VEOF): ends the line without being handed over.
constexpr char ctrl_d = '\x04';

// Keys as typed, with ^D for Ctrl-D.
std::string typed(std::string_view as_written)
{
    std::string bytes;
    for (std::size_t at = 0; at < as_written.size(); ++at) {
        if (as_written.substr(at, 2) == "^D") {
            bytes += ctrl_d;
            ++at;
        } else {
            bytes += as_written[at];
        }
    }
    return bytes;
}

// What happens while the program waits (a blocking read, a poll with a
// timeout, a pause): one event for each wait, in order.
struct event {
    std::string arrive;            // bytes typed, or written into the pipe
    std::optional<fake_mode> mode; // the terminal set so from elsewhere
    bool hang_up = false;          // the terminal hangs up, or the pipe's writer closes
    bool made_blocking = false;    // O_NONBLOCK cleared on the open file from elsewhere
    bool made_nonblocking = false; // O_NONBLOCK set on the open file from elsewhere
    // The program stopped (Ctrl-Z) and continued (fg), the mode set meanwhile:
    // the wait it stopped in returns EINTR where the layer handles SIGCONT,
    // and is restarted as it began otherwise.
    bool stop = false;
};

// The Nth call (from 1) of a kind fails with `error`; for bytes_ready, the
// count is reported and the bytes then vanish (a flush between look and read);
// for a read, `flicker` is the mode another process sets just before that read
// (after the layer's last look at the mode) and, unless `kept`, sets back just
// after it, unseen by any tcgetattr; for a tcgetattr, the mode set just
// before that look, and kept.
struct fault {
    call kind;
    int nth;
    int error = 0;
    std::optional<fake_mode> flicker = std::nullopt;
    bool kept = false;
};

// Thrown by the fake where the layer would wait for ever, or never stop
// looking: a read must end.
struct never_ends : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The fake standard input and output.
struct fake_descriptor {
    bool terminal = true;
    bool nonblocking = false;
    fake_mode mode;
    std::string arrived;
    bool hung_up = false;
    std::deque<event> later;
    std::vector<fault> faults;
    std::size_t write_room = 1 << 20; // the most one write takes
    // What the layer did.
    std::array<int, static_cast<std::size_t>(call::count)> calls{};
    std::vector<int> poll_timeouts;
    std::vector<long> pauses_ns;
    int timer_waits = 0;             // reads that took their bytes only when VTIME ran out
    int reads_waiting_for_vtime = 0; // VMIN 0 reads that waited inside read for VTIME
    // What a call that succeeds leaves in errno: unspecified, so the stalest
    // value there is, the one that would make a read of 0 look like EAGAIN.
    int stale_errno = EAGAIN;
    bool continue_interrupts = false; // SIGCONT handled, without SA_RESTART
    std::string written;
};

fake_descriptor fake;
constexpr int call_limit = 10'000;

// Counts the call, and returns the fault planned for it, if any.
const fault* counted_call(call kind)
{
    const int nth = ++fake.calls[static_cast<std::size_t>(kind)];
    if (std::accumulate(fake.calls.begin(), fake.calls.end(), 0) > call_limit) {
        throw never_ends("more than " + std::to_string(call_limit) + " calls: the read never ends");
    }
    const auto found = std::find_if(fake.faults.begin(), fake.faults.end(),
                                    [kind, nth](const fault& f) { return f.kind == kind && f.nth == nth; });
    return found == fake.faults.end() ? nullptr : &*found;
}

// Counts the call; true, with errno set, where a fault says it fails; on
// success errno is left stale.
bool fails(call kind)
{
    const fault* planned = counted_call(kind);
    if (planned == nullptr || planned->error == 0) {
        errno = fake.stale_errno;
        return false;
    }
    errno = planned->error;
    return true;
}

// Time passes: the next event happens. Nothing when nothing more will.
std::optional<event> time_passes()
{
    if (fake.later.empty()) {
        return std::nullopt;
    }
    const event next = fake.later.front();
    fake.later.pop_front();
    fake.arrived += next.arrive;
    if (next.mode) {
        fake.mode = *next.mode;
    }
    fake.hung_up = fake.hung_up || next.hang_up;
    fake.nonblocking = (fake.nonblocking && !next.made_blocking) || next.made_nonblocking;
    return next;
}

// A wait that a stop ends: it returns EINTR, where a SIGCONT handler
// without SA_RESTART is installed; without one the kernel restarts it.
bool interrupted(const std::optional<event>& happened)
{
    if (happened && happened->stop && fake.continue_interrupts) {
        errno = EINTR;
        return true;
    }
    return false;
}

// In line mode, a line the terminal has ended: the bytes it hands over, and
// the bytes it takes from what has arrived (Ctrl-D is taken, not handed over).
struct ended_line {
    std::size_t bytes;
    std::size_t taken;
};

std::optional<ended_line> line_at(std::size_t start)
{
    for (std::size_t i = start; i < fake.arrived.size(); ++i) {
        const char c = fake.arrived[i];
        if (c == ctrl_d) {
            return ended_line{i - start, i - start + 1};
        }
        if (c == '\n' || (fake.mode.eol != 0 && c == fake.mode.eol)) {
            return ended_line{i - start + 1, i - start + 1};
        }
    }
    return std::nullopt;
}

// What FIONREAD reports: in line mode the bytes of the lines ended (Ctrl-D
// not counted), as Linux does; out of it all that has arrived.
std::size_t bytes_of_ended_lines()
{
    if (!fake.terminal || !fake.mode.line) {
        return fake.arrived.size();
    }
    std::size_t bytes = 0;
    std::size_t at = 0;
    while (const std::optional<ended_line> line = line_at(at)) {
        bytes += line->bytes;
        at += line->taken;
    }
    return bytes;
}

// How a read began, which Linux's line discipline keeps until the read
// returns, whatever the mode becomes meanwhile: begun in line mode it ends
// with the first line, or the first bytes once out of line mode; begun out
// of it, it waits for min(VMIN, size) bytes, taking lines whole if line mode
// comes meanwhile (Ctrl-D on an empty line adds none: the read goes on); with
// VMIN 0 it waits for nothing, or with VTIME for one byte or the timer.
struct read_start {
    std::size_t minimum;   // bytes to have before it returns; 0: any line, or any bytes
    bool returns_at_once;  // VMIN 0, no VTIME: what is there, even nothing
    bool waits_for_vtime;  // VMIN 0 with VTIME
    bool inter_byte_timer; // VMIN >= 1 with VTIME
};

read_start read_begins(std::size_t size)
{
    if (fake.mode.line) {
        return {0, false, false, false};
    }
    if (fake.mode.vmin == 0) {
        return {1, fake.mode.vtime == 0, fake.mode.vtime > 0, false};
    }
    return {std::min<std::size_t>(fake.mode.vmin, size), false, false, fake.mode.vtime > 0};
}

// Moves what the terminal, as it is set now, hands over to a read that holds
// `got` of `size` bytes. False when it has nothing for the read.
bool copy_what_is_there(std::string& got, std::size_t size)
{
    const std::size_t room = size - got.size();
    if (fake.terminal && fake.mode.line) {
        const std::optional<ended_line> line = line_at(0);
        if (!line) {
            return false;
        }
        // A line longer than the room goes on in the next read.
        const std::size_t count = std::min(room, line->bytes);
        got += fake.arrived.substr(0, count);
        fake.arrived.erase(0, count < line->bytes ? count : line->taken);
        return true;
    }
    if (fake.arrived.empty()) {
        return false;
    }
    const std::size_t count = std::min(room, fake.arrived.size());
    got += fake.arrived.substr(0, count);
    fake.arrived.erase(0, count);
    return true;
}

ssize_t handed_over(void* data, const std::string& got)
{
    std::memcpy(data, got.data(), got.size());
    errno = fake.stale_errno;
    return static_cast<ssize_t>(got.size());
}

// A pipe's read: what has arrived, or the end once the writer has closed.
ssize_t read_pipe(void* data, std::size_t size)
{
    std::string got;
    for (;;) {
        if (copy_what_is_there(got, size) || fake.hung_up) {
            return handed_over(data, got);
        }
        if (fake.nonblocking) {
            errno = EAGAIN;
            return -1;
        }
        const std::optional<event> happened = time_passes();
        if (!happened) {
            throw never_ends("a blocking read waits for input that never comes");
        }
        if (interrupted(happened)) {
            return -1;
        }
    }
}

// A terminal's read, as Linux's line discipline does it: the mode it began
// in fixes how much it waits for (until a stop restarts it), the mode each
// time it wakes decides how it takes what has come.
ssize_t read_terminal(void* data, std::size_t size)
{
    read_start start = read_begins(size);
    std::string got;
    for (;;) {
        while (got.size() < size && copy_what_is_there(got, size)) {
            if (got.size() >= start.minimum) {
                return handed_over(data, got);
            }
        }
        if (fake.hung_up || start.returns_at_once || (fake.nonblocking && !got.empty())) {
            return handed_over(data, got);
        }
        if (fake.nonblocking) {
            errno = EAGAIN;
            return -1;
        }
        const std::optional<event> happened = time_passes();
        if (happened) {
            if (start.waits_for_vtime) {
                ++fake.reads_waiting_for_vtime;
            }
            if (happened->stop && !got.empty()) {
                return handed_over(data, got); // a signal ends a read that has bytes
            }
            if (interrupted(happened)) {
                return -1;
            }
            if (happened->stop) {
                start = read_begins(size); // restarted, with the mode set meanwhile
            }
            continue;
        }
        // Nothing more will come: the timers run out. VTIME out of line mode
        // hands over what is there late (up to VTIME tenths of a second after
        // the key), or with VMIN 0 nothing.
        if (start.waits_for_vtime) {
            ++fake.reads_waiting_for_vtime;
            return handed_over(data, got);
        }
        if (start.inter_byte_timer && !got.empty()) {
            ++fake.timer_waits;
            return handed_over(data, got);
        }
        throw never_ends("a blocking read waits for input that never comes");
    }
}

ssize_t read_as_set_now(void* data, std::size_t size)
{
    return fake.terminal ? read_terminal(data, size) : read_pipe(data, size);
}

ssize_t fake_read(int /*fd*/, void* data, std::size_t size)
{
    const fault* planned = counted_call(call::read);
    if (planned != nullptr && planned->error != 0) {
        errno = planned->error;
        return -1;
    }
    if (planned == nullptr || !planned->flicker) {
        return read_as_set_now(data, size);
    }
    const fake_mode before = fake.mode;
    fake.mode = *planned->flicker;
    const ssize_t count = read_as_set_now(data, size);
    if (!planned->kept) {
        fake.mode = before;
    }
    return count;
}

// poll's view: a terminal out of line mode with VMIN above 1 and no VTIME is
// ready only once VMIN bytes are there, as on Linux.
short input_events()
{
    short events = fake.hung_up ? POLLHUP : 0;
    std::size_t needed = 1;
    if (fake.terminal && !fake.mode.line && fake.mode.vmin > 1 && fake.mode.vtime == 0) {
        needed = fake.mode.vmin;
    }
    const bool whole_line = !fake.terminal || !fake.mode.line || line_at(0).has_value();
    if (fake.arrived.size() >= needed && whole_line) {
        events |= POLLIN;
    }
    return events;
}

// poll's own parameters, in its order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
int fake_poll(pollfd* fds, nfds_t /*count*/, int timeout)
{
    if (fails(call::poll)) {
        return -1;
    }
    fake.poll_timeouts.push_back(timeout);
    if (fds[0].fd == STDOUT_FILENO) {
        fds[0].revents = POLLOUT;
        return 1;
    }
    for (;;) {
        fds[0].revents = input_events();
        if (fds[0].revents != 0 || timeout == 0) {
            return fds[0].revents != 0 ? 1 : 0;
        }
        const std::optional<event> happened = time_passes();
        if (!happened) {
            if (timeout < 0) {
                throw never_ends("poll waits for ever: the key it waits for came, or never will");
            }
            return 0;
        }
        if (interrupted(happened)) {
            return -1;
        }
        if (timeout > 0) { // one look's worth of time
            fds[0].revents = input_events();
            return fds[0].revents != 0 ? 1 : 0;
        }
    }
}

int fake_tcgetattr(int /*fd*/, termios* settings)
{
    const fault* planned = counted_call(call::tcgetattr);
    if (planned != nullptr && planned->error != 0) {
        errno = planned->error;
        return -1;
    }
    if (planned != nullptr && planned->flicker) {
        fake.mode = *planned->flicker; // set from elsewhere just before this look
    }
    errno = fake.stale_errno;
    if (!fake.terminal) {
        errno = ENOTTY;
        return -1;
    }
    *settings = termios{};
    settings->c_iflag = fake.mode.cr_to_nl ? ICRNL : 0;
    settings->c_lflag = fake.mode.line ? ICANON : 0;
    settings->c_cc[VMIN] = fake.mode.vmin;
    settings->c_cc[VTIME] = fake.mode.vtime;
    return 0;
}

int fake_bytes_ready(int /*fd*/, int* count)
{
    const fault* planned = counted_call(call::bytes_ready);
    if (planned != nullptr && planned->error != 0) {
        errno = planned->error;
        return -1;
    }
    *count = static_cast<int>(bytes_of_ended_lines());
    if (planned != nullptr) { // counted, then gone
        fake.arrived.clear();
    }
    errno = fake.stale_errno;
    return 0;
}

int fake_status_flags(int /*fd*/)
{
    if (fails(call::status_flags)) {
        return -1;
    }
    return fake.nonblocking ? O_NONBLOCK : 0;
}

int fake_nanosleep(const timespec* pause, timespec* /*left*/)
{
    if (fails(call::nanosleep)) {
        return -1;
    }
    fake.pauses_ns.push_back(pause->tv_sec * 1'000'000'000L + pause->tv_nsec);
    return interrupted(time_passes()) ? -1 : 0;
}

// sigaction's own parameters, in its order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
int fake_sigaction(int signal, const struct sigaction* action, struct sigaction* /*previous*/)
{
    if (fails(call::sigaction)) {
        return -1;
    }
    if (signal == SIGCONT && action != nullptr) {
        fake.continue_interrupts = action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN &&
            (action->sa_flags & SA_RESTART) == 0;
    }
    return 0;
}

ssize_t fake_write(int /*fd*/, const void* data, std::size_t size)
{
    if (fails(call::write)) {
        return -1;
    }
    if (fake.write_room == 0) {
        if (fake.nonblocking) {
            fake.write_room = size; // the reader takes some while the layer waits
            errno = EAGAIN;
            return -1;
        }
        return 0;
    }
    const std::size_t taken = std::min(size, fake.write_room);
    fake.written.append(static_cast<const char*>(data), taken);
    return static_cast<ssize_t>(taken);
}

constexpr posix_calls fake_calls{fake_read,        fake_write,     fake_poll,         fake_tcgetattr,
                                 fake_bytes_ready, fake_nanosleep, fake_status_flags, fake_sigaction};

int calls_of(call kind)
{
    return fake.calls[static_cast<std::size_t>(kind)];
}

// What a read through the layer delivered.
struct delivery {
    std::string bytes;
    line_delivery how;
    bool carriage_return_ends_line;
};

delivery read_through_layer(std::size_t size, read_wait wait)
{
    standard_streams streams = prepare_standard_streams(fake_calls);
    const input_source source = standard_input(streams);
    std::string data(size, '\0');
    const source_read got = source.read(source.context, data.data(), data.size(), wait);
    return {data.substr(0, got.count), got.delivery, got.carriage_return_ends_line};
}

const line_delivery stream = line_delivery::stream;
const line_delivery lines = line_delivery::terminal_lines;
const line_delivery keys = line_delivery::terminal_keys;
const read_wait until_some = read_wait::until_some;
const read_wait ready_only = read_wait::ready_only;

// A descriptor as a case starts it.
fake_descriptor pipe_with(std::string arrived, std::deque<event> later = {})
{
    fake_descriptor d;
    d.terminal = false;
    d.arrived = std::move(arrived);
    d.later = std::move(later);
    return d;
}

fake_descriptor terminal_in(fake_mode mode, std::string arrived, std::deque<event> later = {})
{
    fake_descriptor d;
    d.mode = mode;
    d.arrived = std::move(arrived);
    d.later = std::move(later);
    return d;
}

fake_descriptor nonblocking(fake_descriptor d)
{
    d.nonblocking = true;
    return d;
}

fake_descriptor with_faults(fake_descriptor d, std::vector<fault> faults)
{
    d.faults = std::move(faults);
    return d;
}

// A poll that fails (EINVAL) at every call a read can make.
std::vector<fault> every_poll_failing()
{
    std::vector<fault> faults;
    for (int nth = 1; nth <= call_limit; ++nth) {
        faults.push_back({call::poll, nth, EINVAL});
    }
    return faults;
}

event arrives(std::string bytes)
{
    return {std::move(bytes), std::nullopt, false};
}
event mode_becomes(fake_mode mode)
{
    return {{}, mode, false};
}
event hangs_up()
{
    return {{}, std::nullopt, true};
}
// Set to a mode, and blocking, from elsewhere, with the bytes arriving in the
// same moment (within one of the layer's looks).
event set_blocking_to_with(fake_mode mode, std::string bytes)
{
    return {std::move(bytes), mode, false, true};
}

// The terminal set to `mode` by another process just before the Nth read,
// after the layer's last look at the mode, and left so.
fault set_before_read(int nth, fake_mode mode)
{
    return {call::read, nth, 0, mode, true};
}

// The terminal set to `mode` by another process just before the layer's Nth
// look at the mode (the 1st is the one at the start, before any read).
fault set_before_look(int nth, fake_mode mode)
{
    return {call::tcgetattr, nth, 0, mode, true};
}

// Stopped (Ctrl-Z) in the wait, the terminal set to `mode` meanwhile (a
// shell's fg, stty), and continued: the wait returns EINTR.
event stopped_and_set(fake_mode mode)
{
    event stop{{}, mode};
    stop.stop = true;
    return stop;
}

event made_nonblocking()
{
    event flags{};
    flags.made_nonblocking = true;
    return flags;
}

// The keys typed slowly: each in a wait of its own.
std::deque<event> slowly(std::string_view typed_keys)
{
    std::deque<event> events;
    for (const char key : typed_keys) {
        events.push_back(arrives(std::string(1, key)));
    }
    return events;
}

struct read_case {
    const char* name;
    fake_descriptor start;
    read_wait wait;
    std::size_t size;
    std::string expected; // the bytes the read brings; empty: the end, or nothing now
    line_delivery how;
    std::string left = {}; // what stays for the next read
};

const std::vector<read_case> read_cases = {
    // A pipe or a file.
    {"a pipe: what has arrived", pipe_with("17\n4\n"), until_some, 16, "17\n4\n", stream},
    {"a pipe with nothing yet: the read waits for it", pipe_with("", {arrives("5\n")}), until_some, 16, "5\n",
     stream},
    {"a pipe whose writer has closed: the end", pipe_with("", {hangs_up()}), until_some, 16, "", stream},
    {"a pipe: EINTR is retried", with_faults(pipe_with("3\n"), {{call::read, 1, EINTR}}), until_some, 16,
     "3\n", stream},
    {"a pipe: a read of 0 after an interrupted read is the end",
     with_faults(pipe_with("", {hangs_up()}), {{call::read, 1, EINTR}}), until_some, 16, "", stream},
    {"a non-blocking pipe with nothing yet is waited on", nonblocking(pipe_with("", {arrives("1\n")})),
     until_some, 16, "1\n", stream},
    {"a non-blocking pipe whose writer has closed: the end", nonblocking(pipe_with("", {hangs_up()})),
     until_some, 16, "", stream},
    {"a pipe that fails (EIO): the end", with_faults(pipe_with("3\n"), {{call::read, 1, EIO}}), until_some,
     16, "", stream, "3\n"},
    {"a pipe, more than the room: the rest stays", pipe_with("123456"), until_some, 4, "1234", stream, "56"},
    // A terminal in line mode.
    {"line mode: one line, the next one stays", terminal_in(line_mode, "12\n3\n"), until_some, 16, "12\n",
     lines, "3\n"},
    {"line mode: the read waits for the whole line",
     terminal_in(line_mode, "1", {arrives("2"), arrives("\n")}), until_some, 16, "12\n", lines},
    {"line mode: EINTR is retried", with_faults(terminal_in(line_mode, "5\n"), {{call::read, 1, EINTR}}),
     until_some, 16, "5\n", lines},
    {"line mode: Ctrl-D on an empty line is the end", terminal_in(line_mode, "", {hangs_up()}), until_some,
     16, "", lines},
    {"line mode, non-blocking: the line is waited for",
     nonblocking(terminal_in(line_mode, "", {arrives("7\n")})), until_some, 16, "7\n", lines},
    {"EIO from a terminal (read from the background) ends the input",
     with_faults(terminal_in(keys_mode, "3"), {{call::read, 1, EIO}}), until_some, 16, "", keys, "3"},
    {"no terminal any more: read as a stream",
     with_faults(terminal_in(line_mode, "3\n"), {{call::tcgetattr, 2, ENOTTY}}), until_some, 16, "3\n",
     stream},
    // Out of line mode: one key, then what else has arrived.
    {"keys: one key", terminal_in(keys_mode, "x"), until_some, 16, "x", keys},
    {"keys: exactly one more ready after the first key", terminal_in(keys_mode, "ab"), until_some, 16, "ab",
     keys},
    {"keys: all that has arrived", terminal_in(keys_mode, "x1\n"), until_some, 16, "x1\n", keys},
    {"keys: more ready than the room, the rest stays", terminal_in(keys_mode, "3\nzz"), until_some, 3, "3\nz",
     keys, "z"},
    {"keys: bytes gone between the look and the read, the key alone",
     with_faults(nonblocking(terminal_in(keys_mode, "3\n")), {{call::bytes_ready, 1}}), until_some, 16, "3",
     keys},
    {"raw: Enter is CR", terminal_in(raw_mode, "\r"), until_some, 16, "\r", keys},
    {"keys, nothing yet: the read waits for a key", terminal_in(keys_mode, "", {arrives("5")}), until_some,
     16, "5", keys},
    {"keys, non-blocking, nothing yet: waited on", nonblocking(terminal_in(keys_mode, "", {arrives("5")})),
     until_some, 16, "5", keys},
    {"polling (VMIN 0), no key yet: the read waits for one", terminal_in(polling_mode, "", {arrives("x")}),
     until_some, 16, "x", keys},
    {"polling, a failing poll pauses and the wait goes on",
     with_faults(terminal_in(polling_mode, "", {arrives("3")}), {{call::poll, 1, EINVAL}}), until_some, 16,
     "3", keys},
    {"min 2, non-blocking, one key: taken as it comes",
     nonblocking(terminal_in(min2_mode, "", {arrives("\n")})), until_some, 16, "\n", keys},
    {"min 2, blocking, one key: taken as it comes", terminal_in(min2_mode, "", {arrives("1")}), until_some,
     16, "1", keys},
    // A mode set from elsewhere while the program waits.
    {"non-blocking line mode switched to min 5 while waiting: the key as it comes",
     nonblocking(terminal_in(line_mode, "", {mode_becomes(min5_mode), arrives("\n")})), until_some, 16, "\n",
     keys},
    {"polling switched to min 5 while waiting: the key as it comes",
     terminal_in(polling_mode, "", {mode_becomes(min5_mode), arrives("3")}), until_some, 16, "3", keys},
    {"keys switched to line mode while waiting: the line",
     nonblocking(terminal_in(keys_mode, "", {mode_becomes(line_mode), arrives("4\n")})), until_some, 16,
     "4\n", lines},
    {"line mode set to cbreak while the read waits: the key, as a key",
     terminal_in(line_mode, "", {mode_becomes(keys_mode), arrives("1")}), until_some, 16, "1", keys},
    {"line mode set to raw while the read waits, then a paste: keys, CR ending lines",
     terminal_in(line_mode, "", {mode_becomes(raw_mode), arrives("1\r3\r")}), until_some, 16, "1\r3\r", keys},
    {"cbreak set to line mode while the read waits: the whole line",
     terminal_in(keys_mode, "", {mode_becomes(line_mode), arrives("4"), arrives("2\n")}), until_some, 16,
     "42\n", lines},
    {"cbreak set to line mode while the read waits, the line ended at once",
     terminal_in(keys_mode, "", {mode_becomes(line_mode), arrives("\n")}), until_some, 16, "\n", lines},
    // Another process sets VMIN 0 out of line mode for a moment around the read.
    {"non-blocking line mode, VMIN 0 for a moment: no end, the line when it comes",
     with_faults(nonblocking(terminal_in(line_mode, "", {arrives("7\n")})),
                 {{call::read, 1, 0, polling_mode}}),
     until_some, 16, "7\n", lines},
    {"non-blocking line mode, VMIN 0 for a moment after a poll: the line waiting",
     with_faults(nonblocking(terminal_in(line_mode, "8\n")), {{call::read, 1, 0, polling_mode}}), until_some,
     16, "8\n", lines},
    {"non-blocking line mode, Ctrl-D on an empty line after a poll: the end",
     with_faults(nonblocking(terminal_in(line_mode, "", {hangs_up()})), {{call::read, 1, 0, polling_mode}}),
     until_some, 16, "", lines},
    {"non-blocking line mode whose poll always fails: the line is read all the same",
     with_faults(nonblocking(terminal_in(line_mode, "", {arrives("7\n")})), every_poll_failing()), until_some,
     16, "7\n", lines},
    {"non-blocking line mode, switched to min 255 time 10 and blocking during a poll, Enter: taken at once",
     nonblocking(terminal_in(line_mode, "", {set_blocking_to_with(min255_time10_mode, "\n")})), until_some,
     16, "\n", keys},
    // Another process sets VMIN 0 between the layer's look at the mode and its read.
    {"blocking line mode, set to min 0 just before the read: no end, the key when it comes",
     with_faults(terminal_in(line_mode, "", {arrives(""), arrives("5")}), {set_before_read(1, polling_mode)}),
     until_some, 16, "5", keys},
    {"line mode: a line ended by Ctrl-D is handed over alone, the lines after it stay",
     terminal_in(line_mode, typed("x^D1\n4\n")), until_some, 16, "x", lines, "1\n4\n"},
    {"non-blocking line mode: a line ended by Ctrl-D alone, the lines after it stay",
     nonblocking(terminal_in(line_mode, typed("1x^D4\n"))), until_some, 16, "1x", lines, "4\n"},
    {"non-blocking line mode whose flags cannot be read: read as blocking",
     with_faults(terminal_in(line_mode, "5\n"), {{call::status_flags, 1, EBADF}}), until_some, 16, "5\n",
     lines},
    // Stopped in a wait (Ctrl-Z), the terminal set meanwhile, and continued (fg).
    {"cbreak, stopped in the read, set to line mode, continued, Ctrl-D on an empty line: the end",
     terminal_in(keys_mode, "", {stopped_and_set(line_mode), arrives(typed("^D"))}), until_some, 16, "",
     lines},
    {"line mode, stopped in the read, set to min 255, continued: the key as it comes",
     terminal_in(line_mode, "", {stopped_and_set(min255_mode), arrives("3")}), until_some, 16, "3", keys},
    {"line mode, stopped in the read, set to min 5, continued: the key as it comes",
     terminal_in(line_mode, "", {stopped_and_set(min5_mode), arrives("3")}), until_some, 16, "3", keys},
    {"line mode, stopped in the read, set to min 255 time 10, continued: the key at once",
     terminal_in(line_mode, "", {stopped_and_set(min255_time10_mode), arrives("3")}), until_some, 16, "3",
     keys},
    {"non-blocking line mode, stopped in a poll, set to min 5, continued: the key as it comes",
     nonblocking(terminal_in(line_mode, "", {stopped_and_set(min5_mode), arrives("\n")})), until_some, 16,
     "\n", keys},
    {"polling, stopped in a poll, set to line mode, continued: the whole line",
     terminal_in(polling_mode, "", {stopped_and_set(line_mode), arrives("4"), arrives("\n")}), until_some, 16,
     "4\n", lines},
    {"line mode, stopped and continued as it was: the line when it comes",
     terminal_in(line_mode, "", {stopped_and_set(line_mode), arrives("5\n")}), until_some, 16, "5\n", lines},
    // A read that waits for a key, come back empty in line mode: Ctrl-D.
    {"cbreak, set to line mode just before the read, Ctrl-D on an empty line: the end",
     with_faults(terminal_in(keys_mode, "", {arrives(typed("^D"))}), {set_before_read(1, line_mode)}),
     until_some, 16, "", lines},
    // VMIN 0 with VTIME: poll waits, never the read.
    {"min 0 time 10: the key once poll reports it",
     terminal_in(polling_time10_mode, "", {arrives(""), arrives("x")}), until_some, 16, "x", keys},
    {"min 0 time 10, switched to line mode while waiting, Ctrl-D on an empty line: the end",
     terminal_in(polling_time10_mode, "", {mode_becomes(line_mode), arrives(typed("^D"))}), until_some, 16,
     "", lines},
    // errno holding EAGAIN from an earlier call when a read returns 0.
    {"non-blocking cbreak, switched to line mode while waiting, Ctrl-D on an empty line: the end",
     nonblocking(terminal_in(keys_mode, "", {mode_becomes(line_mode), arrives(typed("^D"))})), until_some, 16,
     "", lines},
    {"non-blocking cbreak, switched to line mode while waiting, VMIN 0 around the read: the line",
     with_faults(nonblocking(terminal_in(keys_mode, "", {mode_becomes(line_mode), arrives("7\n")})),
                 {{call::read, 2, 0, polling_mode}}),
     until_some, 16, "7\n", lines},
    {"blocking line mode made non-blocking while the read waits: the line when it comes",
     terminal_in(line_mode, "", {made_nonblocking(), arrives(""), arrives("5\n")}), until_some, 16, "5\n",
     lines},
    {"line mode: EIO (hung up) ends the input",
     with_faults(terminal_in(line_mode, "3\n"), {{call::read, 1, EIO}}), until_some, 16, "", lines, "3\n"},
    // Hang-ups out of line mode.
    {"keys, a hang-up with a key left: the key first",
     nonblocking(terminal_in(keys_mode, "", {arrives("3"), hangs_up()})), until_some, 16, "3", keys},
    {"keys, a hang-up with nothing left: the end", nonblocking(terminal_in(keys_mode, "", {hangs_up()})),
     until_some, 16, "", keys},
    {"min 5, switched while waiting, then a hang-up: the end",
     nonblocking(terminal_in(line_mode, "", {mode_becomes(min5_mode), hangs_up()})), until_some, 16, "",
     keys},
    {"polling, a hang-up: the end", terminal_in(polling_mode, "", {hangs_up()}), until_some, 16, "", keys},
    // What has arrived, without waiting (the drop's reads).
    {"ready only, a terminal: all that has arrived", terminal_in(keys_mode, "abc"), ready_only, 16, "abc",
     keys},
    {"ready only, a terminal: exactly one byte", terminal_in(keys_mode, "x"), ready_only, 16, "x", keys},
    {"ready only, a terminal in line mode: exactly one byte", terminal_in(line_mode, "\n"), ready_only, 16,
     "\n", lines},
    {"ready only, a terminal: nothing there", terminal_in(line_mode, "", {arrives("late\n")}), ready_only, 16,
     "", lines, ""},
    {"ready only, a terminal: no more than asked for", terminal_in(keys_mode, "abcdefghi"), ready_only, 2,
     "ab", keys, "cdefghi"},
    {"ready only: bytes that vanished between the look and the read",
     with_faults(nonblocking(terminal_in(keys_mode, "abc")), {{call::bytes_ready, 1}}), ready_only, 16, "",
     keys},
    {"ready only: a read that fails after the look takes nothing",
     with_faults(terminal_in(keys_mode, "ab"), {{call::read, 1, EAGAIN}}), ready_only, 16, "", keys, "ab"},
    {"ready only, a pipe: what is there", pipe_with("xy"), ready_only, 16, "xy", stream},
    {"ready only, a pipe with nothing there", pipe_with("", {arrives("late")}), ready_only, 16, "", stream},
};

// A case is shown by its name, not its bytes.
void PrintTo(const read_case& c, std::ostream* out)
{
    *out << c.name;
}

class posix_read : public testing::TestWithParam<read_case> { };

TEST_P(posix_read, delivers_what_has_come)
{
    const read_case& c = GetParam();
    fake = c.start;
    delivery got;
    try {
        got = read_through_layer(c.size, c.wait);
    } catch (const never_ends& hang) {
        FAIL() << hang.what();
    }
    EXPECT_EQ(got.bytes, c.expected);
    EXPECT_EQ(got.how, c.how);
    EXPECT_EQ(fake.arrived, c.left) << "what stays for the next read";
    EXPECT_EQ(got.carriage_return_ends_line, c.start.terminal && !fake.mode.cr_to_nl);
    EXPECT_EQ(fake.timer_waits, 0)
        << "the read asked for more than a key, which came only when VTIME ran out";
    EXPECT_EQ(fake.reads_waiting_for_vtime, 0)
        << "a VMIN 0 read waited inside read for VTIME, where no switch of mode is seen";
}

// A case's test name: its name with every other character than letters and digits as _.
template <typename test_case> std::string case_name(const testing::TestParamInfo<test_case>& param)
{
    std::string name = param.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; },
        '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(posix_layer, posix_read, testing::ValuesIn(read_cases), case_name<read_case>);

// --- Line mode, however the keys arrive ---------------------------------------
// The same keys typed in line mode, whatever way they reach the terminal (a
// paste, a key at a time, typed ahead in two bursts split anywhere, a line at
// a time), are handed over as the same lines: each read one line as the
// terminal ended it, never a piece of the next.
struct typing_case {
    const char* name;
    fake_mode mode;
    std::string keys;
    std::vector<std::string> lines; // what the reads hand over in turn; "": Ctrl-D on an empty line
};

constexpr std::size_t typing_read_size = 8;

const std::vector<typing_case> typing_cases = {
    {"a key ended by Ctrl-D, then lines",
     line_mode,
     typed("x^D1\n4\n17\n5\n\n"),
     {"x", "1\n", "4\n", "17\n", "5\n", "\n"}},
    {"a choice ended by Ctrl-D", line_mode, typed("1x^D4\n"), {"1x", "4\n"}},
    {"digits ended by Ctrl-D", line_mode, typed("1^D4\n"), {"1", "4\n"}},
    {"two lines ended by Ctrl-D in a row", line_mode, typed("ab^Dcd^D5\n"), {"ab", "cd", "5\n"}},
    {"Ctrl-D on an empty line between lines", line_mode, typed("3\n^D5\n"), {"3\n", "", "5\n"}},
    {"plain lines and empty ones", line_mode, "\n12\n\n7\n", {"\n", "12\n", "\n", "7\n"}},
    {"CR under -icrnl is a character of the line", line_mode_cr, "1\r3\r\n4\n", {"1\r3\r\n", "4\n"}},
    {"a line longer than a read", line_mode, "123456789012\n4\n", {"12345678", "9012\n", "4\n"}},
    {"a line longer than a read, ended by Ctrl-D",
     line_mode,
     typed("abcdefghij^D4\n"),
     {"abcdefgh", "ij", "4\n"}},
    {"an EOL character ends a line", line_mode_eol, "1;4\n;", {"1;", "4\n", ";"}},
};

// The ways the keys can arrive: each a list of events, one a wait.
struct arrival {
    std::string how;
    std::deque<event> events;
};

bool ends_a_line(char c, const fake_mode& mode)
{
    return c == '\n' || c == ctrl_d || (mode.eol != 0 && c == mode.eol);
}

std::vector<arrival> ways_to_type(const typing_case& c)
{
    std::vector<arrival> ways{{"in one write", {arrives(c.keys)}}};
    arrival by_byte{"a byte a write", {}};
    arrival by_line{"a line a write", {arrives("")}};
    for (const char key : c.keys) {
        by_byte.events.push_back(arrives(std::string(1, key)));
        by_line.events.back().arrive += key;
        if (ends_a_line(key, c.mode)) {
            by_line.events.push_back(arrives(""));
        }
    }
    if (by_line.events.back().arrive.empty()) {
        by_line.events.pop_back();
    }
    ways.push_back(by_byte);
    ways.push_back(by_line);
    for (std::size_t split = 1; split < c.keys.size(); ++split) {
        ways.push_back({"split after byte " + std::to_string(split),
                        {arrives(c.keys.substr(0, split)), arrives(c.keys.substr(split))}});
    }
    return ways;
}

void PrintTo(const typing_case& c, std::ostream* out)
{
    *out << c.name;
}

class line_mode_typing : public testing::TestWithParam<typing_case> { };

TEST_P(line_mode_typing, hands_over_the_same_lines_however_the_keys_arrive)
{
    const typing_case& c = GetParam();
    for (const bool is_nonblocking : {false, true}) {
        for (const arrival& way : ways_to_type(c)) {
            SCOPED_TRACE(way.how + (is_nonblocking ? ", non-blocking" : ", blocking"));
            fake = terminal_in(c.mode, "", way.events);
            fake.nonblocking = is_nonblocking;
            std::vector<std::string> got;
            try {
                for (std::size_t i = 0; i < c.lines.size(); ++i) {
                    const delivery read = read_through_layer(typing_read_size, until_some);
                    EXPECT_EQ(read.how, lines);
                    got.push_back(read.bytes);
                }
            } catch (const never_ends& hang) {
                ADD_FAILURE() << hang.what();
            }
            EXPECT_EQ(got, c.lines);
            EXPECT_TRUE(fake.arrived.empty() && fake.later.empty()) << "keys left unread: " << fake.arrived;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(posix_layer, line_mode_typing, testing::ValuesIn(typing_cases),
                         case_name<typing_case>);

// Out of line mode, whatever way the keys arrive, every key is handed over
// once and in order, as keys, by reads that never wait for VTIME: VMIN 0
// read only once poll reports a key, VMIN 1 or more a key at a time.
TEST(posix_layer, keys_out_of_line_mode_are_handed_over_however_they_arrive)
{
    const std::string keys_typed = "x1\n17\r5";
    for (const fake_mode& mode :
         {keys_mode, raw_mode, polling_mode, polling_time10_mode, min2_mode, min5_mode, min255_time10_mode}) {
        for (const bool is_nonblocking : {false, true}) {
            for (const arrival& way : ways_to_type({"", mode, keys_typed, {}})) {
                SCOPED_TRACE(way.how + (is_nonblocking ? ", non-blocking" : ", blocking") + ", VMIN " +
                             std::to_string(mode.vmin) + " VTIME " + std::to_string(mode.vtime));
                fake = terminal_in(mode, "", way.events);
                fake.nonblocking = is_nonblocking;
                std::string got;
                try {
                    while (got.size() < keys_typed.size()) {
                        const delivery read = read_through_layer(typing_read_size, until_some);
                        ASSERT_FALSE(read.bytes.empty()) << "an end where keys were still coming";
                        EXPECT_EQ(read.how, keys);
                        got += read.bytes;
                    }
                } catch (const never_ends& hang) {
                    ADD_FAILURE() << hang.what();
                }
                EXPECT_EQ(got, keys_typed);
                EXPECT_EQ(fake.timer_waits + fake.reads_waiting_for_vtime, 0) << "a read waited for VTIME";
            }
        }
    }
}

// --- A switch of mode, wherever it falls -------------------------------------
// The terminal set from one mode to another by another process, the keys
// typed slowly after: wherever the switch falls (just before the layer looks
// at the mode, between its look and its read, while it waits, while it is
// stopped), the reads hand over what the same keys typed slowly in the final
// mode give. Where the kernel alone decides, the outcome differs, and the row
// says why.
struct named_mode {
    const char* name;
    fake_mode mode;
};

const std::vector<named_mode> switch_modes = {
    {"line mode", line_mode},
    {"cbreak", keys_mode},
    {"min 5", min5_mode},
    {"min 255", min255_mode},
    {"min 0 time 10", polling_time10_mode},
};

enum class switch_point { before_the_look, between_look_and_read, during_the_wait, during_a_stop };

const std::vector<std::pair<switch_point, const char*>> switch_points = {
    {switch_point::before_the_look, "just before the look"},
    {switch_point::between_look_and_read, "between the look and the read"},
    {switch_point::during_the_wait, "while it waits"},
    {switch_point::during_a_stop, "while it is stopped"},
};

// The keys typed after the switch, as written and as typed: a fragment ended
// by Ctrl-D, a line, and Ctrl-D on an empty line (in line mode "x", "1\n" and
// the end; out of it five keys, then a wait for more); Ctrl-D on an empty
// line first.
const std::vector<std::pair<std::string, std::string>> switch_keys = {
    {"x^D1\\n^D", typed("x^D1\n^D")},
    {"^D", typed("^D")},
};

// What the reads hand over in turn, until the end or a wait that nothing ends.
std::vector<std::string> reads_until_the_end(const fake_descriptor& start)
{
    fake = start;
    std::vector<std::string> reads;
    while (reads.size() < 12) {
        try {
            const delivery read = read_through_layer(typing_read_size, until_some);
            reads.push_back((read.how == lines ? "line " : "keys ") + read.bytes);
            if (read.bytes.empty()) {
                break;
            }
        } catch (const never_ends&) {
            reads.emplace_back("(waits)");
            break;
        }
    }
    return reads;
}

fake_descriptor typed_slowly(const fake_mode& mode, const std::string& typed_keys, bool is_nonblocking)
{
    fake_descriptor d = terminal_in(mode, "", slowly(typed_keys));
    d.nonblocking = is_nonblocking;
    return d;
}

// One switch of the sweep: from a mode to another at a point, the keys
// typed slowly after it, on a blocking or a non-blocking terminal.
struct mode_switch {
    fake_mode from;
    fake_mode to;
    switch_point point;
    std::string keys;
    bool nonblocking;
};

fake_descriptor switched(const mode_switch& change)
{
    fake_descriptor d = typed_slowly(change.from, change.keys, change.nonblocking);
    switch (change.point) {
    case switch_point::before_the_look:
        d.faults = {set_before_look(2, change.to)};
        break;
    case switch_point::between_look_and_read:
        d.faults = {set_before_read(1, change.to)};
        break;
    case switch_point::during_the_wait:
        d.later.push_front(mode_becomes(change.to));
        break;
    case switch_point::during_a_stop:
        d.later.push_front(stopped_and_set(change.to));
        break;
    }
    return d;
}

// The switches whose outcome the kernel decides: why, or nullptr.
const char* kernels_case(const mode_switch& change)
{
    const fake_mode& from = change.from;
    const fake_mode& to = change.to;
    const bool waits_for_key = !from.line && from.vmin > 0;
    if (!change.nonblocking && change.point == switch_point::during_the_wait && waits_for_key && to.line &&
        change.keys.front() == ctrl_d) {
        return "a key read waiting with its VMIN fixed takes Ctrl-D on an empty line without returning";
    }
    if (!change.nonblocking && change.point == switch_point::between_look_and_read && from.line &&
        to.vmin > 1) {
        return "a line's read begun with VMIN above 1 waits for that many keys";
    }
    if (change.nonblocking && change.point == switch_point::between_look_and_read && from.line && !to.line &&
        change.keys.size() > 1) {
        return "the line typed before the switch is read out of line mode, its keys in one read";
    }
    return nullptr;
}

TEST(posix_layer, a_switch_of_mode_anywhere_gives_what_the_final_mode_gives)
{
    for (const auto& [keys_written, typed_keys] : switch_keys) {
        for (const bool is_nonblocking : {false, true}) {
            for (const named_mode& from : switch_modes) {
                for (const named_mode& to : switch_modes) {
                    if (&from == &to) {
                        continue;
                    }
                    const std::vector<std::string> expected =
                        reads_until_the_end(typed_slowly(to.mode, typed_keys, is_nonblocking));
                    for (const auto& [point, where] : switch_points) {
                        SCOPED_TRACE(std::string(is_nonblocking ? "non-blocking " : "blocking ") + from.name +
                                     " to " + to.name + ", " + where + ", keys " + keys_written);
                        const mode_switch change{from.mode, to.mode, point, typed_keys, is_nonblocking};
                        const std::vector<std::string> got = reads_until_the_end(switched(change));
                        if (const char* why = kernels_case(change)) {
                            EXPECT_NE(got, expected)
                                << "marked as the kernel's case (" << why << "), yet followed";
                        } else {
                            EXPECT_EQ(got, expected);
                        }
                    }
                }
            }
        }
    }
}

// Where the calls themselves are the behaviour.
TEST(posix_layer, a_blocking_terminal_waits_in_its_read_with_no_poll)
{
    for (const fake_mode& mode : {line_mode, keys_mode, min5_mode}) {
        fake = terminal_in(mode, "", {arrives("1"), arrives("\n")});
        EXPECT_FALSE(read_through_layer(16, until_some).bytes.empty());
        EXPECT_EQ(calls_of(call::poll), 0)
            << "a blocking terminal polled: " << (mode.line ? "line mode" : "keys");
    }
}

// A look that waits at least 20 ms keeps an idle wait at 50 wake-ups a second
// at most; one of 50 ms at most is not noticed after a key.
constexpr int shortest_look_ms = 20;
constexpr int longest_look_ms = 50;

TEST(posix_layer, a_wait_that_poll_cannot_see_looks_again_unnoticeably_often)
{
    for (const fake_descriptor& start :
         {nonblocking(terminal_in(min2_mode, "", {arrives(""), arrives(""), arrives("\r")})),
          nonblocking(terminal_in(line_mode, "", {arrives(""), arrives("1\n")})),
          terminal_in(polling_mode, "", {arrives(""), arrives("x")})}) {
        fake = start;
        EXPECT_FALSE(read_through_layer(16, until_some).bytes.empty());
        ASSERT_FALSE(fake.poll_timeouts.empty()) << "no look at all";
        for (const int timeout : fake.poll_timeouts) {
            EXPECT_GE(timeout, shortest_look_ms) << "a look that short wakes the program too often";
            EXPECT_LE(timeout, longest_look_ms) << "a key would wait that long to be seen";
        }
    }
}

TEST(posix_layer, a_failed_poll_pauses_before_the_wait_goes_on)
{
    fake = with_faults(terminal_in(polling_mode, "", {arrives("3")}), {{call::poll, 1, EINVAL}});
    EXPECT_EQ(read_through_layer(16, until_some).bytes, "3");
    ASSERT_FALSE(fake.pauses_ns.empty()) << "no pause: the retries would spin";
    for (const long pause : fake.pauses_ns) {
        EXPECT_GE(pause, 1'000'000L);
        EXPECT_LE(pause, 50'000'000L);
    }
}

TEST(posix_layer, a_look_only_read_with_nothing_there_reads_nothing)
{
    fake = terminal_in(keys_mode, "");
    EXPECT_EQ(read_through_layer(16, ready_only).bytes, "");
    EXPECT_EQ(calls_of(call::read), 0);
    EXPECT_TRUE(fake.poll_timeouts.empty()) << "a terminal's look is FIONREAD, never a wait";
}

TEST(posix_layer, a_look_only_read_of_a_pipe_whose_poll_fails_neither_reads_nor_pauses)
{
    fake = with_faults(pipe_with("", {arrives("late")}), {{call::poll, 1, EINVAL}});
    EXPECT_EQ(read_through_layer(16, ready_only).bytes, "");
    EXPECT_EQ(calls_of(call::read), 0);
    EXPECT_TRUE(fake.pauses_ns.empty()) << "a look never waits, not even after a failed poll";
}

// The writes: what a write reports it took, what reached the output.
struct write_case {
    const char* name;
    fake_descriptor start;
    std::size_t size;
    std::size_t reported;
};

fake_descriptor output_taking(std::size_t room, std::vector<fault> faults = {}, bool is_nonblocking = false)
{
    fake_descriptor d;
    d.terminal = false;
    d.write_room = room;
    d.faults = std::move(faults);
    d.nonblocking = is_nonblocking;
    return d;
}

const std::vector<write_case> write_cases = {
    {"a write that takes all", output_taking(100), 10, 10},
    {"a short write reports what it took", output_taking(5), 10, 5},
    {"a write that takes exactly one byte", output_taking(1), 10, 1},
    {"EINTR from a write is retried", output_taking(100, {{call::write, 1, EINTR}}), 10, 10},
    {"a full non-blocking output is waited on", output_taking(0, {}, true), 10, 10},
};

void PrintTo(const write_case& c, std::ostream* out)
{
    *out << c.name;
}

class posix_write : public testing::TestWithParam<write_case> { };

TEST_P(posix_write, reports_what_it_wrote)
{
    const write_case& c = GetParam();
    fake = c.start;
    standard_streams streams = prepare_standard_streams(fake_calls);
    const output_sink sink = standard_output(streams);
    std::string text(c.size, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(sink.write(sink.context, text.data(), text.size()), c.reported);
    EXPECT_EQ(fake.written, text.substr(0, c.reported));
}

INSTANTIATE_TEST_SUITE_P(posix_layer, posix_write, testing::ValuesIn(write_cases), case_name<write_case>);

// A failed write ends the run through fail_on_write_error: shown on real
// descriptors by the robustness test (a full device, a reader gone, a file at
// its size limit or taking one byte), since a test that exits cannot run
// under every emulator.

} // namespace
