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
    if (skipping_ || gptr() == eback() || gptr()[-1] == '\n') {
        return;
    }
    skip_past_line_break();
}

void input_buffer::skip_past_line_break()
{
    char* line_end = std::find(gptr(), egptr(), '\n');
    if (line_end == egptr()) {
        setg(eback(), egptr(), egptr());
        skipping_ = !fill_ends_line_;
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
            data_[0] = fill_ends_line_ ? '\n' : gptr()[-1];
        }
        if (output_ != nullptr) {
            output_->pubsync();
        }
        char* start = data_.data() + 1;
        const std::size_t count = source_.read(source_.context, start, capacity);
        if (count == 0) {
            at_end_ = true;
            break;
        }
        fill_ends_line_ = source_.reads_whole_lines && (count < capacity || start[count - 1] == '\n');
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
