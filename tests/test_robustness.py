"""Input that is not ordinary text, output that cannot be written, and the
program's outside effects, all on the real binary. From the build's
settings: the input buffer's capacity, the peak resident size every run
must stay under (max_rss_kib; 0 for none), and whether it is static (then it
must open no file at all). One test function a part, each its own ctest
test: inputs, sources, output, nonblocking, effects.

Every case but the effects' is a row: what standard input and output are,
the keys, what happens while the program runs, and what it must give (its
screens, standard error, exit status, and where a row says so its peak
size, the processor time it may use while left waiting, the bytes that
reach a file); one runner starts tavik, measures and compares.
"""

import dataclasses
import fcntl
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time

import pytest

import screens
import smoke_run
import transcript_cases as tc
from failures import expect_no_problems, show_screens
from process_state import cpu_seconds
import tavik_process

TIMEOUT = 60
MB = 1 << 20
GNU_TIME = "/usr/bin/time"
IDLE = 1.0        # seconds a waiting run is left alone
IDLE_CPU = 0.1    # the most processor time it may use meanwhile, start-up included; a busy loop uses all
DIVISION_KEYS = smoke_run.KEYS.encode("utf-8")
DIVISION = smoke_run.OUTPUT
AT_END = screens.MAIN_MENU + screens.INVALID_CHOICE   # the input ended at the main menu


# --- What happens while the program runs: the steps of a row ----------------

def wait(seconds):
    return ("wait", seconds)


def typed(keys):
    """The keys written to standard input; a run that has ended already is
    said by the comparison."""
    return ("type", keys)


END_INPUT = ("end input",)           # the writer of standard input closes it
STOP_AND_CONTINUE = ("stop and continue",)
STILL_RUNNING = ("still running",)   # the run must not have ended by now
LEFT_WAITING = ("left waiting",)     # IDLE s alone: still running, at most IDLE_CPU of processor time


def pieces(*parts):
    """The parts written one by one, a pause before each, then the end."""
    return tuple(step for part in parts for step in (wait(0.2), typed(part))) + (END_INPUT,)


# --- In the child, before tavik starts ------------------------------------------

def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def file_size_limit(size):
    """A file may grow to `size` bytes, and reaching that is an error, not a signal."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def no_descriptors():
    """RLIMIT_NOFILE 0: none may be opened or polled, so poll itself fails."""
    resource.setrlimit(resource.RLIMIT_NOFILE, (0, 0))


def close_standard_input():
    os.close(0)


@dataclasses.dataclass
class Case:
    name: str
    keys: bytes = b""              # written to standard input before anything else happens
    screens: str = DIVISION        # the output after the banner (None: not captured)
    stdin: str = "pipe"            # a key of STANDARD_INPUTS
    stdout: str = "pipe"           # a key of STANDARD_OUTPUTS
    steps: tuple = (END_INPUT,)    # what happens while it runs, in order
    child: object = None           # run in the child before tavik starts
    status: int = 0
    stderr: bytes = b""
    peak_size: bool = False        # its peak resident size stays under the build's bound
    written: int = None            # the bytes that reach a file output
    deadline: float = TIMEOUT      # the seconds it may take after the steps
    static_only: bool = False      # a dynamically linked build cannot start so


def split_choice(buffer_size):
    """Keys whose first `buffer_size` bytes, one fill of the input buffer, end
    on the main-menu choice's digit, the rest of its line in the next fill."""
    keys = b"\n" + b" " * (buffer_size - 3) + b"\n1" + b"x\n4\n17\n5\n\n"
    assert keys.index(b"1") == buffer_size - 1
    return keys


# --- Standard input and output of each kind ------------------------------------
# Each makes what the child gets (a descriptor, or None for none given) and
# what the runner keeps: the end it writes to or reads from, and what to close.

def set_nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


class Ends:
    """The runner's side of a run's standard input and output."""

    def __init__(self):
        self.input = None      # where typed keys go (a file descriptor, or a socket)
        self.output = None     # where the output is read from (a file descriptor), or a file
        self.filler = b""      # what a full pipe held before the run
        self.closing = []      # descriptors and files the child's copies leave to close
        self.writer = None     # the thread that writes keys, while the program reads them

    def write(self, keys):
        """Writes the keys from a thread of its own, after those written
        before: the program reads them meanwhile, however many they are."""
        self.wait_for_writer()
        self.writer = threading.Thread(target=self.write_now, args=(self.input, keys))
        self.writer.start()

    @staticmethod
    def write_now(to, keys):
        try:
            if isinstance(to, socket.socket):
                to.sendall(keys)
            else:
                while keys:
                    keys = keys[os.write(to, keys):]
        except OSError:
            pass   # it ended already; the comparison says so

    def wait_for_writer(self):
        if self.writer is not None:
            self.writer.join()
            self.writer = None

    def end_input(self):
        self.wait_for_writer()
        if isinstance(self.input, socket.socket):
            self.input.close()
        elif self.input is not None:
            os.close(self.input)
        self.input = None


def input_pipe(ends, nonblocking=False):
    read_end, write_end = os.pipe()
    if nonblocking:
        set_nonblocking(read_end)
    ends.input = write_end
    ends.closing.append(read_end)
    return read_end


def input_file(keys):
    def make(ends, settings):
        f = tempfile.TemporaryFile()
        f.write(keys(settings))
        f.seek(0)
        ends.closing.append(f)
        return f.fileno()
    return make


def input_socket(ends, _settings):
    """A socket with a receive timeout: stopped and continued while it waits,
    a read fails with EINTR (as Linux does for such a socket)."""
    ours, theirs = socket.socketpair()
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, struct.pack("ll", 5, 0))
    ends.input = ours
    ends.closing.append(theirs)
    return theirs.fileno()


def opened(path, flags):
    def make(ends, _settings):
        fd = os.open(path, flags)
        ends.closing.append(fd)
        return fd
    return make


STANDARD_INPUTS = {
    "pipe": lambda ends, _settings: input_pipe(ends),
    "non-blocking pipe": lambda ends, _settings: input_pipe(ends, nonblocking=True),
    "socket": input_socket,
    "file split on the choice": input_file(lambda settings: split_choice(settings.buffer_size)),
    "file that ends at the menu": input_file(lambda _settings: b"\n"),
    "directory": opened("/", os.O_RDONLY),
    "/dev/null": opened(os.devnull, os.O_RDONLY),
    "closed": lambda _ends, _settings: None,   # closed in the child (close_standard_input)
}


def output_pipe(ends):
    read_end, write_end = os.pipe()
    ends.output = read_end
    ends.closing.append(write_end)
    return write_end


def full_nonblocking_pipe(ends):
    """A pipe whose open file is in non-blocking mode, full before the run:
    the program's first write would block."""
    write_end = output_pipe(ends)
    set_nonblocking(write_end)
    try:
        while True:
            ends.filler += b"f" * os.write(write_end, b"f" * 4096)
    except BlockingIOError:
        pass
    return write_end


def full_device(ends):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full here")
    fd = os.open("/dev/full", os.O_WRONLY)
    ends.closing.append(fd)
    return fd


def reader_gone(ends):
    read_end, write_end = os.pipe()
    os.close(read_end)
    ends.closing.append(write_end)
    return write_end


def output_file(ends):
    f = tempfile.TemporaryFile()
    ends.output = f
    return f.fileno()


STANDARD_OUTPUTS = {
    "pipe": output_pipe,
    "full non-blocking pipe, read slowly": full_nonblocking_pipe,
    "full device": full_device,
    "reader gone": reader_gone,
    "file": output_file,
}


# --- The runner -------------------------------------------------------------------

def read_all(fd, slowly=False):
    """What the run wrote into the pipe, to its end; slowly: a thousand bytes a millisecond."""
    received = b""
    with os.fdopen(fd, "rb", buffering=0) as reader:
        while chunk := reader.read(1000):
            received += chunk
            if slowly:
                time.sleep(0.001)
    return received


def run_case(settings, banner, case):
    """Starts tavik as the row says, takes the row's steps, then collects and
    compares once: the problems."""
    if case.static_only and not settings.static:
        pytest.skip("needs the static build: a dynamically linked one cannot load its libraries so")
    ends = Ends()
    stdin = STANDARD_INPUTS[case.stdin](ends, settings)
    stdout = STANDARD_OUTPUTS[case.stdout](ends)
    trouble = []
    with tempfile.TemporaryDirectory() as scratch:
        rss_file = os.path.join(scratch, "rss")
        # The size is taken by GNU time, a small C program: a child forked
        # from Python would carry Python's own peak across its exec.
        measure = [GNU_TIME, "-f", "%M", "-o", rss_file] if case.peak_size and os.path.exists(GNU_TIME) else []
        child = close_standard_input if case.stdin == "closed" else case.child
        process = tavik_process.start(settings.binary, before=measure, stdin=stdin, stdout=stdout,
                                      stderr=subprocess.PIPE, preexec_fn=child)
        for fd in ends.closing:
            if isinstance(fd, int):
                os.close(fd)
            else:
                fd.close()
        if case.keys:
            ends.write(case.keys)
        trouble += take_steps(process, ends, case.steps)
        # The output is read beside the wait for the end, so that a run that
        # never ends is stopped at the deadline, which ends the reading too.
        received = []
        reader = None
        if isinstance(ends.output, int):
            reader = threading.Thread(target=lambda: received.append(read_all(ends.output, bool(ends.filler))))
            reader.start()
        try:
            err = process.communicate(timeout=case.deadline)[1]
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            return trouble + [f"still running {case.deadline:g} s after its input ended"]
        finally:
            ends.end_input()
            if reader is not None:
                reader.join()
        received = b"".join(received)
        if case.written is not None:
            ends.output.seek(0)
            if len(ends.output.read()) != case.written:
                trouble.append(f"not the {case.written} bytes the file's limit lets through")
            ends.output.close()
        if case.screens is not None:
            expected = ends.filler + (banner + case.screens).encode("utf-8")
            if received != expected:
                trouble.append(f"output differs\n  expected:\n{show_screens(expected[len(ends.filler):])}\n"
                               f"  got:\n{show_screens(received[len(ends.filler):])}")
        if (process.returncode, err) != (case.status, case.stderr):
            trouble.append(f"exit status {process.returncode}, standard error {err[:200]!r}")
        if case.peak_size and settings.max_rss_kib:
            rss = int(open(rss_file).read().split()[-1]) if os.path.exists(rss_file) else None
            if rss is None or rss >= settings.max_rss_kib:
                trouble.append(f"peak resident size {rss} KiB, not under {settings.max_rss_kib} KiB")
    return trouble


def take_steps(process, ends, steps):
    trouble = []
    for step in steps:
        kind = step[0]
        if kind == "wait":
            time.sleep(step[1])
        elif kind == "type":
            ends.write(step[1])
        elif kind == "end input":
            ends.end_input()
        elif kind == "stop and continue":
            process.send_signal(signal.SIGSTOP)
            time.sleep(0.2)
            process.send_signal(signal.SIGCONT)
        elif kind == "still running" and process.poll() is not None:
            trouble.append(f"ended with status {process.returncode} too early")
        elif kind == "left waiting":
            time.sleep(IDLE)
            if process.poll() is not None:
                trouble.append(f"ended with status {process.returncode} while it had to wait")
            elif (used := cpu_seconds(process.pid)) > IDLE_CPU:
                trouble.append(f"used {used:.2f} s of processor time in {IDLE} s of waiting")
    return trouble


def cases(rows):
    return [pytest.param(row, id=row.name) for row in rows]


# --- The rows ------------------------------------------------------------------------

# (name, keystrokes, output after the banner): through a pipe, its peak size measured.
INPUTS = [
    ("NUL bytes at the banner", b"\0\0\0\n3\n", screens.MAIN_MENU + screens.FAREWELL),
    ("a NUL byte as the choice", b"\n\0\n\n", screens.MAIN_MENU + screens.INVALID_CHOICE),
    ("a NUL byte inside an operand", b"\n1\n1\n5\x006\n\n", screens.simple(1, screens.INVALID_INPUT)),
    ("bytes that are not UTF-8 at the banner", b"\xff\xfe\xc3\n3\n", screens.MAIN_MENU + screens.FAREWELL),
    ("bytes that are not UTF-8 as an operand", b"\n1\n1\n\x80\x81\n2\n", screens.simple(1, screens.INVALID_INPUT)),
    ("a 10 MB line at the banner", b"x" * (10 * MB) + b"\n3\n", screens.MAIN_MENU + screens.FAREWELL),
    ("a 10 MB line and no line break at all", b"z" * (10 * MB), screens.MAIN_MENU + screens.INVALID_CHOICE),
    ("a 10 MB line at the closing wait", b"\n1\n1\n2\n3" + b"y" * (10 * MB), screens.simple(1, "5")),
    ("10 MB of digits as an integer", b"\n1\n1\n" + b"9" * (10 * MB) + b"\n1\n\n",
     screens.simple(1, screens.INVALID_INPUT)),
    # Long decimal numbers are read in a fixed amount of memory, and still
    # rounded correctly.
    ("10 MB of digits after a decimal point", b"\n2\n1\n0." + b"3" * (10 * MB) + b"\n0\n\n",
     screens.decimal(1, "0.333333")),
    ("10 MB of leading zeros", b"\n2\n1\n" + b"0" * (10 * MB) + b"1.5\n0\n\n", screens.decimal(1, "1.5")),
    ("a 10 MB exponent", b"\n2\n1\n1e" + b"0" * (10 * MB) + b"1\n0\n\n", screens.decimal(1, "10")),
    ("a 10 MB negative exponent", b"\n2\n1\n1e-" + b"9" * (10 * MB) + b"\n1\n\n", screens.decimal(1, "1")),
    ("10 MB of integer digits, brought back by the exponent",
     b"\n2\n1\n5" + b"0" * (10 * MB) + b"e-" + str(10 * MB).encode() + b"\n0\n\n", screens.decimal(1, "5")),
    ("10 MB of integer digits, beyond double precision", b"\n2\n1\n" + b"9" * (10 * MB) + b"\n1\n\n",
     screens.decimal(1, screens.INVALID_INPUT)),
    ("a halfway point decided by a digit 10 MB on",
     b"\n2\n1\n" + tc.HALFWAY.encode() + b"0" * (10 * MB) + b"1\n0\n\n", screens.decimal(1, "1.4013e-45")),
    ("a million blank lines before the choice", b"\n" + b"\n" * 1_000_000 + b"3\n", screens.MAIN_MENU + screens.FAREWELL),
    ("a million blank lines before an operand", b"\n1\n1\n" + b"\n" * 1_000_000 + b"2\n3\n\n",
     screens.simple(1, "5")),
]




@pytest.mark.parametrize("case", cases(Case(name, keys, output, peak_size=True) for name, keys, output in INPUTS))
def test_inputs(settings, banner, case):
    expect_no_problems(run_case(settings, banner, case))


# Standard output that cannot be written: the run stops at the failed write,
# with standard input a pipe held open that holds an exit, so a run that did
# not stop there would wait for ever. At the size limit the first write is
# cut short, the next one fails: with a limit of one byte the first write
# takes exactly one.
def unwritable(name, stdout, status, stderr, child=None, written=None):
    return Case(name, b"\n3\n", None, stdout=stdout, steps=(), child=child, status=status, stderr=stderr,
                written=written)


OUTPUTS = [
    unwritable("standard output is a full device", "full device", 1, b"tavik: write error: No space left on device\n"),
    unwritable("the reader of standard output has gone", "reader gone", -signal.SIGPIPE, b""),
    unwritable("the reader of standard output has gone, SIGPIPE ignored", "reader gone", 1,
               b"tavik: write error: Broken pipe\n", ignore_sigpipe),
    unwritable("standard output a file at its size limit", "file", 1, b"tavik: write error: File too large\n",
               file_size_limit(100), 100),
    unwritable("standard output a file that takes one byte", "file", 1, b"tavik: write error: File too large\n",
               file_size_limit(1), 1),
]


@pytest.mark.parametrize("case", cases(OUTPUTS))
def test_output(settings, banner, case):
    expect_no_problems(run_case(settings, banner, case))


# Standard input a file whose first fill ends on the choice's digit, a pipe
# fed in pieces with pauses, a directory, and no standard input at all. A
# 0-byte read of a device or a file is its end, never "no key yet".
SOURCES = [
    Case("a file whose first fill ends on the choice's digit", stdin="file split on the choice", steps=(),
         deadline=10),
    Case("a pipe that brings the choice's digit in a piece of its own",
         steps=pieces(b"\n\n\n\n", b"1", b"x\n4\n17\n5\n\n"), deadline=10),
    Case("standard input a directory: the end of input", screens=AT_END, stdin="directory", steps=(), deadline=10),
    Case("standard input closed: the end of input", screens=AT_END, stdin="closed", steps=(), deadline=10),
    Case("standard input /dev/null: the end of input", screens=AT_END, stdin="/dev/null", steps=(), deadline=10),
    Case("standard input a file that ends at the menu: the end of input", screens=AT_END,
         stdin="file that ends at the menu", steps=(), deadline=10),
]


@pytest.mark.parametrize("case", cases(SOURCES))
def test_sources(settings, banner, case):
    expect_no_problems(run_case(settings, banner, case))


# Non-blocking descriptors and interrupted waits: each spends its time
# waiting, so ctest gives the part workers to run them side by side.
NONBLOCKING = [
    # The writer closes after one line: the end of input, at once, not
    # "nothing yet" for ever. Late, so that the program has found the pipe
    # empty (EAGAIN) before each.
    Case("standard input a non-blocking pipe whose writer has closed", screens=AT_END, stdin="non-blocking pipe",
         steps=(wait(0.3), typed(b"\n"), wait(0.3), END_INPUT), deadline=10),
    # Stopped and continued while it waits, the read fails with EINTR, and the
    # wait goes on until the keys come; where they end before the run does,
    # the reads of 0 after them are the end, however stale the EINTR is by then.
    Case("standard input a socket with a timeout, stopped and continued while it waits", stdin="socket",
         steps=(wait(0.5), STOP_AND_CONTINUE, wait(0.5), STILL_RUNNING, typed(DIVISION_KEYS), END_INPUT),
         deadline=10),
    Case("standard input a socket with a timeout, stopped and continued, then a line and the end",
         screens=AT_END, stdin="socket",
         steps=(wait(0.5), STOP_AND_CONTINUE, wait(0.5), STILL_RUNNING, typed(b"\n"), END_INPUT), deadline=10),
    # The writer is late with the keys: the run waits for them without
    # spending processor time, then divides.
    Case("standard input a non-blocking pipe whose writer is late", stdin="non-blocking pipe",
         steps=(LEFT_WAITING, typed(DIVISION_KEYS), END_INPUT)),
    # The reader is slow to take the screens: the run waits to write without
    # spending processor time, and every byte arrives.
    Case("standard output a full non-blocking pipe with a slow reader", DIVISION_KEYS,
         stdout="full non-blocking pipe, read slowly", steps=(END_INPUT, LEFT_WAITING)),
    # With no descriptor allowed poll itself fails: the wait for a late
    # writer on a non-blocking pipe must still not spin.
    Case("standard input a non-blocking pipe, and poll failing: the wait does not spin", stdin="non-blocking pipe",
         steps=(LEFT_WAITING, typed(DIVISION_KEYS), END_INPUT), child=no_descriptors, static_only=True),
]


@pytest.mark.parametrize("case", cases(NONBLOCKING))
def test_nonblocking(settings, banner, case):
    expect_no_problems(run_case(settings, banner, case))


def test_effects(settings):
    """A whole run starts no process and, when static, opens no file."""
    if not shutil.which("strace"):
        pytest.skip("no strace")
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "trace")
        subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                        "trace=%process,open,openat,openat2,creat,socket,connect", settings.binary],
                       input=DIVISION_KEYS, capture_output=True, timeout=TIMEOUT, check=True,
                       # LeakSanitizer cannot run under ptrace; the leak check has its own runs.
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        with open(log) as trace:
            calls = [line.split(None, 1)[1] for line in trace if line.strip()]
    trouble = []
    starts = [c for c in calls if c.startswith(("execve", "fork", "vfork", "clone"))]
    if len(starts) != 1:
        trouble.append(f"process calls: {starts}")
    opens = [c for c in calls if c.startswith(("open", "creat", "socket", "connect"))]
    if settings.static and opens:
        trouble.append(f"file calls: {opens}")
    expect_no_problems(trouble)
