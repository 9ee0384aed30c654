// The console operations every screen is built from: writing texts, framed
// titles and menus, prompted number reads, number output, clearing, waits.
#pragma once

#include <cstdint>
#include <span>
#include <streambuf>
#include <string_view>

class input_buffer;
class output_buffer;

// --- Attaching -------------------------------------------------------------
// The streams' own buffers, kept while a console is attached.
struct previous_buffers {
    std::streambuf* original_in = nullptr;
    std::streambuf* original_out = nullptr;
};
// Makes `in` and `out` the buffers under std::cin and std::cout for one run,
// both streams in their initial state; `out` is flushed before every read of
// `in` that may wait. Every operation below works on the attached console.
previous_buffers attach_console(input_buffer& in, output_buffer& out);
// Flushes std::cout and gives both streams their own buffers back.
void detach_console(const previous_buffers& attached);

// --- Writing ---------------------------------------------------------------
// Writes the text exactly as it is.
void print_text(std::string_view text);
// A line of `width` asterisks, the title (with its own line break), the line again.
void print_framed_title(int width, std::string_view title);
// A 32-bit integer in decimal: a minus sign when negative, nothing else.
void print_int(std::int32_t value);
// A single-precision number in the streams' default notation (six significant digits).
void print_decimal(float value);

// --- Reading ---------------------------------------------------------------
// Writes the prompt, if any, then reads one integer (number_reader.hpp has
// the forms). 0 when the read fails, or failed before.
std::int32_t read_int(std::string_view prompt = {});
// Writes the prompt, then reads one number at double precision and rounds it
// to single precision. 0 when the read fails, or failed before.
float read_decimal(std::string_view prompt);
// True once a number read of this run has failed; every later read fails too.
bool input_failed();

// --- Menus -----------------------------------------------------------------
// A menu as it is shown: its title framed `width` asterisks wide, its items,
// and the empty lines between them and the choice prompt.
struct menu {
    int width = 0;
    std::string_view title;
    std::span<const std::string_view> items;
    int blank_lines = 0;
};
// The framed title, the heading, the items, the blank lines and the choice
// prompt; returns the choice read. Neither clears nor checks it.
std::int32_t show_menu(const menu& shown);

// --- Screens ---------------------------------------------------------------
// Empties the console the platform's way.
void clear_screen();
// clear_screen, then drops the unread rest of the line last read from
// (never waiting): how every menu and calculation starts.
void new_screen();

// --- Waiting ---------------------------------------------------------------
// Takes one character of input and ignores it, even after a failed number read.
void wait_one_char();
// wait_one_char twice.
void wait_two_chars();
// A line break, the closing note, then wait_two_chars: how every calculation ends.
void finish_with_result();
// The invalid-choice note, then wait_two_chars: how every menu answers a
// choice it does not list.
void answer_invalid_choice();

// --- Texts shared by several screens ----------------------------------------
// Written in place of a result whose operands could not be read.
inline constexpr std::string_view invalid_input_note = "잘못된 입력입니다.";
