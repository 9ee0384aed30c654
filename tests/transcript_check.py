"""Runs the real binary on keystrokes piped in and compares the exact bytes
it writes and its exit status with a transcript's: what the transcript
tests and the README test share.

The output of a Windows build has its line ends normalized and its
clearings left out, since a redirected "cls" writes nothing; a CP949 build's
is compared with the UTF-8 text converted by iconv, and, given a UTF-8 build
(same_as), with what iconv makes of that build's output.
"""

import subprocess
import unicodedata

import failures
import second_run
import screens
import tavik_process

TIMEOUT = 60


def convert(raw, encoding):
    """UTF-8 bytes as iconv converts them to the encoding."""
    if encoding == "utf-8":
        return raw
    return subprocess.run(["iconv", "-f", "UTF-8", "-t", encoding.upper()], input=raw,
                          capture_output=True, check=True).stdout


def encode(text, encoding):
    return convert(text.encode("utf-8"), encoding)


def run(program, emulator, keys, timeout=TIMEOUT):
    return tavik_process.run(program, emulator, input=keys, capture_output=True, timeout=timeout)


def columns(line, encoding):
    """Console columns of a line: in CP949 a byte each, Hangul being two bytes
    and two columns; in UTF-8 two for each wide character, one for the rest."""
    if encoding != "utf-8":
        return len(line)
    text = line.decode("utf-8")
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def frame_problems(data, encoding):
    """Every framed title: a star line one column wider than its title, twice."""
    lines = data.replace(screens.CLEAR.encode(), b"\n").split(b"\n")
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

    def __init__(self, settings):
        self.binary, self.emulator = settings.binary, settings.emulator
        self.banner = screens.banner(settings.email, settings.version)
        self.encoding = settings.encoding
        self.windows = settings.windows
        self.same_as = settings.same_as
        # Wine writes notes of its own to standard error; qemu writes none.
        self.wine = settings.windows and bool(settings.emulator)
        self.timeout = TIMEOUT   # seconds a run may take before it counts as hung

    def expected(self, output):
        options = output if isinstance(output, tuple) else (output,)
        texts = [self.banner + option for option in options]
        if self.windows:
            texts = [t.replace(screens.CLEAR, "") for t in texts]
        return [encode(t, self.encoding) for t in texts]

    def actual(self, data):
        if self.windows:
            data = data.replace(b"\r\n", b"\n")
        return data

    def check_case(self, name, keys, output):
        """One case's problems; under Wine a failed case is run once more."""
        if not self.wine:
            return self.case_problems(keys, output)
        return second_run.with_second_run(name, lambda _: self.case_problems(keys, output))

    def case_problems(self, keys, output):
        return self.run_problems(run(self.binary, self.emulator, keys.encode("utf-8"), self.timeout), keys, output)

    def run_problems(self, done, keys, output):
        """What differs in a finished run (of this build's binary, or of an
        installed copy of it) from the output the keys must give."""
        got = self.actual(done.stdout)
        problems = []
        wanted = self.expected(output)
        if got not in wanted:
            at = first_difference(got, wanted[0])
            near = slice(max(0, at - 30), at + 30)
            nearby = [text[near].decode("utf-8", "backslashreplace") for text in (wanted[0], got)]
            problems.append(f"output differs from byte {at} on: expected {nearby[0]!r}, got {nearby[1]!r}")
            problems.append(f"expected:\n{failures.show_screens(wanted[0])}\n  got:\n{failures.show_screens(got)}")
        problems += frame_problems(got, self.encoding)
        if done.returncode != 0:
            problems.append(f"exit status {done.returncode}")
        if done.stderr and not self.wine:
            problems.append(f"standard error: {done.stderr!r}")
        if self.same_as:
            reference = run(self.same_as, "", keys.encode("utf-8"))
            if done.stdout != convert(reference.stdout, self.encoding):
                problems.append(f"not the iconv conversion of {self.same_as}'s output")
        return [f"keys: {keys!r}"] + problems if problems else []

    def check_write_error(self):
        """Standard output a full device: the write-error report, status 1."""
        with open("/dev/full", "wb") as full:
            done = tavik_process.run(self.binary, self.emulator, input=b"\n3\n", stdout=full,
                                     stderr=subprocess.PIPE, timeout=TIMEOUT)
        problems = [] if done.returncode == 1 else [f"exit status {done.returncode}"]
        if b"tavik: write error: " not in done.stderr:
            problems.append(f"standard error: {done.stderr[-300:]!r}")
        return problems

    def check_prefixes(self, keys):
        raw = keys.encode("utf-8")
        problems = []
        for length in range(len(raw)):
            try:
                done = run(self.binary, self.emulator, raw[:length])
            except subprocess.TimeoutExpired:
                problems.append(f"prefix {raw[:length]!r} did not end")
                continue
            if done.returncode != 0 or (done.stderr and not self.wine):
                problems.append(f"prefix {raw[:length]!r}: status {done.returncode}, stderr {done.stderr!r}")
        return problems
