// The platform layer on Windows: standard input and output in text mode
// through the C runtime's descriptors, and clearing by the "cls" command.
#include "platform.hpp"

#include "console.hpp"
#include "input_buffer.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <streambuf>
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

[[noreturn]] void fail_on_write_error(int error)
{
    const char* reason = std::strerror(error);
    const std::string_view prefix = "tavik: write error: ";
    // Best effort only: standard error is the last place left to tell.
    (void)::_write(standard_error, prefix.data(), static_cast<unsigned int>(prefix.size()));
    (void)::_write(standard_error, reason, static_cast<unsigned int>(std::strlen(reason)));
    (void)::_write(standard_error, "\n", 1);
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

// Standard output, buffered until the program next reads, clears or ends.
class output_buffer final : public std::streambuf {
public:
    output_buffer() { setp(data_.data(), data_.data() + data_.size()); }

protected:
    int_type overflow(int_type c) override
    {
        sync();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            sputc(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

    int sync() override
    {
        write_standard_output(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        setp(data_.data(), data_.data() + data_.size());
        return 0;
    }

private:
    std::array<char, 4096> data_{};
};

} // namespace

void run_on_standard_console(void (*run)())
{
    // Text mode turns the console's CR LF into LF on input and back on output.
    (void)::_setmode(standard_input, _O_TEXT);
    (void)::_setmode(standard_output, _O_TEXT);
    input_buffer input({read_standard_input, nullptr});
    output_buffer output;
    attach_console(input, output);
    run();
    detach_console();
}

void clear_console(std::ostream& out)
{
    // "cls" writes to the console itself, so what is buffered must go first.
    out.flush();
    // A failing "cls" leaves the screen as it was and the run goes on.
    (void)std::system("cls");
}
