// Reads each line of standard input as one decimal read and prints what the
// reader made of it: the characters consumed, then the double's bits in hex,
// or "fail". For the differential test against an independent conversion.
#include "number_reader.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::stringbuf text(line, std::ios_base::in);
        const std::optional<double> value = scan_decimal(text);
        const auto consumed =
            static_cast<long long>(text.pubseekoff(0, std::ios_base::cur, std::ios_base::in));
        if (value) {
            std::printf("%lld %016llx\n", consumed,
                        static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(*value)));
        } else {
            std::printf("%lld fail\n", consumed);
        }
    }
    return 0;
}
