// Standard output's buffer: a fixed put area emptied into the sink.
#include "output_buffer.hpp"

output_buffer::output_buffer(output_sink sink)
    : sink_(sink)
{
    setp(data_.data(), data_.data() + data_.size());
}

void output_buffer::clear()
{
    sink_.clear(sink_.context, *this);
}

output_buffer::int_type output_buffer::overflow(int_type c)
{
    // Emptying the buffer first leaves room for sputc, which therefore does not come back here.
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        sputc(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
}

int output_buffer::sync()
{
    const char* data = pbase();
    std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    // The sink may take only part of the text; the next round continues at the first byte not
    // taken, which keeps the order.
    while (size > 0) {
        const std::size_t written = sink_.write(sink_.context, data, size);
        data += written;
        size -= written;
    }
    setp(data_.data(), data_.data() + data_.size());
    return 0;
}
