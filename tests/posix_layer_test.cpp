// The POSIX layer's read and write decisions, each system call's result
// scripted: a failing poll, EINTR, EAGAIN, a read of 0, EIO, a hang-up, a
// mode changed mid-read, keys that arrive together, bytes that vanish
// between a look and a read, short writes. Real descriptors cannot show
// these without racing the kernel.
#include "platform.hpp"
#include "platform_posix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class call { read, write, poll, tcgetattr, bytes_ready, nanosleep };

const char* name_of(call kind)
{
    constexpr const char* names[] = {"read", "write", "poll", "tcgetattr", "FIONREAD", "nanosleep"};
    return names[static_cast<int>(kind)];
}

// One call the layer is expected to make, and what it returns. read: the
// bytes it brings (or -1 and errno), and the size it must ask for when
// `asked` is set; poll: what it saw, and the timeout it must be given;
// tcgetattr: the terminal's mode ("line", "keys" for VMIN 1, "min0",
// "min2"), or -1 for no terminal; FIONREAD: the count it reports.
struct step {
    call kind;
    long result = 0;
    int error = 0;
    std::string bytes{};
    short revents = 0;
    long asked = -1;
};

// One call of the script a line: kept as a table, not one function in three lines.
// clang-format off
step mode(const std::string& name) { return {call::tcgetattr, 0, 0, name}; }
step not_a_terminal() { return {call::tcgetattr, -1, ENOTTY}; }
step reads(const std::string& bytes, long asked = -1)
{
    return {call::read, static_cast<long>(bytes.size()), 0, bytes, 0, asked};
}
step read_fails(int error) { return {call::read, -1, error}; }
step reads_nothing() { return {call::read, 0}; }
step poll_sees(short revents, long timeout = -1) { return {call::poll, 1, 0, {}, revents, timeout}; }
step poll_times_out(long timeout) { return {call::poll, 0, 0, {}, 0, timeout}; }
step poll_fails(int error) { return {call::poll, -1, error}; }
step ready(long count) { return {call::bytes_ready, count}; }
step pauses() { return {call::nanosleep}; }
step write_takes(long count) { return {call::write, count}; }
step write_fails(int error) { return {call::write, -1, error}; }
// clang-format on

// The script being played, and where it is.
std::vector<step> script;
std::size_t played = 0;

const step& next_step(call kind)
{
    static const step none{call::nanosleep, -1, EIO};
    if (played == script.size()) {
        ADD_FAILURE() << "a " << name_of(kind) << " call after the script's end";
        return none;
    }
    const step& s = script[played++];
    if (s.kind != kind) {
        ADD_FAILURE() << "call " << played << ": " << name_of(kind) << " where the script has "
                      << name_of(s.kind);
        return none;
    }
    return s;
}

long played_result(const step& s)
{
    if (s.result < 0) {
        errno = s.error;
    }
    return s.result;
}

ssize_t fake_read(int /*fd*/, void* data, std::size_t size)
{
    const step& s = next_step(call::read);
    if (s.asked >= 0) {
        EXPECT_EQ(size, static_cast<std::size_t>(s.asked)) << "the size read " << played << " asks for";
    }
    std::memcpy(data, s.bytes.data(), std::min(size, s.bytes.size()));
    return played_result(s);
}

ssize_t fake_write(int /*fd*/, const void* /*data*/, std::size_t /*size*/)
{
    return played_result(next_step(call::write));
}

// poll's own parameters, in its order.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
int fake_poll(pollfd* fds, nfds_t /*count*/, int timeout)
{
    const step& s = next_step(call::poll);
    if (s.kind == call::poll) {
        EXPECT_EQ(timeout, s.asked) << "the timeout of poll " << played;
    }
    fds[0].revents = s.revents;
    return static_cast<int>(played_result(s));
}

int fake_tcgetattr(int /*fd*/, termios* settings)
{
    const step& s = next_step(call::tcgetattr);
    *settings = termios{};
    settings->c_iflag = ICRNL;
    if (s.bytes == "line") {
        settings->c_lflag = ICANON;
    }
    settings->c_cc[VMIN] = s.bytes == "min0" ? 0 : s.bytes == "min2" ? 2 : 1;
    return static_cast<int>(played_result(s));
}

int fake_bytes_ready(int /*fd*/, int* count)
{
    const step& s = next_step(call::bytes_ready);
    *count = static_cast<int>(s.result);
    return 0;
}

int fake_nanosleep(const timespec* /*pause*/, timespec* /*left*/)
{
    return static_cast<int>(played_result(next_step(call::nanosleep)));
}

constexpr posix_calls fake_calls{fake_read,      fake_write,       fake_poll,
                                 fake_tcgetattr, fake_bytes_ready, fake_nanosleep};

standard_streams streams_on(bool terminal)
{
    standard_streams streams;
    streams.calls = &fake_calls;
    streams.terminal = terminal;
    return streams;
}

struct read_case {
    const char* name;
    bool terminal;
    read_wait wait;
    std::size_t size;
    std::vector<step> steps;
    std::string expected; // the bytes the read brings; empty: the end, or nothing now
    line_delivery delivery;
};

const line_delivery stream = line_delivery::stream;
const line_delivery lines = line_delivery::terminal_lines;
const line_delivery keys = line_delivery::terminal_keys;
const read_wait until_some = read_wait::until_some;
const read_wait ready_only = read_wait::ready_only;

// One case a row or two: kept as written, as a table.
// clang-format off
const std::vector<read_case> read_cases = {
    // A poll that fails (no descriptor may be polled) is no hang-up: it pauses and looks again.
    {"a failing poll on a polling terminal pauses, and the wait goes on", true, until_some, 16,
     {mode("min0"), reads_nothing(), poll_fails(EINVAL), pauses(), mode("min0"), reads_nothing(),
      poll_sees(POLLIN), mode("min0"), reads("3"), ready(0)},
     "3", keys},
    {"EINTR from a pipe's read is retried", false, until_some, 16, {read_fails(EINTR), reads("17\n")}, "17\n", stream},
    {"EINTR from a terminal's read is retried", true, until_some, 16,
     {mode("line"), read_fails(EINTR), reads("5\n")}, "5\n", lines},
    {"a pipe whose writer has closed: a read of 0 is the end", false, until_some, 16, {reads_nothing()}, "", stream},
    {"a non-blocking pipe with nothing yet is waited on", false, until_some, 16,
     {read_fails(EAGAIN), poll_sees(POLLIN), reads("1\n")}, "1\n", stream},
    {"a non-blocking pipe whose writer has closed: the end", false, until_some, 16,
     {read_fails(EAGAIN), poll_sees(POLLHUP), reads_nothing()}, "", stream},
    {"EIO from a terminal (read from the background, SIGTTIN ignored) ends the input", true, until_some, 16,
     {mode("keys"), read_fails(EIO)}, "", keys},
    {"out of line mode, a hang-up after a key: the key first", true, until_some, 16,
     {mode("keys"), read_fails(EAGAIN), poll_sees(POLLIN | POLLHUP), mode("keys"), reads("3"), ready(0)}, "3", keys},
    {"out of line mode, after a hang-up: one more read, then the end", true, until_some, 16,
     {mode("keys"), reads_nothing(), poll_sees(POLLHUP), mode("keys"), reads_nothing()}, "", keys},
    {"polling, no key yet: the read waits for one", true, until_some, 16,
     {mode("min0"), reads_nothing(), poll_sees(POLLIN), mode("min0"), reads("x"), ready(0)}, "x", keys},
    {"a line-mode read of 0 after the terminal left line mode is no end", true, until_some, 16,
     {mode("line"), reads_nothing(), mode("keys"), mode("keys"), reads("x"), ready(0)}, "x", keys},
    {"Ctrl-D on an empty line, still in line mode: the end", true, until_some, 16,
     {mode("line"), reads_nothing(), mode("line")}, "", lines},
    {"a line-mode read asks for the whole buffer", true, until_some, 16, {mode("line"), reads("12\n", 16)}, "12\n", lines},
    {"out of line mode, keys that came together: one key, then what is there", true, until_some, 16,
     {mode("keys"), reads("x", 1), ready(2), reads("1\n", 2)}, "x1\n", keys},
    {"out of line mode, more ready than the buffer holds: the rest stays for the next read", true, until_some, 3,
     {mode("keys"), reads("3", 1), ready(5), reads("\nz", 2)}, "3\nz", keys},
    {"out of line mode, ready bytes gone before the read (flushed): the key alone", true, until_some, 16,
     {mode("keys"), reads("3", 1), ready(4), read_fails(EAGAIN)}, "3", keys},
    {"VMIN 2 without VTIME, no key yet: the wait looks again every 20 ms", true, until_some, 16,
     {mode("min2"), read_fails(EAGAIN), poll_times_out(20), mode("min2"), read_fails(EAGAIN), poll_times_out(20),
      mode("min2"), reads("\r"), ready(0)},
     "\r", keys},
    {"VMIN 1, non-blocking, no key yet: the wait blocks in poll", true, until_some, 16,
     {mode("keys"), read_fails(EAGAIN), poll_sees(POLLIN, -1), mode("keys"), reads("1"), ready(0)}, "1", keys},
    {"a terminal that is no terminal any more is read as a stream", true, until_some, 16,
     {not_a_terminal(), reads("3\n", 16)}, "3\n", stream},
    // What has arrived, without waiting (the drop's reads).
    {"ready only: the count the terminal reports, read at once", true, ready_only, 16,
     {mode("keys"), ready(3), reads("abc", 3)}, "abc", keys},
    {"ready only: bytes that vanished between the look and the read", true, ready_only, 16,
     {mode("keys"), ready(3), reads("a", 3)}, "a", keys},
    {"ready only: a read that fails after the look takes nothing", true, ready_only, 16,
     {mode("keys"), ready(2), read_fails(EAGAIN)}, "", keys},
    {"ready only: nothing there, no read at all", true, ready_only, 16, {mode("line"), ready(0)}, "", lines},
    {"ready only: more there than asked for, only what is asked", true, ready_only, 2,
     {mode("keys"), ready(9), reads("ab", 2)}, "ab", keys},
    {"ready only, a pipe: poll looks without waiting", false, ready_only, 16,
     {poll_sees(POLLIN, 0), reads("xy", 16)}, "xy", stream},
    {"ready only, a pipe with nothing there: no read", false, ready_only, 16, {poll_times_out(0)}, "", stream},
};
// clang-format on

class posix_read : public testing::TestWithParam<read_case> { };

TEST_P(posix_read, plays_its_script)
{
    const read_case& c = GetParam();
    script = c.steps;
    played = 0;
    standard_streams streams = streams_on(c.terminal);
    const input_source source = standard_input(streams);
    std::string data(c.size, '\0');
    const source_read got = source.read(source.context, data.data(), data.size(), c.wait);
    EXPECT_EQ(data.substr(0, got.count), c.expected);
    EXPECT_EQ(got.delivery, c.delivery);
    EXPECT_EQ(played, script.size()) << "calls left in the script";
}

std::string case_name(const testing::TestParamInfo<read_case>& param)
{
    std::string name = param.param.name;
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; },
        '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(posix_layer, posix_read, testing::ValuesIn(read_cases), case_name);

std::size_t write_all(const std::vector<step>& steps, std::size_t size)
{
    script = steps;
    played = 0;
    standard_streams streams = streams_on(false);
    const output_sink sink = standard_output(streams);
    const std::string text(size, 'x');
    return sink.write(sink.context, text.data(), text.size());
}

TEST(posix_layer, a_short_write_reports_what_it_wrote)
{
    EXPECT_EQ(write_all({write_takes(5)}, 10), 5U);
    EXPECT_EQ(played, script.size());
}

TEST(posix_layer, eintr_from_a_write_is_retried)
{
    EXPECT_EQ(write_all({write_fails(EINTR), write_takes(10)}, 10), 10U);
    EXPECT_EQ(played, script.size());
}

TEST(posix_layer, a_full_non_blocking_output_is_waited_on)
{
    EXPECT_EQ(write_all({write_fails(EAGAIN), poll_sees(POLLOUT), write_takes(10)}, 10), 10U);
    EXPECT_EQ(played, script.size());
}

// A failed write ends the run through fail_on_write_error: shown on real
// descriptors by the robustness test (a full device, a reader gone, a file at
// its size limit), since a test that exits cannot run under every emulator.

} // namespace
