"""What the tests share: the program's screens, written out here
independently of its own text tables, byte for byte; the report every test
script ends with; and the drivers that type into the real program and read
back what it shows, each with the same interface:

  wait_for(text)        until the program has shown the text
  type(keys)            keys typed at once; "\\r" is Enter
  type_keys(keys)       one key at a time, each taken before the next comes
  expect_waiting()      the program still waits for a key, having shown nothing more
  expect_end()          the program ends, with exit status 0
  close()

PseudoTerminal checks the exact bytes on a terminal; Pipe, the same keys
through a pipe; WineConsole, the Windows build in Wine's console under tmux,
checks each screen as a person sees it.
"""

import fcntl
import os
import platform
import pty
import select
import shlex
import signal
import struct
import subprocess
import termios
import threading
import time

DEFAULT_EMAIL = "tavik@example.com"
WAIT = 10.0
QUIET = 0.3   # how long "still waiting, nothing more written" is watched for


def add_email_option(parser):
    """The address the build puts on its banner, the same default everywhere."""
    parser.add_argument("--email", default=DEFAULT_EMAIL, help="the build's TAVIK_CONTACT_EMAIL")


# --- The screens ----------------------------------------------------------

CLEAR = "\x1b[H\x1b[2J\x1b[3J"
HEADING = "원하시는 메뉴를 선택하십시오.\n"
PROMPT = "your choice >>"
CLOSE = "\n엔터를 누르십시오.\n"
INVALID_CHOICE = "잘못된 선택입니다.\n"
INVALID_INPUT = "잘못된 입력입니다."
FAREWELL = "사용해주셔서 감사합니다.\n"
BY_ZERO = "0으로 나눌 수 없습니다."


def framed(width, title):
    stars = "*" * width + "\n"
    return stars + title + stars


def banner(email):
    return (framed(15, " Tavik program\n") + "build 30\n" + "creator:Zentrivo (Kivelmo)\n"
            + "E-Mail:" + email + "\n" + "lastest update:2008/10/23\n" + "엔터를 누르십시오\n")


MAIN_MENU = (CLEAR + framed(20, " Tavik program menu\n") + HEADING
             + "1.단순 계산\n2.중급 계산\n3.나가기\n" + "\n" * 7 + PROMPT)
SIMPLE_MENU = (CLEAR + framed(29, " Tavik program 단순계산 메뉴\n") + HEADING
               + "1.더하기\n2.빼기\n3.곱하기\n4.나누기\n" + "\n" * 6 + PROMPT)
INTERMEDIATE_MENU = (CLEAR + framed(29, " Tavik program 중급계산 메뉴\n") + HEADING
                     + "1.소수 더하기\n2.소수 빼기\n3.소수 곱하기\n4.소수 나누기\n5.제곱 계산\n"
                     + "\n" * 6 + PROMPT)
CREDITS = (CLEAR + framed(26, " Tavik program Easter Egg\n")
           + "원하시는 이스터 에그를 선택하십시오.\n" + "hahahaha! This is Easter Egg!\n"
           + "만든놈:Kivelmo\n" + "제작비:0원\n" + "만들기 시작한 날짜 2008/09/01\n"
           + "다운로드해주셔서 감사합니다.\n")

SIMPLE_PROMPTS = {
    1: ("첫번째 더할 수를 입력하시오\n", "두번째 더할 수를 입력하시오\n"),
    2: ("첫번째 뺄 수를 입력하시오\n", "두번째 뺄 수를 입력하시오\n"),
    3: ("첫번째 곱할 수를 입력하시오\n", "두번째 곱할 수를 입력하시오\n"),
    4: ("첫번째 나눌 수를 입력하시오\n", "두번째 나눌 수를 입력하시오\n"),
}
DECIMAL_PROMPTS = {
    1: ("첫번째 더할 소수를 입력하시오\n", "두번째 더할 소수를 입력하시오\n"),
    2: ("첫번째 뺄 소수를 입력하시오\n", "두번째 뺄 소수를 입력하시오\n"),
    3: ("첫번째 곱할 소수를 입력하시오\n", "두번째 곱할 소수를 입력하시오\n"),
    4: ("첫번째 나눌 소수를 입력하시오\n", "두번째 나눌 소수를 입력하시오\n"),
}
POWER_PROMPTS = ("제곱할 수를 입력하시오.\n", "제곱할 갯수를 입력하시오.\n")


def simple(op, result):
    """Main menu, simple menu, one integer calculation with its result."""
    first, second = SIMPLE_PROMPTS[op]
    return MAIN_MENU + SIMPLE_MENU + CLEAR + first + second + result + CLOSE


def quotient(q, r):
    return "나눈 수\n" + str(q) + "나누고 남은 수\n" + str(r)


def decimal(op, result):
    """Main menu, intermediate menu, one decimal calculation with its result."""
    first, second = DECIMAL_PROMPTS[op]
    return MAIN_MENU + INTERMEDIATE_MENU + CLEAR + first + second + result + CLOSE


def power(result):
    return MAIN_MENU + INTERMEDIATE_MENU + CLEAR + POWER_PROMPTS[0] + POWER_PROMPTS[1] + result + CLOSE


def wrap32(value):
    """The low 32 bits of an exact integer, as a signed decimal."""
    value %= 2**32
    return str(value - 2**32 if value >= 2**31 else value)


# --- Reporting ------------------------------------------------------------

class Failure(Exception):
    """What a scenario found wrong; its message says what and where."""


def report(results):
    """Prints one line per result, with the problems under a failure, and a
    closing 'N passed, N failed' line; returns the exit status.
    results: a list of (name, problems), problems a list of strings."""
    failed = 0
    for number, (name, problems) in enumerate(results, 1):
        if problems:
            failed += 1
            print(f"FAIL {number:03d} {name}")
            for problem in problems:
                print("  " + problem)
        else:
            print(f"ok   {number:03d} {name}")
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


_print_lock = threading.Lock()


def with_second_run(name, attempt):
    """The problems of attempt(1), or, when it has some, of attempt(2); the
    first failure is printed either way, so it stays in the log. For Wine,
    which on a loaded machine has now and then spoilt one run: a fault of the
    program's own fails both. Safe to call from several threads."""
    problems = attempt(1)
    if problems:
        with _print_lock:
            print(f"first run of {name!r} failed, running it again:", flush=True)
            for problem in problems:
                print("  " + problem, flush=True)
        problems = attempt(2)
    return problems


def show_screens(data):
    """The output as the screens a person saw, one per clearing."""
    text = data.decode("utf-8", "backslashreplace")
    lines = []
    for number, screen in enumerate(text.split(CLEAR)):
        lines.append(f"    --- screen {number} ---")
        for line in screen.split("\n"):
            lines.append("    |" + repr(line)[1:-1])
    return "\n".join(lines)


def job_budget(wanted):
    """How many runs to have going at once: `wanted`, but no more than the
    processors this process may use, nor TAVIK_JOBS when the test script has
    given this test that share of its budget."""
    allowed = len(os.sched_getaffinity(0))
    budget = os.environ.get("TAVIK_JOBS", "")
    if budget.isdigit() and int(budget) > 0:
        allowed = min(allowed, int(budget))
    return max(1, min(wanted, allowed))


# --- Drivers: a pseudo-terminal -------------------------------------------

# The system calls a program waiting for input sleeps in (read, poll, ppoll,
# select, pselect6), by processor; /proc/PID/syscall names the one a sleeping
# process is in.
WAITING_CALLS = {
    "x86_64": {0, 7, 271, 23, 270},
    "aarch64": {63, 73, 72},
}.get(platform.machine())


# Terminal modes other than the cooked line mode, set before the program
# starts as a parent program or `stty` would: (local flags off, input flags
# off, output post-processing kept, VMIN, VTIME).
MODES = {
    "cbreak": (termios.ICANON, 0, True, 1, 0),                                   # stty -icanon
    "raw": (termios.ICANON | termios.ISIG | termios.IEXTEN,                      # stty raw
            termios.ICRNL | termios.INLCR | termios.IGNCR | termios.IXON | termios.BRKINT
            | termios.ISTRIP | termios.INPCK, False, 1, 0),
    "poll": (termios.ICANON, 0, True, 0, 0),                                     # stty -icanon min 0 time 0
    "poll_timed": (termios.ICANON, 0, True, 0, 5),                               # stty -icanon min 0 time 5
    "min2": (termios.ICANON, 0, True, 2, 0),                                     # stty -icanon min 2 time 0
}


def apply_mode(attributes, mode):
    """The terminal attributes with a mode of MODES set, or, for "line", the
    cooked line mode back; whether output is still post-processed."""
    if mode == "line":
        attributes[3] |= termios.ICANON
        attributes[6][termios.VMIN] = 1
        attributes[6][termios.VTIME] = 0
        return True
    local, inputs, post, vmin, vtime = MODES[mode]
    attributes[3] &= ~local
    attributes[0] &= ~inputs
    if not post:
        attributes[1] &= ~termios.OPOST
    attributes[6][termios.VMIN] = vmin
    attributes[6][termios.VTIME] = vtime
    return post


class PseudoTerminal:
    """The program on a pseudo-terminal of its own; `screen` is every byte it
    showed there. Options: "echo" (the terminal echoes what is typed), a name
    of MODES, "nonblocking" (O_NONBLOCK on the terminal's open file),
    "output_pipe" (standard output and error go to a pipe instead)."""

    def __init__(self, binary, options=frozenset()):
        self.master, slave = pty.openpty()
        self.slave_name = os.ttyname(slave)
        echo = "echo" in options
        attributes = termios.tcgetattr(slave)
        if not echo:
            attributes[3] &= ~termios.ECHO
        self.translates = True
        for mode in options & MODES.keys():
            self.translates = apply_mode(attributes, mode)
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
        self.settings = termios.tcgetattr(self.master)
        if "nonblocking" in options:
            # The open file is shared: the program sees O_NONBLOCK on its
            # standard input and output, as after a program that left it so.
            fcntl.fcntl(slave, fcntl.F_SETFL, fcntl.fcntl(slave, fcntl.F_GETFL) | os.O_NONBLOCK)
        # "output_pipe": only standard input is the terminal, so the screens
        # can still be read after the terminal has hung up.
        self.output = None
        output = slave
        if "output_pipe" in options:
            self.output, output = os.pipe()
        self.process = subprocess.Popen([binary], stdin=slave, stdout=output, stderr=output,
                                        start_new_session=True)
        os.close(slave)
        if output != slave:
            os.close(output)
        self.echo = echo
        self.screen = b""
        self.closed = False     # the program has closed its side of the screen

    def screen_text(self, text):
        """The bytes a text makes on this terminal's screen."""
        if self.translates and self.output is None:
            text = text.replace("\n", "\r\n")
        return text.encode("utf-8")

    def check_settings(self):
        """The program left the terminal's settings as they were."""
        if termios.tcgetattr(self.master) != self.settings:
            raise Failure(f"the terminal's settings changed: {termios.tcgetattr(self.master)} "
                          f"instead of {self.settings}")

    def switch_mode(self, mode):
        """Sets the terminal to a mode of MODES, or back to "line" mode, while
        the program runs, as another process would (`stty -F`, a shell's job
        control); the settings the program must leave are these from now on."""
        attributes = termios.tcgetattr(self.master)
        apply_mode(attributes, mode)
        termios.tcsetattr(self.master, termios.TCSANOW, attributes)
        self.settings = termios.tcgetattr(self.master)

    def hang_up(self):
        self.check_settings()
        os.close(self.master)
        self.master = None

    def pump(self, seconds):
        source = self.master if self.output is None else self.output
        ready, _, _ = select.select([source], [], [], seconds)
        if not ready:
            return False
        try:
            data = os.read(source, 65536)
        except OSError:  # the program ended and closed its side
            data = b""
        self.closed = not data
        self.screen += data
        return bool(data)

    def wait_for(self, text):
        wanted = self.screen_text(text)
        deadline = time.monotonic() + WAIT
        while wanted not in self.screen:
            if time.monotonic() > deadline:
                raise Failure(f"never saw {text!r}")
            self.pump(0.05)

    def type(self, keys):
        """Types the keys; with echo on, waits until the terminal has echoed them."""
        before = len(self.screen)
        os.write(self.master, keys.encode("utf-8"))
        if self.echo:
            echoed = keys.replace("\r", "\r\n").encode("utf-8")
            deadline = time.monotonic() + WAIT
            while self.screen.find(echoed, before) < 0:
                if time.monotonic() > deadline:
                    raise Failure(f"the terminal never echoed {keys!r}")
                self.pump(0.05)

    def unread(self):
        """How many typed bytes the program could read and has not."""
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
        finally:
            os.close(fd)

    def sleeps_waiting_for_input(self):
        try:
            with open(f"/proc/{self.process.pid}/syscall") as f:
                call = f.read().split()[0]
        except OSError:
            return False
        return call.isdigit() and int(call) in WAITING_CALLS

    def wait_until_reading(self):
        """Until the program has taken every key typed and sleeps waiting for
        the next, with what it wrote before read off the screen. Where the
        processor's system calls are not known here: until it has written
        nothing for a while."""
        if WAITING_CALLS is None:
            while self.pump(QUIET):
                pass
            return
        deadline = time.monotonic() + WAIT
        while self.unread() or not self.sleeps_waiting_for_input():
            if time.monotonic() > deadline:
                raise Failure("the program never went back to waiting for a key")
            self.pump(0.005)
        while self.pump(0):
            pass

    def type_keys(self, keys):
        """Types the keys one at a time, each handed over in a read of its own
        where the terminal is not in line mode."""
        for key in keys:
            self.type(key)
            self.wait_until_reading()

    def expect_waiting(self, seconds=QUIET):
        """The program is blocked on input and has written nothing more."""
        before = len(self.screen)
        while self.pump(seconds):
            pass
        # Its side closes as it exits, a moment before it can be waited for.
        if self.closed or self.process.poll() is not None:
            raise Failure("the program ended instead of waiting for a key")
        if len(self.screen) != before:
            raise Failure(f"wrote {self.screen[before:]!r} while it should wait")

    def expect_end(self):
        deadline = time.monotonic() + WAIT
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise Failure("the program did not end")
            self.pump(0.05)
        while self.pump(0.05):
            pass
        if self.process.returncode != 0:
            raise Failure(f"exit status {self.process.returncode}")
        if self.master is not None:
            self.check_settings()

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        for fd in (self.master, self.output):
            if fd is not None:
                os.close(fd)


# --- Drivers: a pipe ------------------------------------------------------

class Pipe(PseudoTerminal):
    """The program with standard input and output pipes held open: the keys
    of a scenario arrive as a script would pipe them, Enter as a line feed."""

    def __init__(self, binary):  # the pipes take the place of the terminal
        read_end, self.keys = os.pipe()
        self.output, write_end = os.pipe()
        self.process = subprocess.Popen([binary], stdin=read_end, stdout=write_end, stderr=write_end,
                                        start_new_session=True)
        os.close(read_end)
        os.close(write_end)
        self.master = None
        self.echo = False
        self.translates = False
        self.screen = b""
        self.closed = False

    def screen_text(self, text):
        return text.encode("utf-8")

    def check_settings(self):
        pass

    def type(self, keys):
        os.write(self.keys, keys.replace("\r", "\n").encode("utf-8"))

    def wait_until_reading(self):
        while self.pump(QUIET):
            pass

    def close(self):
        os.close(self.keys)
        super().close()


# --- Drivers: Wine's console in tmux --------------------------------------

class WineConsole:
    """One run of the Windows build in a tmux window of its own, whose console
    is Wine's. It checks what a person sees: each screen's lines, and the
    screen before a clearing gone."""

    WAIT = 30.0
    QUIET = 1.0
    KEY_PAUSE = 0.2   # between keys typed one at a time

    def __init__(self, tmux, command, name, scratch):
        self.tmux = tmux
        self.target = name
        self.status_file = os.path.join(scratch, name + ".status")
        shell = f"{command}; echo $? > {shlex.quote(self.status_file)}; sleep 3600"
        tmux("new-window", "-d", "-n", name, shell)
        self.since_clearing = ""   # what the program has shown since its last clearing

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.target, capture=True)

    def lines(self):
        return [line.rstrip() for line in self.screen().split("\n")]

    def shows(self, text, starts_screen):
        """Every line of the text on the screen: a whole line where the text
        has one; the start of one for its last part (a prompt, which the
        console's echo may follow), and, unless the text starts a screen,
        part of one for its first (it may follow a prompt or the echo)."""
        lines = self.lines()
        parts = text.split("\n")
        first, last = parts[0].rstrip(), parts[-1].rstrip()
        whole = parts[:-1] if starts_screen else parts[1:-1]
        return (all(line.rstrip() in lines for line in whole if line.strip())
                and (starts_screen or any(first in shown for shown in lines))
                and any(shown.startswith(last) for shown in lines))

    def wait_for(self, text):
        starts_screen = CLEAR in text
        if starts_screen:
            before, _, text = text.rpartition(CLEAR)
            gone = self.since_clearing + before.replace(CLEAR, "")
            self.since_clearing = text
        else:
            gone = ""
            self.since_clearing += text
        deadline = time.monotonic() + self.WAIT
        while not self.shows(text, starts_screen):
            if time.monotonic() > deadline:
                raise Failure(f"never saw {text!r}")
            time.sleep(0.1)
        # The screen before the clearing: none of its lines that the new one
        # does not have may still be there.
        kept = {line.rstrip() for line in text.split("\n")}
        lines = self.lines()
        for line in gone.split("\n"):
            line = line.rstrip()
            if line and line not in kept and line in lines:
                raise Failure(f"{line!r} is still on the screen: it was not cleared")

    def type(self, keys):
        for part in keys.replace("\r", "\n\r\n").split("\n"):
            if part == "\r":
                self.tmux("send-keys", "-t", self.target, "Enter")
            elif part:
                self.tmux("send-keys", "-t", self.target, "-l", part)

    def type_keys(self, keys):
        for key in keys:
            self.type(key)
            time.sleep(self.KEY_PAUSE)

    def status(self):
        try:
            with open(self.status_file) as f:
                return int(f.read().strip() or "-1")
        except FileNotFoundError:
            return None

    def expect_waiting(self, seconds=None):  # the console's window is always QUIET
        time.sleep(self.QUIET)
        if self.status() is not None:
            raise Failure(f"ended with status {self.status()} instead of waiting for a key")

    def expect_end(self):
        deadline = time.monotonic() + self.WAIT
        while self.status() is None:
            if time.monotonic() > deadline:
                raise Failure("the program did not end")
            time.sleep(0.1)
        if self.status() != 0:
            raise Failure(f"exit status {self.status()}")

    def close(self):
        self.tmux("kill-window", "-t", self.target, check=False)
