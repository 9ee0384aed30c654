// Standard output's buffer over a sink that, as a socket or a terminal may,
// takes only part of what it is offered: the rest follows, nothing twice.
#include "output_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace {

std::string received;
std::size_t most_per_call = 0;
bool offered_nothing = false;

// Takes at most most_per_call bytes per call, as a socket or a terminal may.
std::size_t takes_some(void* /*context*/, const char* data, std::size_t size)
{
    offered_nothing = offered_nothing || size == 0;
    const std::size_t taken = std::min(size, most_per_call);
    received.append(data, taken);
    return taken;
}

TEST(output_buffer, a_partial_write_goes_on_where_it_stopped)
{
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        text += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
    }
    for (const std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{4096}}) {
        received.clear();
        offered_nothing = false;
        most_per_call = most;
        output_buffer buffer({takes_some, nullptr, nullptr});
        std::ostream out(&buffer);
        out << text.substr(0, 10) << std::flush;
        EXPECT_EQ(received, text.substr(0, 10)) << "a flush hands over all, " << most << " bytes a call";
        out << text.substr(10) << std::flush;
        EXPECT_EQ(received, text) << most << " bytes a call";
        EXPECT_FALSE(offered_nothing) << "a write of nothing would never end";
    }
}

} // namespace
