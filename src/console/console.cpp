// The console operations over std::cin and std::cout; input_buffer keeps the
// one shared buffer, the output buffer's sink does the clearing.
#include "console.hpp"

#include "decimal_conversion.hpp"
#include "input_buffer.hpp"
#include "number_reader.hpp"
#include "output_buffer.hpp"

#include <cstdlib>
#include <iostream>
#include <locale>
#include <optional>
#include <string>

namespace {

// The texts the building blocks write themselves.
namespace text {
constexpr std::string_view menu_heading = "원하시는 메뉴를 선택하십시오.\n";
constexpr std::string_view choice_prompt = "your choice >>";
constexpr std::string_view line_break = "\n";
constexpr std::string_view closing_note = "엔터를 누르십시오.\n";
constexpr std::string_view invalid_choice_note = "잘못된 선택입니다.\n";
} // namespace text

// Where attach_console records its buffers: a slot of the streams' own
// storage (pword), empty while no console is attached.
const int attached_slot = std::ios_base::xalloc();

// The buffer the attached console put under `stream`. The console
// operations work only on an attached console: without one, the run stops.
template <typename buffer> buffer& attached_buffer(std::ios_base& stream)
{
    void* const attached = stream.pword(attached_slot);
    if (attached == nullptr) {
        std::abort();
    }
    return *static_cast<buffer*>(attached);
}

input_buffer& attached_input()
{
    return attached_buffer<input_buffer>(std::cin);
}

output_buffer& attached_output()
{
    return attached_buffer<output_buffer>(std::cout);
}

// Drops the unread rest of the line last read from; never waits.
void discard_pending_input()
{
    attached_input().drop_pending_line();
}

} // namespace

previous_buffers attach_console(input_buffer& in, output_buffer& out)
{
    in.set_output_to_flush(&out);
    const previous_buffers attached{std::cin.rdbuf(&in), std::cout.rdbuf(&out)};
    std::cin.pword(attached_slot) = &in;
    std::cout.pword(attached_slot) = &out;
    std::cin.clear();
    std::cout.clear();
    // Numbers are written the same everywhere: "C" locale rules. (They are
    // read by the number reader, not extracted through std::cin.)
    std::cout.imbue(std::locale::classic());
    return attached;
}

void detach_console(const previous_buffers& attached)
{
    std::cout.flush();
    std::cin.pword(attached_slot) = nullptr;
    std::cout.pword(attached_slot) = nullptr;
    std::cin.rdbuf(attached.original_in);
    std::cout.rdbuf(attached.original_out);
}

void print_text(std::string_view text)
{
    std::cout << text;
}

void print_framed_title(int width, std::string_view title)
{
    const std::string stars(static_cast<std::size_t>(width), '*');
    std::cout << stars << text::line_break << title << stars << text::line_break;
}

void print_int(std::int32_t value)
{
    std::cout << value;
}

void print_decimal(float value)
{
    std::cout << static_cast<double>(value);
}

namespace {

// A failed read leaves std::cin failed, and every later read of the run then
// returns at once and consumes nothing; a failed read gives 0.
template <typename number> number read_number(std::optional<number> (*scan)(std::streambuf&))
{
    if (!std::cin) {
        return 0;
    }
    const std::optional<number> value = scan(*std::cin.rdbuf());
    if (!value) {
        std::cin.setstate(std::ios_base::failbit);
        return 0;
    }
    return *value;
}

} // namespace

std::int32_t read_int(std::string_view prompt)
{
    print_text(prompt);
    return read_number(scan_int);
}

float read_decimal(std::string_view prompt)
{
    print_text(prompt);
    return round_to_single(read_number(scan_decimal));
}

bool input_failed()
{
    return std::cin.fail();
}

std::int32_t show_menu(const menu& shown)
{
    print_framed_title(shown.width, shown.title);
    print_text(text::menu_heading);
    for (const std::string_view item : shown.items) {
        print_text(item);
    }
    for (int line = 0; line < shown.blank_lines; ++line) {
        print_text(text::line_break);
    }
    print_text(text::choice_prompt);
    return read_int();
}

void clear_screen()
{
    attached_output().clear();
}

void new_screen()
{
    clear_screen();
    discard_pending_input();
}

void wait_one_char()
{
    // Straight from the buffer, as getchar would: a failed number read does
    // not stop the waits.
    (void)attached_input().sbumpc();
}

void wait_two_chars()
{
    wait_one_char();
    wait_one_char();
}

void answer_invalid_choice()
{
    print_text(text::invalid_choice_note);
    wait_two_chars();
}

void finish_with_result()
{
    print_text(text::line_break);
    print_text(text::closing_note);
    wait_two_chars();
}
