"""What Linux says of a running program: the processor time it has used, and
whether it sleeps in a system call that waits for input."""

import os
import platform

# The system calls a program waiting for input sleeps in (read, poll, ppoll,
# select, pselect6), by processor; /proc/PID/syscall names the one a sleeping
# process is in. None on a processor not listed.
WAITING_CALLS = {
    "x86_64": {0, 7, 271, 23, 270},
    "aarch64": {63, 73, 72},
}.get(platform.machine())


def cpu_seconds(pid):
    """User and system time a running process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def sleeps_waiting_for_input(pid):
    """The process sleeps in one of WAITING_CALLS."""
    try:
        with open(f"/proc/{pid}/syscall") as f:
            call = f.read().split()[0]
    except (OSError, IndexError):
        return False
    return call.isdigit() and int(call) in WAITING_CALLS
