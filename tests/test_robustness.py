"""Input that is not ordinary text, output that cannot be written, and the
program's outside effects, all on the real binary. From the build's
settings: the input buffer's capacity, the peak resident size every run
must stay under (max_rss_kib; 0 for none), and whether it is static (then it
must open no file at all). One test function a part, each its own ctest
test: inputs, sources, output, nonblocking, effects.
"""

import fcntl
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

import pytest

import screens
import transcript_cases as tc
from failures import expect_no_problems, show_screens
from process_state import cpu_seconds
import tavik_process

TIMEOUT = 60
MB = 1 << 20
GNU_TIME = "/usr/bin/time"


def run_measured(binary, keys):
    """Runs the binary with the keys on standard input; returns its output,
    standard error, exit status and peak resident size in KiB (None without
    GNU time). The size is taken by GNU time, a small C program: a child
    forked from Python would carry Python's own peak across its exec."""
    with tempfile.TemporaryDirectory() as scratch:
        rss_file = os.path.join(scratch, "rss")
        measure = [GNU_TIME, "-f", "%M", "-o", rss_file] if os.path.exists(GNU_TIME) else []
        done = tavik_process.run(binary, before=measure, input=keys, capture_output=True, timeout=TIMEOUT)
        rss = None
        if os.path.exists(rss_file):
            with open(rss_file) as f:
                rss = int(f.read().split()[-1])
        return done.stdout, done.stderr, done.returncode, rss


# (name, keystrokes, output after the banner)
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


@pytest.mark.parametrize("keys, output", [pytest.param(keys, output, id=name) for name, keys, output in INPUTS])
def test_inputs(settings, banner, record_property, keys, output):
    out, err, status, rss = run_measured(settings.binary, keys)
    record_property("peak_kib", rss)
    expected = (banner + output).encode("utf-8")
    trouble = []
    if out != expected:
        trouble.append(f"output differs\n  expected:\n{show_screens(expected)}\n  got:\n{show_screens(out)}")
    if status != 0 or err:
        trouble.append(f"exit status {status}, standard error {err[:200]!r}")
    if settings.max_rss_kib and (rss is None or rss >= settings.max_rss_kib):
        trouble.append(f"peak resident size {rss} KiB, not under {settings.max_rss_kib} KiB")
    expect_no_problems(trouble)


def run_into(binary, stdout, preexec_fn=None):
    """Runs a whole exit path with standard output going to `stdout`, with
    standard input a pipe that stays open, so a run that did not stop on the
    failed write would wait there forever."""
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, b"\n3\n")
        done = tavik_process.run(binary, stdin=read_end, stdout=stdout, stderr=subprocess.PIPE,
                                 timeout=TIMEOUT, preexec_fn=preexec_fn)
        return done.returncode, done.stderr
    finally:
        os.close(read_end)
        os.close(write_end)


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def file_size_limit(size):
    """In the child: a file may grow to `size` bytes, and reaching that is an
    error, not a signal."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    limit.size = size
    return limit


def full_device():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full here")
    return open("/dev/full", "wb")


def reader_gone():
    read_end, write_end = os.pipe()
    os.close(read_end)
    return os.fdopen(write_end, "wb")


# (name, standard output, set in the child, exit status, standard error).
# At the size limit the first write is cut short, the next one fails: with a
# limit of one byte the first write takes exactly one.
OUTPUTS = [
    ("standard output is a full device", full_device, None, 1, b"tavik: write error: No space left on device\n"),
    ("the reader of standard output has gone", reader_gone, None, -signal.SIGPIPE, b""),
    ("the reader of standard output has gone, SIGPIPE ignored", reader_gone, ignore_sigpipe, 1,
     b"tavik: write error: Broken pipe\n"),
    ("standard output a file at its size limit", tempfile.TemporaryFile, file_size_limit(100), 1,
     b"tavik: write error: File too large\n"),
    ("standard output a file that takes one byte", tempfile.TemporaryFile, file_size_limit(1), 1,
     b"tavik: write error: File too large\n"),
]


@pytest.mark.parametrize("output, preexec_fn, status, err",
                         [pytest.param(*case[1:], id=case[0]) for case in OUTPUTS])
def test_output(settings, output, preexec_fn, status, err):
    with output() as stdout:
        got = run_into(settings.binary, stdout, preexec_fn)
        written = None
        if stdout.readable() and stdout.seekable():   # a file: what reached it
            stdout.seek(0)
            written = stdout.read()
    problems = [] if got == (status, err) else [f"status {got[0]}, stderr {got[1]!r}"]
    if written is not None and len(written) != preexec_fn.size:
        problems.append(f"{len(written)} bytes written, not the {preexec_fn.size} the limit lets through")
    expect_no_problems(problems)


# Standard input a file whose first fill ends on the choice's digit, a pipe fed
# in pieces with pauses, a directory, and no standard input at all.
def split_choice(buffer_size):
    """Keys whose first `buffer_size` bytes, one fill of the input buffer, end
    on the main-menu choice's digit, the rest of its line in the next fill."""
    keys = b"\n" + b" " * (buffer_size - 3) + b"\n1" + b"x\n4\n17\n5\n\n"
    assert keys.index(b"1") == buffer_size - 1
    return keys



def run_from(binary, stdin=None, pieces=(), close_stdin=False):
    """The run's output, standard error and status, with standard input
    `stdin`, or a pipe that brings `pieces` with pauses between them, or
    closed; None when it is still running after 10 s."""
    process = tavik_process.start(binary, stdin=subprocess.PIPE if pieces else stdin,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=(lambda: os.close(0)) if close_stdin else None)
    for piece in pieces:
        time.sleep(0.2)
        process.stdin.write(piece)
        process.stdin.flush()
    if pieces:
        process.stdin.close()
        process.stdin = None
    try:
        out, err = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        return None
    return out, err, process.returncode


def file_holding(keys):
    def opened(_settings):
        f = tempfile.TemporaryFile()
        f.write(keys)
        f.seek(0)
        return f
    return opened


class Directory:
    def __init__(self, _settings):
        self.fd = os.open("/", os.O_RDONLY)

    def fileno(self):
        return self.fd

    def __enter__(self):
        return self

    def __exit__(self, *_):
        os.close(self.fd)


class Nothing:
    """No standard input at all, or one given by how the run starts."""
    def __init__(self, _settings):
        pass

    def __enter__(self):
        return None

    def __exit__(self, *_):
        pass


def split_file(settings):
    return file_holding(split_choice(settings.buffer_size))(settings)


# (name, what the run shows: a division or the end of input at the menu,
# standard input, pieces a pipe brings, standard input closed). A 0-byte
# read of a device or a file is its end, never "no key yet".
SOURCES = [
    ("a file whose first fill ends on the choice's digit", "division", split_file, (), False),
    ("a pipe that brings the choice's digit in a piece of its own", "division", Nothing,
     (b"\n\n\n\n", b"1", b"x\n4\n17\n5\n\n"), False),
    ("standard input a directory: the end of input", "at_end", Directory, (), False),
    ("standard input closed: the end of input", "at_end", Nothing, (), True),
    ("standard input /dev/null: the end of input", "at_end", lambda _: open(os.devnull, "rb"), (), False),
    ("standard input a file that ends at the menu: the end of input", "at_end", file_holding(b"\n"), (), False),
]


@pytest.mark.parametrize("shows, source, pieces, close_stdin",
                         [pytest.param(*case[1:], id=case[0]) for case in SOURCES])
def test_sources(settings, banner, shows, source, pieces, close_stdin):
    expected = {"division": banner + screens.simple(4, screens.quotient(3, 2)),
                "at_end": banner + screens.MAIN_MENU + screens.INVALID_CHOICE}[shows].encode("utf-8")
    with source(settings) as stdin:
        done = run_from(settings.binary, stdin, pieces, close_stdin)
    if done is None:
        pytest.fail("still running after 10 s", pytrace=False)
    out, err, status = done
    expect_no_problems([] if (out, err, status) == (expected, b"", 0) else
                       [f"status {status}, stderr {err[:200]!r}\n  got:\n{show_screens(out)}"])


IDLE = 1.0        # seconds a waiting run is left alone
IDLE_CPU = 0.1    # the most processor time it may use meanwhile, start-up included; a busy loop uses all


def set_nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


KEYS = b"\n1\n4\n17\n5\n\n"


def late_writer(settings, banner, preexec_fn=None):
    """Standard input a pipe whose open file is in non-blocking mode and whose
    writer is late with the keys: the run must wait for them without
    spending processor time, then divide. Its problems."""
    expected = (banner + screens.simple(4, screens.quotient(3, 2))).encode("utf-8")
    read_end, write_end = os.pipe()
    set_nonblocking(read_end)
    process = tavik_process.start(settings.binary, stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=preexec_fn)
    os.close(read_end)
    time.sleep(IDLE)
    late = process.poll()
    used = cpu_seconds(process.pid) if late is None else 0
    try:
        os.write(write_end, KEYS)
    except BrokenPipeError:
        pass   # it ended already; said below
    os.close(write_end)
    out, err = process.communicate(timeout=TIMEOUT)
    trouble = [] if late is None else [f"ended with status {late} before the keys came"]
    if used > IDLE_CPU:
        trouble.append(f"used {used:.2f} s of processor time in {IDLE} s of waiting for input")
    if (out, err, process.returncode) != (expected, b"", 0):
        trouble.append(f"status {process.returncode}, stderr {err!r}\n  got:\n{show_screens(out)}")
    return trouble


def slow_reader(settings, banner):
    """Standard output a full pipe whose open file is in non-blocking mode,
    and whose reader is slow to take the screens. Its problems."""
    expected = (banner + screens.simple(4, screens.quotient(3, 2))).encode("utf-8")

    read_end, write_end = os.pipe()
    set_nonblocking(write_end)
    filler = b""
    try:
        while True:
            filler += b"f" * os.write(write_end, b"f" * 4096)
    except BlockingIOError:
        pass   # the pipe is full: the program's first write would block
    process = tavik_process.start(settings.binary, stdin=subprocess.PIPE, stdout=write_end, stderr=subprocess.PIPE)
    os.close(write_end)
    process.stdin.write(KEYS)
    process.stdin.close()
    time.sleep(IDLE)
    used = cpu_seconds(process.pid)
    with os.fdopen(read_end, "rb") as reader:
        received = b""
        while chunk := reader.read(1000):
            received += chunk
            time.sleep(0.001)
    err = process.stderr.read()
    process.stderr.close()
    process.wait(timeout=TIMEOUT)
    trouble = []
    if received != filler + expected or err or process.returncode != 0:
        trouble.append(f"status {process.returncode}, stderr {err!r}, "
                       f"{len(received) - len(filler)} of {len(expected)} bytes received")
    if used > IDLE_CPU:
        trouble.append(f"used {used:.2f} s of processor time in {IDLE} s of waiting to write")
    return trouble


def poll_failing(settings, banner):
    """With no descriptor allowed (RLIMIT_NOFILE 0), poll itself fails: the
    wait for a late writer on a non-blocking pipe must still not spin. A
    dynamically linked build could not even load its libraries so."""
    if not settings.static:
        pytest.skip("needs the static build")
    return late_writer(settings, banner, lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (0, 0)))


def writer_gone(settings, banner):
    """Standard input a non-blocking pipe whose writer has closed after one
    line: the end of input, at once, not "nothing yet" for ever."""
    read_end, write_end = os.pipe()
    set_nonblocking(read_end)
    process = tavik_process.start(settings.binary, stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(read_end)
    # Late, so that the program has found the pipe empty (EAGAIN) before each.
    time.sleep(0.3)
    os.write(write_end, b"\n")
    time.sleep(0.3)
    os.close(write_end)
    try:
        out, _ = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        return ["still running 10 s after its input ended"]
    expected = (banner + screens.MAIN_MENU + screens.INVALID_CHOICE).encode("utf-8")
    return [] if (out, process.returncode) == (expected, 0) else [
        f"status {process.returncode}\n  got:\n{show_screens(out)}"]


def stopped_and_continued(settings, banner, keys=KEYS, shown=None):
    """Standard input a socket with a receive timeout: stopped and continued
    while it waits, the read fails with EINTR (as Linux does for such a
    socket), and the wait goes on until the keys come; where they end before
    the run does, the reads of 0 after them are the end, however stale the
    EINTR is by then."""
    ours, theirs = socket.socketpair()
    theirs.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, struct.pack("ll", 5, 0))
    process = tavik_process.start(settings.binary, stdin=theirs, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    theirs.close()
    try:
        time.sleep(0.5)
        process.send_signal(signal.SIGSTOP)
        time.sleep(0.2)
        process.send_signal(signal.SIGCONT)
        time.sleep(0.5)
        ended = process.poll()
        try:
            ours.sendall(keys)
        except OSError:
            pass   # it ended already; said below
        ours.close()
        out, err = process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        return ["still running 10 s after its input ended"]
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    expected = (banner + (shown or screens.simple(4, screens.quotient(3, 2)))).encode("utf-8")
    trouble = [] if ended is None else [f"ended with status {ended} when it was continued"]
    if (out, err, process.returncode) != (expected, b"", 0):
        trouble.append(f"status {process.returncode}, stderr {err!r}\n  got:\n{show_screens(out)}")
    return trouble


# Each spends its time waiting: ctest gives the part workers to run them side by side.
NONBLOCKING = [
    ("standard input a non-blocking pipe whose writer has closed", writer_gone),
    ("standard input a socket with a timeout, stopped and continued while it waits", stopped_and_continued),
    ("standard input a socket with a timeout, stopped and continued, then a line and the end",
     lambda settings, banner: stopped_and_continued(settings, banner, b"\n",
                                                    screens.MAIN_MENU + screens.INVALID_CHOICE)),
    ("standard input a non-blocking pipe whose writer is late", late_writer),
    ("standard output a full non-blocking pipe with a slow reader", slow_reader),
    ("standard input a non-blocking pipe, and poll failing: the wait does not spin", poll_failing),
]


@pytest.mark.parametrize("check", [pytest.param(check, id=name) for name, check in NONBLOCKING])
def test_nonblocking(settings, banner, check):
    expect_no_problems(check(settings, banner))


def test_effects(settings):
    """A whole run starts no process and, when static, opens no file."""
    if not shutil.which("strace"):
        pytest.skip("no strace")
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "trace")
        subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                        "trace=%process,open,openat,openat2,creat,socket,connect", settings.binary],
                       input=b"\n1\n4\n17\n5\n\n", capture_output=True, timeout=TIMEOUT, check=True,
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
