"""What Linux says of a running program: the processor time it has used and
how often it woke, whether it sleeps in a system call that waits for input,
and whether it is stopped."""

import os
import platform

# The system calls a program waiting for input sleeps in (read, poll, ppoll,
# select, pselect6), by processor; /proc/PID/syscall names the one a sleeping
# process is in. None on a processor not listed.
WAITING_CALLS = {
    "x86_64": {0, 7, 271, 23, 270},
    "aarch64": {63, 73, 72},
}.get(platform.machine())


def scheduler_counts(pid):
    """The scheduler's counters of a running process: the processor time it
    has used, in seconds, to the nanosecond, and how often it was put on a
    processor (each wake-up from a wait is one), from /proc/PID/schedstat.
    Where the kernel has no schedstat, the time from /proc/PID/stat (in clock
    ticks) and no count."""
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            run_ns, _, slices = f.read().split()[:3]
        return int(run_ns) / 1e9, int(slices)
    except FileNotFoundError:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK"), None


def cpu_seconds(pid):
    """User and system time a running process has used so far."""
    return scheduler_counts(pid)[0]


def sleeps_waiting_for_input(pid):
    """The process sleeps in one of WAITING_CALLS."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return call.isdigit() and int(call) in WAITING_CALLS


def is_stopped(pid):
    """The process is stopped by a signal (SIGSTOP, SIGTSTP): state T."""
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] == "T"
