#!/usr/bin/env python3
"""Runs the real binary on every transcript case, keystrokes piped in, and
compares the exact bytes it writes and its exit status.

  run_transcripts.py BINARY [--email E] [--encoding cp949] [--emulator wine]
                     [--windows] [--prefixes] [--same-as REFERENCE] [--jobs N]

--prefixes     also feed every prefix of every case's input: each must end
               promptly with status 0 and nothing on standard error.
--same-as REF  also check that BINARY writes exactly what iconv makes of
               REF's output (REF being the UTF-8 build).
--windows      the output of a Windows build: line ends normalized, and the
               clearings left out, since a redirected "cls" writes nothing.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import unicodedata

import toolkit as tk
import transcript_cases as tc

TIMEOUT = 60


def convert(raw, encoding):
    """UTF-8 bytes as iconv converts them to the encoding."""
    if encoding == "utf-8":
        return raw
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", encoding.upper()], input=raw,
                          capture_output=True, check=True).stdout


def encode(text, encoding):
    return convert(text.encode("utf-8"), encoding)


def run(command, keys):
    return subprocess.run(command, input=keys, capture_output=True, timeout=TIMEOUT)


def columns(line, encoding):
    """Console columns of a line: in CP949 a byte each, Hangul being two bytes
    and two columns; in UTF-8 two for each wide character, one for the rest."""
    if encoding != "utf-8":
        return len(line)
    text = line.decode("utf-8")
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def frame_problems(data, encoding):
    """Every framed title: a star line one column wider than its title, twice."""
    lines = data.replace(tk.CLEAR.encode(), b"\n").split(b"\n")
    problems = []
    for i in range(len(lines) - 2):
        stars, title, closing = lines[i:i + 3]
        if stars and stars.strip(b"*") == b"" and closing == stars and title.startswith(b" "):
            if columns(title, encoding) + 1 != len(stars):
                problems.append(f"{len(stars)} stars frame {columns(title, encoding)} columns: {title!r}")
    return problems


def first_difference(a, b):
    for index, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return index
    return min(len(a), len(b))


class Checker:
    """Runs cases through a pipe and compares what the binary writes."""

    def __init__(self, binary, email=tk.DEFAULT_EMAIL, encoding="utf-8", emulator="", windows=False, same_as=""):
        self.command = emulator.split() + [binary] if emulator else [binary]
        self.banner = tk.banner(email)
        self.encoding = encoding
        self.windows = windows
        self.same_as = same_as
        # Wine writes notes of its own to standard error; qemu writes none.
        self.wine = windows and bool(emulator)

    def expected(self, output):
        options = output if isinstance(output, tuple) else (output,)
        texts = [self.banner + option for option in options]
        if self.windows:
            texts = [t.replace(tk.CLEAR, "") for t in texts]
        return [encode(t, self.encoding) for t in texts]

    def actual(self, data):
        if self.windows:
            data = data.replace(b"\r\n", b"\n").replace(b"\x0c", b"")
        return data

    def check_case(self, case):
        """One case; under Wine a failed case is run once more."""
        if not self.wine:
            return case[0], self.case_problems(case)
        return case[0], tk.with_second_run(case[0], lambda _: self.case_problems(case))

    def case_problems(self, case):
        _, keys, output = case
        done = run(self.command, keys.encode("utf-8"))
        got = self.actual(done.stdout)
        problems = []
        wanted = self.expected(output)
        if got not in wanted:
            at = first_difference(got, wanted[0])
            near = slice(max(0, at - 30), at + 30)
            nearby = [text[near].decode("utf-8", "backslashreplace") for text in (wanted[0], got)]
            problems.append(f"output differs from byte {at} on: expected {nearby[0]!r}, got {nearby[1]!r}")
            problems.append(f"expected:\n{tk.show_screens(wanted[0])}\n  got:\n{tk.show_screens(got)}")
        problems += frame_problems(got, self.encoding)
        if done.returncode != 0:
            problems.append(f"exit status {done.returncode}")
        if done.stderr and not self.wine:
            problems.append(f"standard error: {done.stderr!r}")
        if self.same_as:
            reference = run([self.same_as], keys.encode("utf-8"))
            if done.stdout != convert(reference.stdout, self.encoding):
                problems.append(f"not the iconv conversion of {self.same_as}'s output")
        return [f"keys: {keys!r}"] + problems if problems else []

    def check_write_error(self):
        """Standard output a full device: the write-error report, status 1."""
        with open("/dev/full", "wb") as full:
            done = subprocess.run(self.command, input=b"\n3\n", stdout=full, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        problems = [] if done.returncode == 1 else [f"exit status {done.returncode}"]
        if b"tavik: write error: " not in done.stderr:
            problems.append(f"standard error: {done.stderr[-300:]!r}")
        return "standard output a full device: the write error, status 1", problems

    def check_prefixes(self, case):
        name, keys, _ = case
        raw = keys.encode("utf-8")
        problems = []
        for length in range(len(raw)):
            try:
                done = run(self.command, raw[:length])
            except subprocess.TimeoutExpired:
                problems.append(f"prefix {raw[:length]!r} did not end")
                continue
            if done.returncode != 0 or (done.stderr and not self.wine):
                problems.append(f"prefix {raw[:length]!r}: status {done.returncode}, stderr {done.stderr!r}")
        return name + " (every prefix)", problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    tk.add_email_option(parser)
    parser.add_argument("--encoding", default="utf-8")
    parser.add_argument("--emulator", default="")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("--prefixes", action="store_true")
    parser.add_argument("--same-as", default="")
    parser.add_argument("--jobs", type=int, default=4, help="runs at once, at most (see job_budget)")
    args = parser.parse_args()

    checker = Checker(args.binary, args.email, args.encoding, args.emulator, args.windows, args.same_as)
    if args.emulator:
        # The first run under an emulator may set it up (Wine makes its prefix):
        # done once, alone, before the runs in parallel.
        run(checker.command, b"\n3\n")
    check = checker.check_prefixes if args.prefixes else checker.check_case
    with concurrent.futures.ThreadPoolExecutor(max_workers=tk.job_budget(args.jobs)) as pool:
        results = list(pool.map(check, tc.CASES))
    if args.windows and not args.prefixes and os.path.exists("/dev/full"):
        results.append(checker.check_write_error())

    return tk.report(results)

if __name__ == "__main__":
    sys.exit(main())
