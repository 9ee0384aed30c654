#!/usr/bin/env python3
"""Input that is not ordinary text, output that cannot be written, and the
program's outside effects, all on the real binary.

  robustness_test.py BINARY --buffer-size N [--email E] [--max-rss-kib N] [--static] [--part NAME]

--buffer-size N  the input buffer's capacity (input_buffer::capacity), from the build
--max-rss-kib N  the peak resident size every run here must stay under
--static         the binary is statically linked: it must open no file at all
--part NAME      only that part (inputs, sources, output, nonblocking,
                 effects); by default all of them
"""

import argparse
import concurrent.futures
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import toolkit as tk
import transcript_cases as tc
from toolkit import show_screens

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
        command = [binary]
        if os.path.exists(GNU_TIME):
            command = [GNU_TIME, "-f", "%M", "-o", rss_file] + command
        done = subprocess.run(command, input=keys, capture_output=True, timeout=TIMEOUT)
        rss = None
        if os.path.exists(rss_file):
            with open(rss_file) as f:
                rss = int(f.read().split()[-1])
        return done.stdout, done.stderr, done.returncode, rss


# (name, keystrokes, output after the banner)
INPUTS = [
    ("NUL bytes at the banner", b"\0\0\0\n3\n", tk.MAIN_MENU + tk.FAREWELL),
    ("a NUL byte as the choice", b"\n\0\n\n", tk.MAIN_MENU + tk.INVALID_CHOICE),
    ("a NUL byte inside an operand", b"\n1\n1\n5\x006\n\n", tk.simple(1, tk.INVALID_INPUT)),
    ("bytes that are not UTF-8 at the banner", b"\xff\xfe\xc3\n3\n", tk.MAIN_MENU + tk.FAREWELL),
    ("bytes that are not UTF-8 as an operand", b"\n1\n1\n\x80\x81\n2\n", tk.simple(1, tk.INVALID_INPUT)),
    ("a 10 MB line at the banner", b"x" * (10 * MB) + b"\n3\n", tk.MAIN_MENU + tk.FAREWELL),
    ("a 10 MB line and no line break at all", b"z" * (10 * MB), tk.MAIN_MENU + tk.INVALID_CHOICE),
    ("a 10 MB line at the closing wait", b"\n1\n1\n2\n3" + b"y" * (10 * MB), tk.simple(1, "5")),
    ("10 MB of digits as an integer", b"\n1\n1\n" + b"9" * (10 * MB) + b"\n1\n\n",
     tk.simple(1, tk.INVALID_INPUT)),
    # Long decimal numbers are read in a fixed amount of memory, and still
    # rounded correctly.
    ("10 MB of digits after a decimal point", b"\n2\n1\n0." + b"3" * (10 * MB) + b"\n0\n\n",
     tk.decimal(1, "0.333333")),
    ("10 MB of leading zeros", b"\n2\n1\n" + b"0" * (10 * MB) + b"1.5\n0\n\n", tk.decimal(1, "1.5")),
    ("a 10 MB exponent", b"\n2\n1\n1e" + b"0" * (10 * MB) + b"1\n0\n\n", tk.decimal(1, "10")),
    ("a 10 MB negative exponent", b"\n2\n1\n1e-" + b"9" * (10 * MB) + b"\n1\n\n", tk.decimal(1, "1")),
    ("10 MB of integer digits, brought back by the exponent",
     b"\n2\n1\n5" + b"0" * (10 * MB) + b"e-" + str(10 * MB).encode() + b"\n0\n\n", tk.decimal(1, "5")),
    ("10 MB of integer digits, beyond double precision", b"\n2\n1\n" + b"9" * (10 * MB) + b"\n1\n\n",
     tk.decimal(1, tk.INVALID_INPUT)),
    ("a halfway point decided by a digit 10 MB on",
     b"\n2\n1\n" + tc.HALFWAY.encode() + b"0" * (10 * MB) + b"1\n0\n\n", tk.decimal(1, "1.4013e-45")),
    ("a million blank lines before the choice", b"\n" + b"\n" * 1_000_000 + b"3\n", tk.MAIN_MENU + tk.FAREWELL),
    ("a million blank lines before an operand", b"\n1\n1\n" + b"\n" * 1_000_000 + b"2\n3\n\n",
     tk.simple(1, "5")),
]


def check_inputs(args, banner):
    problems = []
    for name, keys, output in INPUTS:
        out, err, status, rss = run_measured(args.binary, keys)
        expected = (banner + output).encode("utf-8")
        trouble = []
        if out != expected:
            trouble.append(f"output differs\n  expected:\n{show_screens(expected)}\n  got:\n{show_screens(out)}")
        if status != 0 or err:
            trouble.append(f"exit status {status}, standard error {err[:200]!r}")
        if args.max_rss_kib and (rss is None or rss >= args.max_rss_kib):
            trouble.append(f"peak resident size {rss} KiB, not under {args.max_rss_kib} KiB")
        problems.append((name + f" (peak {rss} KiB)", trouble))
    return problems


def run_into(binary, stdout, ignore_sigpipe=False):
    """Runs a whole exit path with standard output going to `stdout`, with
    standard input a pipe that stays open, so a run that did not stop on the
    failed write would wait there forever."""
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, b"\n3\n")

        def ignore():
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)

        done = subprocess.run([binary], stdin=read_end, stdout=stdout, stderr=subprocess.PIPE,
                              timeout=TIMEOUT, preexec_fn=ignore if ignore_sigpipe else None)
        return done.returncode, done.stderr
    finally:
        os.close(read_end)
        os.close(write_end)


def check_output_failures(args, _banner):
    problems = []
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            status, err = run_into(args.binary, full)
        wanted = b"tavik: write error: No space left on device\n"
        problems.append(("standard output is a full device",
                         [] if (status, err) == (1, wanted) else [f"status {status}, stderr {err!r}"]))
    for ignore, wanted in ((False, (-signal.SIGPIPE, b"")),
                           (True, (1, b"tavik: write error: Broken pipe\n"))):
        read_end, write_end = os.pipe()
        os.close(read_end)
        with os.fdopen(write_end, "wb") as gone:
            status, err = run_into(args.binary, gone, ignore_sigpipe=ignore)
        name = "the reader of standard output has gone" + (", SIGPIPE ignored" if ignore else "")
        problems.append((name, [] if (status, err) == wanted else [f"status {status}, stderr {err!r}"]))
    return problems


# Standard input a file whose first fill ends on the choice's digit, a pipe fed
# in pieces with pauses, a directory, and no standard input at all.
def split_choice(buffer_size):
    """Keys whose first `buffer_size` bytes, one fill of the input buffer, end
    on the main-menu choice's digit, the rest of its line in the next fill."""
    keys = b"\n" + b" " * (buffer_size - 3) + b"\n1" + b"x\n4\n17\n5\n\n"
    assert keys.index(b"1") == buffer_size - 1
    return keys



def check_input_sources(args, banner):
    division = (banner + tk.simple(4, tk.quotient(3, 2))).encode("utf-8")
    at_end = (banner + tk.MAIN_MENU + tk.INVALID_CHOICE).encode("utf-8")
    results = []

    def run(name, expected, stdin=None, pieces=(), close_stdin=False):
        process = subprocess.Popen([args.binary], stdin=subprocess.PIPE if pieces else stdin,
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
            results.append((name, ["still running after 10 s"]))
            return
        trouble = []
        if (out, err, process.returncode) != (expected, b"", 0):
            trouble.append(f"status {process.returncode}, stderr {err[:200]!r}\n  got:\n{show_screens(out)}")
        results.append((name, trouble))

    with tempfile.TemporaryFile() as keys:
        keys.write(split_choice(args.buffer_size))
        keys.seek(0)
        run(f"a file whose first {args.buffer_size} bytes end on the choice's digit", division, stdin=keys)
    run("a pipe that brings the choice's digit in a piece of its own", division,
        pieces=(b"\n\n\n\n", b"1", b"x\n4\n17\n5\n\n"))
    directory = os.open("/", os.O_RDONLY)
    try:
        run("standard input a directory: the end of input", at_end, stdin=directory)
    finally:
        os.close(directory)
    run("standard input closed: the end of input", at_end, close_stdin=True)
    # A 0-byte read of a device or a file is its end, never "no key yet".
    with open(os.devnull, "rb") as null:
        run("standard input /dev/null: the end of input", at_end, stdin=null)
    with tempfile.TemporaryFile() as keys:
        keys.write(b"\n")
        keys.seek(0)
        run("standard input a file that ends at the menu: the end of input", at_end, stdin=keys)
    return results


def cpu_seconds(pid):
    """User and system time a running process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


IDLE = 2.0       # seconds a waiting run is left alone
IDLE_CPU = 0.5   # the most processor time it may use meanwhile; a busy loop uses all


def set_nonblocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


KEYS = b"\n1\n4\n17\n5\n\n"


def late_writer(args, banner, preexec_fn=None):
    """Standard input a pipe whose open file is in non-blocking mode and whose
    writer is late with the keys: the run must wait for them without
    spending processor time, then divide. Its problems."""
    expected = (banner + tk.simple(4, tk.quotient(3, 2))).encode("utf-8")
    read_end, write_end = os.pipe()
    set_nonblocking(read_end)
    process = subprocess.Popen([args.binary], stdin=read_end, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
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


def check_nonblocking_input(args, banner):
    return [("standard input a non-blocking pipe whose writer is late", late_writer(args, banner))]


def check_nonblocking_output(args, banner):
    """Standard output a full pipe whose open file is in non-blocking mode,
    and whose reader is slow to take the screens."""
    expected = (banner + tk.simple(4, tk.quotient(3, 2))).encode("utf-8")
    results = []

    read_end, write_end = os.pipe()
    set_nonblocking(write_end)
    filler = b""
    try:
        while True:
            filler += b"f" * os.write(write_end, b"f" * 4096)
    except BlockingIOError:
        pass   # the pipe is full: the program's first write would block
    process = subprocess.Popen([args.binary], stdin=subprocess.PIPE, stdout=write_end, stderr=subprocess.PIPE)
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
    results.append(("standard output a full non-blocking pipe with a slow reader", trouble))
    return results


def check_poll_failing(args, banner):
    """With no descriptor allowed (RLIMIT_NOFILE 0), poll itself fails: the
    wait for a late writer on a non-blocking pipe must still not spin. A
    dynamically linked build could not even load its libraries so."""
    if not args.static:
        return [("a failing poll does not spin (skipped: needs the static build)", [])]
    trouble = late_writer(args, banner, lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (0, 0)))
    return [("standard input a non-blocking pipe, and poll failing: the wait does not spin", trouble)]


def check_nonblocking_pipes(args, banner):
    """The non-blocking pipes at once: each spends its time waiting."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        runs = [pool.submit(check, args, banner)
                for check in (check_nonblocking_input, check_nonblocking_output, check_poll_failing)]
        return [result for run in runs for result in run.result()]


def check_outside_effects(args, _banner):
    """A whole run starts no process and, when static, opens no file."""
    if not shutil.which("strace"):
        return [("no outside effects (skipped: no strace)", [])]
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "trace")
        subprocess.run(["strace", "-f", "-qq", "-o", log, "-e",
                        "trace=%process,open,openat,openat2,creat,socket,connect", args.binary],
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
    if args.static and opens:
        trouble.append(f"file calls: {opens}")
    return [("a whole run starts no process" + (" and opens no file" if args.static else ""), trouble)]


# The parts, each of which can run alone (--part), side by side with the others.
PARTS = {
    "inputs": check_inputs,
    "sources": check_input_sources,
    "output": check_output_failures,
    "nonblocking": check_nonblocking_pipes,
    "effects": check_outside_effects,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    tk.add_email_option(parser)
    parser.add_argument("--max-rss-kib", type=int, default=0)
    parser.add_argument("--static", action="store_true")
    parser.add_argument("--part", choices=list(PARTS) + ["all"], default="all")
    parser.add_argument("--buffer-size", type=int, required=True,
                        help="the input buffer's capacity, the most bytes one read takes")
    args = parser.parse_args()
    banner = tk.banner(args.email)

    chosen = PARTS if args.part == "all" else [args.part]
    results = []
    for part in chosen:
        results += PARTS[part](args, banner)
    return tk.report(results)


if __name__ == "__main__":
    sys.exit(main())
