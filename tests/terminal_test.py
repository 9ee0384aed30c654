#!/usr/bin/env python3
"""Drives the real binary through a pseudo-terminal, typing as a person does:
wait until a prompt is on the screen, then type. Shows that every prompt is
flushed before the program waits, that the waits really wait, and that lines
typed ahead survive a clearing. On failure it prints what the screen showed.

  terminal_test.py BINARY [--email E]
"""

import argparse
import concurrent.futures
import fcntl
import os
import platform
import pty
import select
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import transcript_cases as tc  # noqa: E402
from report import report  # noqa: E402
from run_transcripts import show_screens  # noqa: E402

WAIT = 10.0
QUIET = 0.3   # how long "still waiting, nothing more written" is watched for


class Failure(Exception):
    pass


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
}


class Terminal:
    def __init__(self, binary, options):
        self.master, slave = pty.openpty()
        self.slave_name = os.ttyname(slave)
        echo = "echo" in options
        attributes = termios.tcgetattr(slave)
        if not echo:
            attributes[3] &= ~termios.ECHO
        self.translates = True
        for mode in options & MODES.keys():
            local, inputs, post, vmin, vtime = MODES[mode]
            attributes[3] &= ~local
            attributes[0] &= ~inputs
            if not post:
                attributes[1] &= ~termios.OPOST
            attributes[6][termios.VMIN] = vmin
            attributes[6][termios.VTIME] = vtime
            self.translates = post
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


def step_by_step_division(t, banner):
    t.wait_for(banner)
    t.expect_waiting()
    t.type("\r")
    t.wait_for(tc.MAIN_MENU)
    t.type("1\r")
    t.wait_for(tc.SIMPLE_MENU)
    t.type("4\r")
    t.wait_for(tc.SIMPLE_PROMPTS[4][0])
    t.type("\r")            # Enter on an empty line does not end a number read
    t.expect_waiting()
    t.type("17\r")
    t.wait_for(tc.SIMPLE_PROMPTS[4][1])
    t.type("5\r")
    t.wait_for(tc.CLOSE)
    t.expect_waiting()      # the closing wait needs the user's Enter
    t.type("\r")
    t.expect_end()
    return (banner + "\n" + tc.MAIN_MENU + "1\n" + tc.SIMPLE_MENU + "4\n" + tc.CLEAR
            + tc.SIMPLE_PROMPTS[4][0] + "\n17\n" + tc.SIMPLE_PROMPTS[4][1] + "5\n"
            + tc.quotient(3, 2) + tc.CLOSE + "\n")


def typed_ahead(t, banner):
    t.wait_for(banner)
    t.type("\r1\r4\r17\r5\r")
    t.wait_for(tc.CLOSE)
    t.expect_waiting()
    t.type("\r")
    t.expect_end()
    return banner + tc.simple(4, tc.quotient(3, 2))


def exit_needs_no_key(t, banner):
    t.wait_for(banner)
    t.type("\r3\r")
    t.expect_end()
    return banner + tc.MAIN_MENU + tc.FAREWELL


def held_waits(steps, last_keys, output):
    """A scenario: each step types its keys, waits for its text, and then the
    program must still be waiting with the terminal held open; the last keys
    end the run."""
    def scenario(t, banner):
        for keys, text in steps:
            t.type(keys)
            t.wait_for(text or banner)
            t.expect_waiting()
        t.type(last_keys)
        t.expect_end()
        return banner + output
    return scenario


# Every wait of the program: (name, steps as in held_waits, last keys, output after the banner).
WAITS = [
    ("the banner waits", [("", None)], "\r3\r", tc.MAIN_MENU + tc.FAREWELL),
    ("an invalid main-menu choice waits", [("\r9\r", tc.INVALID_CHOICE)], "\r", tc.MAIN_MENU + tc.INVALID_CHOICE),
    ("the credits wait twice, an Enter each",
     [("\r8153\r", tc.INVALID_CHOICE), ("\r", tc.CREDITS), ("\r", tc.CREDITS)], "\r",
     tc.MAIN_MENU + tc.INVALID_CHOICE + tc.CREDITS),
    ("an invalid simple choice waits", [("\r1\r9\r", tc.INVALID_CHOICE)], "\r",
     tc.MAIN_MENU + tc.SIMPLE_MENU + tc.INVALID_CHOICE),
    ("an invalid intermediate choice waits", [("\r2\r9\r", tc.INVALID_CHOICE)], "\r",
     tc.MAIN_MENU + tc.INTERMEDIATE_MENU + tc.INVALID_CHOICE),
    ("a result waits for Enter", [("\r1\r1\r2\r3\r", tc.CLOSE)], "\r", tc.simple(1, "5")),
    ("a power waits for Enter", [("\r2\r5\r2\r10\r", tc.CLOSE)], "\r", tc.power("1024")),
]


def credits_keys_reach_last_wait(t, banner):
    t.wait_for(banner)
    t.type("\r8153\r")
    t.wait_for(tc.INVALID_CHOICE)
    t.type("abc\r")
    t.expect_end()
    return banner + tc.MAIN_MENU + tc.INVALID_CHOICE + tc.CREDITS


def typed_ahead_last_operand_ends_run(t, banner):
    t.wait_for(banner)
    t.type("\r1\r1\r3\r5 7\r")
    t.expect_end()
    return banner + tc.simple(1, "8")


def end_of_input_at_a_prompt(t, banner):
    t.wait_for(banner)
    t.type("\r1\r1\r")
    t.wait_for(tc.SIMPLE_PROMPTS[1][0])
    t.type("\x04")          # Ctrl-D: the end of input; no wait may block after it
    t.expect_end()
    return banner + tc.simple(1, tc.INVALID_INPUT)


def ctrl_d_ends_the_banner_line(t, banner):
    t.wait_for(banner)
    t.type("x\x04")         # the terminal hands over "x" with no line break
    t.wait_for(tc.MAIN_MENU)
    t.type("1\r")           # a new line: the clearing must not drop it
    t.wait_for(tc.SIMPLE_MENU)
    t.type("9\r")
    t.wait_for(tc.INVALID_CHOICE)
    t.expect_waiting()
    t.type("\r")
    t.expect_end()
    return banner + tc.MAIN_MENU + tc.SIMPLE_MENU + tc.INVALID_CHOICE


def ctrl_d_after_digits_keeps_the_number_open(t, banner):
    t.wait_for(banner)
    t.type("\r1\r1\r")
    t.wait_for(tc.SIMPLE_PROMPTS[1][0])
    t.type("1\x04")        # handed over, but a digit may still follow
    t.type("4\r5\r")       # so the first number is 14
    t.wait_for(tc.CLOSE)
    t.type("\r")
    t.expect_end()
    return banner + tc.simple(1, "19")


def ctrl_d_ends_a_choice_line(t, banner):
    t.wait_for(banner)
    t.type("\r")
    t.wait_for(tc.MAIN_MENU)
    t.type("1x\x04")        # choice 1; the x is the rest of an ended line
    t.wait_for(tc.SIMPLE_MENU)
    t.type("4\r")
    t.wait_for(tc.SIMPLE_PROMPTS[4][0])
    t.type("17\r5\r")
    t.wait_for(tc.CLOSE)
    t.expect_waiting()
    t.type("\r")
    t.expect_end()
    return banner + tc.simple(4, tc.quotient(3, 2))


def waits_for_each_key(t, banner):
    t.wait_for(banner)
    t.expect_waiting(1.0)   # a read that would block, or that found no key yet, waits
    t.type("\r")
    t.wait_for(tc.MAIN_MENU)
    t.expect_waiting(1.0)
    t.type("1\r4\r17\r5\r")
    t.wait_for(tc.CLOSE)
    t.expect_waiting()
    t.type("\r")
    t.expect_end()
    return banner + tc.simple(4, tc.quotient(3, 2))


def key_at_banner_then_exit(t, banner):
    t.wait_for(banner)
    t.type("x")             # out of line mode the x comes at once, with no line break
    t.wait_for(tc.MAIN_MENU)
    t.type("3\r")           # the drop took what had come and did not wait for more
    t.expect_end()
    return banner + tc.MAIN_MENU + tc.FAREWELL


def division_key_by_key(t, banner):
    t.wait_for(banner)
    t.type("\r")
    t.wait_for(tc.MAIN_MENU)
    t.type_keys("1\r")
    t.wait_for(tc.SIMPLE_MENU)
    t.type_keys("4\r")
    t.wait_for(tc.SIMPLE_PROMPTS[4][0])
    t.type_keys("17\r")
    t.wait_for(tc.SIMPLE_PROMPTS[4][1])
    t.type_keys("5\r")
    t.wait_for(tc.CLOSE)
    t.expect_waiting()
    t.type("\r")
    t.expect_end()
    return banner + tc.simple(4, tc.quotient(3, 2))


def hang_up_while_polling(t, banner):
    t.wait_for(banner)
    t.expect_waiting(1.0)
    t.hang_up()             # the input ends: every read after it returns at once
    t.expect_end()
    return banner + tc.MAIN_MENU + tc.INVALID_CHOICE


# (name, options, scenario). With "echo" the scenario waits for each prompt
# before typing, so the echoed keys fall at known places on the screen;
# "nonblocking" sets O_NONBLOCK on the terminal's open file; a name of MODES
# sets that terminal mode; "output_pipe" sends the screens to a pipe. Every
# scenario checks that the terminal's settings are as they were.
SCENARIOS = [
    ("a division typed step by step", {"echo"}, step_by_step_division),
    ("every line typed ahead survives the clearings", set(), typed_ahead),
    ("exit ends without waiting", set(), exit_needs_no_key),
    ("keys typed at the credits' first wait end its last", set(), credits_keys_reach_last_wait),
    ("a typed-ahead character ends the closing wait", set(), typed_ahead_last_operand_ends_run),
    ("Ctrl-D at an operand prompt ends the run", set(), end_of_input_at_a_prompt),
    ("Ctrl-D after a key at the banner ends that line only", set(), ctrl_d_ends_the_banner_line),
    ("Ctrl-D after a choice ends that line only", set(), ctrl_d_ends_a_choice_line),
    ("Ctrl-D after digits: the number goes on with the next line", set(),
     ctrl_d_after_digits_keeps_the_number_open),
    ("a non-blocking terminal still waits for each key", {"nonblocking"}, waits_for_each_key),
    ("cbreak: a key at the banner, then 3 and Enter", {"cbreak"}, key_at_banner_then_exit),
    ("cbreak: a division typed key by key", {"cbreak"}, division_key_by_key),
    ("cbreak: a division typed ahead at once", {"cbreak"}, typed_ahead),
    ("raw, Enter as CR: a key at the banner, then 3 and Enter", {"raw"}, key_at_banner_then_exit),
    ("raw, Enter as CR: a division typed key by key", {"raw"}, division_key_by_key),
    ("raw, Enter as CR: a division typed ahead at once", {"raw"}, typed_ahead),
    ("polling (min 0, time 0): every read waits for a key", {"poll"}, waits_for_each_key),
    ("polling (min 0, time 5): every read waits for a key", {"poll_timed"}, waits_for_each_key),
    ("polling: a hang-up of the terminal ends the input", {"poll", "output_pipe"}, hang_up_while_polling),
] + [("held open: " + name, set(), held_waits(steps, last, output))
     for name, steps, last, output in WAITS]


def run_scenario(binary, banner, options, scenario):
    """The scenario on a pseudo-terminal of its own: its problems, with the
    screen on failure."""
    t = Terminal(binary, options)
    try:
        expected = scenario(t, banner)
        if t.screen != t.screen_text(expected):
            raise Failure("the screen differs from what it must show\n  expected:\n"
                          + show_screens(t.screen_text(expected)))
        return []
    except Failure as failure:
        return [f"{failure}\n  the screen showed:\n{show_screens(t.screen)}"]
    finally:
        t.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--email", default="tavik@example.com")
    args = parser.parse_args()
    banner = tc.banner(args.email)

    # Every scenario has its own terminal and spends its time waiting on the
    # program, not computing: they all run at once.
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(SCENARIOS)) as pool:
        runs = [pool.submit(run_scenario, args.binary, banner, options, scenario)
                for _, options, scenario in SCENARIOS]
        results = [(name, run.result()) for (name, _, _), run in zip(SCENARIOS, runs)]
    return report(results)

if __name__ == "__main__":
    sys.exit(main())
