// Entry point: one run of the calculator on the real console.
#include "platform.hpp"
#include "run.hpp"

int main()
{
    run_on_standard_console(run_tavik);
    return 0;
}
