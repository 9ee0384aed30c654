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

void input_buffer::flush_before_reading(std::streambuf* output)
{
    output_ = output;
}

void input_buffer::drop_rest_of_line()
{
    if (skipping_ || gptr() == eback() || is_line_end(gptr()[-1])) {
        return;
    }
    skip_past_line_break();
}

bool input_buffer::is_line_end(char c) const
{
    return c == '\n' || (c == '\r' && carriage_return_ends_line_);
}

void input_buffer::skip_past_line_break()
{
    char* line_end = std::find_if(gptr(), egptr(), [this](char c) { return is_line_end(c); });
    if (line_end == egptr()) {
        setg(eback(), egptr(), egptr());
        // What a terminal has not handed over is no part of what is pending.
        skipping_ = delivery_ == line_delivery::stream ||
            (delivery_ == line_delivery::terminal_lines && !fill_ends_line_);
    } else {
        setg(eback(), line_end + 1, egptr());
        skipping_ = false;
    }
}

input_buffer::int_type input_buffer::underflow()
{
    while (gptr() == egptr() && !at_end_) {
        const bool has_last = gptr() != eback();
        if (has_last) {
            data_[0] = fill_ends_line_ || is_line_end(gptr()[-1]) ? '\n' : gptr()[-1];
        }
        if (output_ != nullptr) {
            output_->pubsync();
        }
        char* start = data_.data() + 1;
        const source_read fill = source_.read(source_.context, start, capacity, read_wait::until_some);
        if (fill.count == 0) {
            at_end_ = true;
            break;
        }
        const std::size_t count = fill.count;
        delivery_ = fill.delivery;
        carriage_return_ends_line_ = fill.carriage_return_ends_line;
        fill_ends_line_ = delivery_ == line_delivery::terminal_lines &&
            (count < capacity || is_line_end(start[count - 1]));
        setg(has_last ? data_.data() : start, start, start + count);
        if (skipping_) {
            skip_past_line_break();
        }
    }
    if (gptr() == egptr()) {
        return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
}
