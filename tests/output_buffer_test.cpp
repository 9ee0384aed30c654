// Standard output's buffer over a sink that, as a socket or a terminal may,
// takes only part of what it is offered: the rest follows, nothing twice.
#include "output_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string received;
std::vector<std::size_t> offered;

// Takes at most 3 bytes per call.
std::size_t three_at_a_time(void* /*context*/, const char* data, std::size_t size)
{
    offered.push_back(size);
    const std::size_t taken = std::min<std::size_t>(size, 3);
    received.append(data, taken);
    return taken;
}

TEST(output_buffer, a_partial_write_goes_on_where_it_stopped)
{
    received.clear();
    offered.clear();
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    }
    output_buffer buffer({three_at_a_time, nullptr, nullptr});
    std::ostream out(&buffer);
    out << text.substr(0, 10) << std::flush;
    EXPECT_EQ(offered, (std::vector<std::size_t>{10, 7, 4, 1}));
    out << text.substr(10) << std::flush;
    EXPECT_EQ(received, text);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), 0U), 0);
}

} // namespace
