// Entry point: one run of the calculator on the real console, wired from the
// platform's parts.
#include "console.hpp"
#include "input_buffer.hpp"
#include "output_buffer.hpp"
#include "platform.hpp"
#include "run.hpp"

int main()
{
    standard_streams streams = prepare_standard_streams();
    input_buffer input(standard_input(streams));
    output_buffer output(standard_output(streams));
    const previous_buffers previous = attach_console(input, output);
    run_tavik();
    detach_console(previous);
    finish_standard_output(streams);
    return 0;
}
