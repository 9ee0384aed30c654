// The one report of a write to standard output that failed, the same on every
// platform: the reason on standard error, then exit status 1.
#include "platform.hpp"

#include <cstdlib>
#include <cstring>
#if defined(_MSC_VER)
#include <array>
#endif

void fail_on_write_error(int error)
{
    write_standard_error("tavik: write error: ");
#if defined(_MSC_VER)
    // MSVC deprecates strerror in favour of its bounded form.
    std::array<char, 128> reason{};
    (void)strerror_s(reason.data(), reason.size(), error);
    write_standard_error(reason.data());
#else
    write_standard_error(std::strerror(error));
#endif
    write_standard_error("\n");
    std::_Exit(1);
}
