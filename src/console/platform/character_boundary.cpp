// Character boundaries: CP949 is read from the start, since its second bytes
// can look like first bytes; UTF-8 from the end, where a sequence is marked.
#include "character_boundary.hpp"

namespace {

bool is_cp949_lead_byte(unsigned char byte)
{
    return byte >= 0x81 && byte <= 0xfe;
}

bool is_utf8_continuation(unsigned char byte)
{
    return (byte & 0xc0) == 0x80;
}

std::size_t utf8_sequence_length(unsigned char lead)
{
    if (lead >= 0xf8) {
        return 1;
    }
    if (lead >= 0xf0) {
        return 4;
    }
    if (lead >= 0xe0) {
        return 3;
    }
    return lead >= 0xc0 ? 2 : 1;
}

} // namespace

std::size_t whole_characters(text_encoding encoding, std::string_view bytes)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const std::size_t size = bytes.size();
    if (encoding == text_encoding::cp949) {
        std::size_t at = 0;
        while (at < size) {
            at += is_cp949_lead_byte(byte(at)) ? 2 : 1;
        }
        return at > size ? size - 1 : size;
    }
    std::size_t start = size;
    while (start > 0 && size - start < longest_character - 1 && is_utf8_continuation(byte(start - 1))) {
        --start;
    }
    if (start == 0) {
        return size;
    }
    const std::size_t lead = start - 1;
    return size - lead < utf8_sequence_length(byte(lead)) ? lead : size;
}
