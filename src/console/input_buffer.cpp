// The one input buffer: a fixed-size get area refilled from its source, with
// the previous fill's last byte kept in front so "last consumed" survives.
#include "input_buffer.hpp"

#include <algorithm>

input_buffer::input_buffer(input_source source)
    : source_(source)
{
    char* start = data_.data() + 1;
    setg(start, start, start);
}

void input_buffer::set_output_to_flush(std::streambuf* output)
{
    output_ = output;
}

void input_buffer::drop_pending_line()
{
    if (discarding_rest_ || gptr() == eback() || is_line_end(gptr()[-1])) {
        return;
    }
    discard_rest_of_line();
}

bool input_buffer::is_line_end(char c) const
{
    return c == '\n' || (c == '\r' && carriage_return_ends_line_);
}

bool input_buffer::discard_through_buffered_line_end()
{
    char* line_end = std::find_if(gptr(), egptr(), [this](char c) { return is_line_end(c); });
    if (line_end == egptr()) {
        setg(eback(), egptr(), egptr());
        return false;
    }
    setg(eback(), line_end + 1, egptr());
    return true;
}

void input_buffer::discard_rest_of_line()
{
    discarding_rest_ = false;
    if (discard_through_buffered_line_end()) {
        return;
    }
    // Keys handed over as they come: the rest of the line is what has
    // arrived by now, however many reads it takes to bring it (a long paste),
    // and nothing that has not.
    while (delivery_ == line_delivery::terminal_keys && refill(read_wait::ready_only)) {
        if (discard_through_buffered_line_end()) {
            return;
        }
    }
    // What a terminal has not handed over is no part of what is pending; on a
    // stream, or a terminal line still on its way, the rest is skipped as it comes.
    discarding_rest_ = delivery_ == line_delivery::stream ||
        (delivery_ == line_delivery::terminal_lines && !fill_ends_line_);
}

bool input_buffer::refill(read_wait wait)
{
    const bool has_last = gptr() != eback();
    if (has_last) {
        data_[0] = fill_ends_line_ || is_line_end(gptr()[-1]) ? '\n' : gptr()[-1];
    }
    if (wait == read_wait::until_some && output_ != nullptr) {
        output_->pubsync();
    }
    char* start = data_.data() + 1;
    const source_read fill = source_.read(source_.context, start, capacity, wait);
    if (fill.count == 0) {
        at_end_ = at_end_ || wait == read_wait::until_some;
        return false;
    }
    delivery_ = fill.delivery;
    carriage_return_ends_line_ = fill.carriage_return_ends_line;
    fill_ends_line_ = delivery_ == line_delivery::terminal_lines &&
        (fill.count < capacity || is_line_end(start[fill.count - 1]));
    setg(has_last ? data_.data() : start, start, start + fill.count);
    return true;
}

input_buffer::int_type input_buffer::underflow()
{
    while (gptr() == egptr() && !at_end_ && refill(read_wait::until_some)) {
        if (discarding_rest_) {
            discard_rest_of_line();
        }
    }
    if (gptr() == egptr()) {
        return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
}
