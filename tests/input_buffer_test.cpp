// The one input buffer: the line-drop rule when lines arrive in pieces, the
// end of input, and the flush before every read of the source that may wait.
#include "input_buffer.hpp"
#include "number_reader.hpp"
#include "scripted_source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// The next `count` characters, '$' for each end of input.
std::string take_from(std::streambuf& buffer, int count)
{
    std::string taken;
    for (int i = 0; i < count; ++i) {
        const int c = buffer.sbumpc();
        taken += c == std::char_traits<char>::eof() ? '$' : static_cast<char>(c);
    }
    return taken;
}

class input_buffer_test : public ::testing::Test {
protected:
    void feed(std::vector<std::string> chunks) { source.chunks = std::move(chunks); }

    std::string take(int count) { return take_from(buffer, count); }

    scripted_source source;
    input_buffer buffer{source.source()};
};

struct drop_case {
    const char* name;
    std::vector<std::string> chunks;
    int taken_before_drop;
    std::string next_after_drop;
    line_delivery delivery = line_delivery::stream;
    bool carriage_return_ends_line = false;
};

constexpr line_delivery lines = line_delivery::terminal_lines;
constexpr line_delivery keys = line_delivery::terminal_keys;

void PrintTo(const drop_case& c, std::ostream* out)
{
    *out << c.name;
}

class line_drop : public input_buffer_test, public ::testing::WithParamInterface<drop_case> { };

TEST_P(line_drop, drops_the_rest_of_the_current_line_only)
{
    const drop_case& c = GetParam();
    feed(c.chunks);
    source.delivery = c.delivery;
    source.carriage_return_ends_line = c.carriage_return_ends_line;
    take(c.taken_before_drop);
    buffer.drop_pending_line();
    EXPECT_EQ(take(static_cast<int>(c.next_after_drop.size())), c.next_after_drop);
}

INSTANTIATE_TEST_SUITE_P(
    cases, line_drop,
    ::testing::Values(drop_case{"nothing_consumed_yet", {"abc\n"}, 0, "abc\n"},
                      drop_case{"line_break_just_consumed", {"a\nb\n"}, 2, "b\n"},
                      drop_case{"rest_in_the_buffer", {"xyz\nnext\n"}, 1, "next\n$"},
                      drop_case{"only_the_line_break_left", {"1\n4\n"}, 1, "4\n$"},
                      drop_case{"rest_arrives_in_pieces", {"x", "yz", "zz", "z\nnext\n"}, 1, "next\n$"},
                      drop_case{"line_break_in_a_later_piece_was_consumed", {"ab", "\n", "c\n"}, 3, "c\n$"},
                      drop_case{"lines_after_the_rest_are_kept", {"9\n1\n", "4\n"}, 1, "1\n4\n$"},
                      drop_case{"end_of_input_while_dropping", {"x", "yz"}, 1, "$$"},
                      // A terminal hands over a line per read: one that ends without a
                      // line break (Ctrl-D) has ended, and the next read is a new line.
                      drop_case{"terminal_line_ended_by_ctrl_d", {"x", "1\n"}, 1, "1\n$", lines},
                      drop_case{"terminal_line_ended_after_a_number", {"1x", "4\n"}, 1, "4\n$", lines},
                      drop_case{"terminal_line_with_its_line_break", {"xyz\n", "4\n"}, 1, "4\n$", lines},
                      drop_case{"full_terminal_read_continues_its_line",
                                {std::string(input_buffer::capacity, 'x'), "yy\n", "4\n"},
                                1,
                                "4\n$",
                                lines},
                      // Keys handed over as they come: a drop takes what has arrived
                      // and never waits for the rest of the line.
                      drop_case{"key_alone_drops_nothing_more", {"x", "3\n"}, 1, "3\n$", keys},
                      drop_case{"keys_drop_the_rest_that_arrived", {"xyz", "3\n"}, 1, "3\n$", keys},
                      drop_case{"keys_typed_ahead_keep_their_lines", {"x\n1\n4\n"}, 1, "1\n4\n$", keys},
                      drop_case{"keys_not_yet_arrived_are_kept", {"1", "x\n4\n"}, 1, "x\n4\n$", keys},
                      // Enter as CR, untranslated (raw mode, a console without line input).
                      drop_case{"carriage_return_ends_a_line", {"1\r4\r"}, 1, "4\r$", keys, true},
                      drop_case{"carriage_return_just_consumed", {"\r", "3\r"}, 1, "3\r$", keys, true},
                      drop_case{"carriage_return_is_no_line_end_on_a_pipe", {"1\r4\n5\n"}, 1, "5\n$"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(input_buffer_test, keys_that_arrived_in_many_reads_are_all_dropped)
{
    // A paste longer than one read, all of it there already: the drop takes
    // the whole line, in as many reads as it needs, and not the next line.
    std::vector<std::string> chunks(5, std::string(input_buffer::capacity, 'x'));
    chunks.emplace_back("xx\n1\n");
    feed(chunks);
    source.delivery = keys;
    source.all_ready = true;
    take(1);
    buffer.drop_pending_line();
    EXPECT_EQ(take(3), "1\n$");
}

TEST_F(input_buffer_test, keys_still_on_their_way_are_not_waited_for)
{
    // The same paste with only its first read there: the drop ends with what
    // has arrived, so the rest of the line is the next input.
    feed({"xyz", "abc\n"});
    source.delivery = keys;
    take(1);
    buffer.drop_pending_line();
    EXPECT_EQ(take(4), "abc\n");
}

TEST_F(input_buffer_test, a_terminal_line_ended_before_a_refill_stays_ended)
{
    // The x ended its line; the number read that failed on "abc" only looked
    // at the next line, so the drop finds nothing consumed of it.
    feed({"x", "abc\n", "4\n"});
    source.delivery = lines;
    take(1);
    EXPECT_EQ(buffer.sgetc(), 'a');
    buffer.drop_pending_line();
    EXPECT_EQ(take(4), "abc\n");
}

TEST_F(input_buffer_test, each_read_keeps_the_delivery_it_came_with)
{
    // The x came as a terminal line ended by Ctrl-D; then the terminal left
    // line mode. The line the x ended stays ended: the drop does not take the
    // 1 that the next read, a key, brought.
    feed({"x"});
    source.delivery = lines;
    take(1);
    source.chunks.push_back("1\n");
    source.delivery = keys;
    EXPECT_EQ(buffer.sgetc(), '1');
    buffer.drop_pending_line();
    EXPECT_EQ(take(3), "1\n$");
}

TEST_F(input_buffer_test, dropping_waits_for_nothing)
{
    // A drop on a stream skips the rest of the line as it comes, when the
    // next read takes it: the drop itself takes nothing from the source,
    // which on a terminal would wait for a line not yet typed.
    feed({"x", "rest of the line\n", "next\n"});
    take(1);
    const std::size_t handed_out = source.handed_out;
    buffer.drop_pending_line();
    buffer.drop_pending_line();
    EXPECT_EQ(source.handed_out, handed_out);
    EXPECT_EQ(take(5), "next\n");
}

TEST_F(input_buffer_test, the_line_break_after_a_number_can_arrive_later)
{
    // The extraction peeks at the next piece to see where the number ends; the
    // drop must still know that the last consumed byte was the 2, not a line break.
    feed({"12", "\n4\n"});
    const std::optional<std::int32_t> value = scan_int(buffer);
    buffer.drop_pending_line();
    EXPECT_EQ(value, 12);
    EXPECT_EQ(take(3), "4\n$");
}

TEST_F(input_buffer_test, a_long_line_is_skipped_as_it_arrives)
{
    std::vector<std::string> chunks(2000, std::string(5000, 'x'));
    chunks.push_back("\nq");
    feed(chunks);
    take(1);
    buffer.drop_pending_line();
    EXPECT_EQ(take(2), "q$");
}

TEST_F(input_buffer_test, the_end_of_input_is_final)
{
    feed({"a"});
    EXPECT_EQ(take(3), "a$$");
    source.chunks.push_back("late");
    EXPECT_EQ(take(2), "$$");
}

// An output whose text reaches the screen only when it is flushed.
struct screen_output : std::streambuf {
    std::string pending;
    std::string shown;
    int_type overflow(int_type c) override
    {
        pending += traits_type::to_char_type(c);
        return c;
    }
    int sync() override
    {
        shown += pending;
        pending.clear();
        return 0;
    }
};

TEST_F(input_buffer_test, output_is_on_the_screen_before_every_wait)
{
    screen_output output;
    // At each read that may wait, whether all that was written is on the screen.
    struct watched {
        scripted_source* source;
        screen_output* output;
        std::vector<bool> all_shown_at_waits;
        static source_read read(void* context, char* data, std::size_t size, read_wait wait)
        {
            auto& self = *static_cast<watched*>(context);
            if (wait == read_wait::until_some) {
                self.all_shown_at_waits.push_back(self.output->pending.empty());
            }
            return scripted_source::read(self.source, data, size, wait);
        }
    };
    watched source_watched{&source, &output, {}};
    input_buffer watched_buffer({watched::read, &source_watched});
    watched_buffer.set_output_to_flush(&output);
    feed({"1", "2\n"});
    output.sputn("first ", 6);
    EXPECT_EQ(take_from(watched_buffer, 1), "1");
    output.sputn("second ", 7);
    EXPECT_EQ(take_from(watched_buffer, 2), "2\n");
    ASSERT_FALSE(source_watched.all_shown_at_waits.empty());
    EXPECT_EQ(
        std::count(source_watched.all_shown_at_waits.begin(), source_watched.all_shown_at_waits.end(), false),
        0)
        << "a read waited with text not yet on the screen";
    EXPECT_EQ(output.shown, "first second ");
}

TEST_F(input_buffer_test, numbers_are_extracted_across_pieces)
{
    feed({"  1", "2", "34\n", "-5"});
    EXPECT_EQ(scan_int(buffer), 1234);
    EXPECT_EQ(scan_int(buffer), -5);
    EXPECT_EQ(take(1), "$");
}

TEST_F(input_buffer_test, a_failed_extraction_leaves_the_characters_for_the_waits)
{
    feed({"abc\n"});
    EXPECT_EQ(scan_int(buffer), std::nullopt);
    EXPECT_EQ(take(4), "abc\n");
}

} // namespace
