#!/usr/bin/env python3
"""Drives the real binary through a pseudo-terminal, typing as a person does:
wait until a prompt is on the screen, then type. Shows that every prompt is
flushed before the program waits, that the waits really wait, and that lines
typed ahead survive a clearing. On failure it prints what the screen showed.

  terminal_test.py BINARY [--email E]
"""

import argparse
import fcntl
import os
import pty
import select
import signal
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


class Terminal:
    def __init__(self, binary, options):
        self.master, slave = pty.openpty()
        echo = "echo" in options
        if not echo:
            attributes = termios.tcgetattr(slave)
            attributes[3] &= ~termios.ECHO
            termios.tcsetattr(slave, termios.TCSANOW, attributes)
        if "nonblocking" in options:
            # The open file is shared: the program sees O_NONBLOCK on its
            # standard input and output, as after a program that left it so.
            fcntl.fcntl(slave, fcntl.F_SETFL, fcntl.fcntl(slave, fcntl.F_GETFL) | os.O_NONBLOCK)
        self.process = subprocess.Popen([binary], stdin=slave, stdout=slave, stderr=slave,
                                        start_new_session=True)
        os.close(slave)
        self.echo = echo
        self.screen = b""

    def pump(self, seconds):
        ready, _, _ = select.select([self.master], [], [], seconds)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # the program ended and closed its side
            return False
        self.screen += data
        return bool(data)

    def wait_for(self, text):
        wanted = text.replace("\n", "\r\n").encode("utf-8")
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

    def expect_waiting(self):
        """The program is blocked on input and has written nothing more."""
        before = len(self.screen)
        while self.pump(QUIET):
            pass
        if self.process.poll() is not None:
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

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        os.close(self.master)


def screen_text(text):
    return text.replace("\n", "\r\n").encode("utf-8")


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


def credits_take_two_presses(t, banner):
    t.wait_for(banner)
    t.type("\r8153\r")
    t.wait_for(tc.INVALID_CHOICE)
    t.expect_waiting()
    t.type("\r")
    t.wait_for(tc.CREDITS)
    t.expect_waiting()
    t.type("\r")
    t.expect_waiting()
    t.type("\r")
    t.expect_end()
    return banner + tc.MAIN_MENU + tc.INVALID_CHOICE + tc.CREDITS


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


def nonblocking_terminal_waits(t, banner):
    t.wait_for(banner)
    t.expect_waiting()      # a read that would block waits, not ends the input
    t.type("\r")
    t.wait_for(tc.MAIN_MENU)
    t.expect_waiting()
    t.type("1\r4\r17\r5\r")
    t.wait_for(tc.CLOSE)
    t.expect_waiting()
    t.type("\r")
    t.expect_end()
    return banner + tc.simple(4, tc.quotient(3, 2))


# (name, options, scenario). With "echo" the scenario waits for each prompt
# before typing, so the echoed keys fall at known places on the screen;
# "nonblocking" sets O_NONBLOCK on the terminal's open file.
SCENARIOS = [
    ("a division typed step by step", {"echo"}, step_by_step_division),
    ("every line typed ahead survives the clearings", set(), typed_ahead),
    ("exit ends without waiting", set(), exit_needs_no_key),
    ("the credits take two presses of Enter", set(), credits_take_two_presses),
    ("keys typed at the credits' first wait end its last", set(), credits_keys_reach_last_wait),
    ("a typed-ahead character ends the closing wait", set(), typed_ahead_last_operand_ends_run),
    ("Ctrl-D at an operand prompt ends the run", set(), end_of_input_at_a_prompt),
    ("Ctrl-D after a key at the banner ends that line only", set(), ctrl_d_ends_the_banner_line),
    ("Ctrl-D after a choice ends that line only", set(), ctrl_d_ends_a_choice_line),
    ("a non-blocking terminal still waits for each key", {"nonblocking"}, nonblocking_terminal_waits),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--email", default="tavik@example.com")
    args = parser.parse_args()
    banner = tc.banner(args.email)

    results = []
    for name, options, scenario in SCENARIOS:
        t = Terminal(args.binary, options)
        try:
            expected = scenario(t, banner)
            if t.screen != screen_text(expected):
                raise Failure("the screen differs from what it must show\n  expected:\n"
                              + show_screens(screen_text(expected)))
            results.append((name, []))
        except Failure as failure:
            results.append((name, [f"{failure}\n  the screen showed:\n{show_screens(t.screen)}"]))
        finally:
            t.close()
    return report(results)

if __name__ == "__main__":
    sys.exit(main())
