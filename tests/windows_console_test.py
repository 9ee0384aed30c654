#!/usr/bin/env python3
"""Types into the Windows build as a person would, in a real console: Wine's
console attached to a terminal that tmux runs. Reads the screen back with
capture-pane and checks what a person sees: readable Korean, each screen
cleared before the next, the waits, and exit status 0. On failure it prints
the screen.

  windows_console_test.py TAVIK.EXE --emulator wine --keys-launcher LAUNCHER.EXE [--email E]

The scenarios marked "keys" run under LAUNCHER.EXE, which switches the
console's line input off before it starts the program, as a parent program
may; it fails with status 99 if the program changed the console's mode.

WINEPREFIX in the environment names the Wine prefix; one wineserver serves
every run of the file.
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import report  # noqa: E402

WAIT = 30.0
QUIET = 1.0     # how long "still waiting" is watched for

BANNER_LINE = "엔터를 누르십시오"
MAIN_TITLE = " Tavik program menu"
MAIN_HEADING = "원하시는 메뉴를 선택하십시오."
SIMPLE_TITLE = " Tavik program 단순계산 메뉴"
FIRST_DIVIDE = "첫번째 나눌 수를 입력하시오"
SECOND_DIVIDE = "두번째 나눌 수를 입력하시오"
CLOSING = "엔터를 누르십시오."
INVALID_CHOICE = "잘못된 선택입니다."
FAREWELL = "사용해주셔서 감사합니다."
CREDITS_LINE = "hahahaha! This is Easter Egg!"
CREDITS_KOREAN = "다운로드해주셔서 감사합니다."


class Failure(Exception):
    pass


class Console:
    """One run of the program in a tmux window of its own."""

    def __init__(self, tmux, command, name, scratch):
        self.tmux = tmux
        self.target = name
        self.status_file = os.path.join(scratch, name + ".status")
        shell = f"{command}; echo $? > {shlex.quote(self.status_file)}; sleep 3600"
        tmux("new-window", "-d", "-n", name, shell)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.target, capture=True)

    def lines(self):
        return [line.rstrip() for line in self.screen().split("\n")]

    def wait_for(self, text):
        deadline = time.monotonic() + WAIT
        while text not in self.screen():
            if time.monotonic() > deadline:
                raise Failure(f"never saw {text!r}")
            time.sleep(0.1)

    def type(self, *keys):
        for key in keys:
            if key == "Enter":
                self.tmux("send-keys", "-t", self.target, "Enter")
            else:
                self.tmux("send-keys", "-t", self.target, "-l", key)

    def status(self):
        try:
            with open(self.status_file) as f:
                return int(f.read().strip() or "-1")
        except FileNotFoundError:
            return None

    def expect_waiting(self):
        time.sleep(QUIET)
        if self.status() is not None:
            raise Failure(f"ended with status {self.status()} instead of waiting for a key")

    def expect_end(self):
        deadline = time.monotonic() + WAIT
        while self.status() is None:
            if time.monotonic() > deadline:
                raise Failure("the program did not end")
            time.sleep(0.1)
        if self.status() != 0:
            raise Failure(f"exit status {self.status()}")

    def expect_gone(self, *texts):
        screen = self.screen()
        for text in texts:
            if text in screen:
                raise Failure(f"{text!r} is still on the screen: it was not cleared")

    def expect_line(self, line):
        if line not in self.lines():
            raise Failure(f"no line {line!r} on the screen")

    def close(self):
        self.tmux("kill-window", "-t", self.target, check=False)


def a_division_step_by_step(c, email):
    c.wait_for(BANNER_LINE)
    c.expect_line("E-Mail:" + email)
    c.expect_waiting()
    c.type("Enter")
    c.wait_for("your choice >>")
    c.expect_line(MAIN_HEADING)
    c.expect_line("1.단순 계산")
    c.expect_gone("build 30", BANNER_LINE)
    c.type("1", "Enter")
    c.wait_for(SIMPLE_TITLE)
    c.expect_line("4.나누기")
    c.expect_gone(MAIN_TITLE + "\n")
    c.type("4", "Enter")
    c.wait_for(FIRST_DIVIDE)
    c.expect_gone(SIMPLE_TITLE)
    c.type("17", "Enter")
    c.wait_for(SECOND_DIVIDE)
    c.type("5", "Enter")
    c.wait_for(CLOSING)
    c.expect_line("나눈 수")
    c.expect_line("3나누고 남은 수")
    c.expect_line("2")
    c.expect_waiting()
    c.type("Enter")
    c.expect_end()


def lines_typed_ahead(c, email):
    c.wait_for(BANNER_LINE)
    # The banner takes the x; its clearing drops "yz" and keeps every line after.
    c.type("xyz", "Enter", "1", "Enter", "4", "Enter", "17", "Enter", "5", "Enter")
    c.wait_for(CLOSING)
    c.expect_line("3나누고 남은 수")
    c.expect_gone(SIMPLE_TITLE, BANNER_LINE + "\n")
    c.expect_waiting()
    c.type("Enter")
    c.expect_end()


def exit_ends_at_once(c, email):
    c.wait_for(BANNER_LINE)
    c.type("Enter")
    c.wait_for("your choice >>")
    c.type("3", "Enter")
    c.wait_for(FAREWELL)
    c.expect_end()


def credits_take_two_presses(c, email):
    c.wait_for(BANNER_LINE)
    c.type("Enter")
    c.wait_for("your choice >>")
    c.type("8153", "Enter")
    c.wait_for(INVALID_CHOICE)
    c.expect_waiting()
    c.type("Enter")
    c.wait_for(CREDITS_LINE)
    c.expect_line(CREDITS_KOREAN)
    c.expect_gone(MAIN_HEADING)
    c.expect_waiting()
    c.type("Enter")
    c.expect_waiting()
    c.type("Enter")
    c.expect_end()


def key_at_banner_then_exit(c, email):
    c.wait_for(BANNER_LINE)
    c.type("x")             # without line input the x comes at once, with no line end
    c.wait_for("your choice >>")
    c.type("3", "Enter")    # the drop took what had come and did not wait for more
    c.wait_for(FAREWELL)
    c.expect_end()


def a_division_key_by_key(c, email):
    c.wait_for(BANNER_LINE)
    c.type("Enter")
    c.wait_for("your choice >>")
    for keys, screen in (("1", SIMPLE_TITLE), ("4", FIRST_DIVIDE), ("17", SECOND_DIVIDE), ("5", CLOSING)):
        for key in keys:
            c.type(key)
            time.sleep(0.2)
        c.type("Enter")
        c.wait_for(screen)
    c.expect_line("3나누고 남은 수")
    c.expect_waiting()
    c.type("Enter")
    c.expect_end()


def run_scenario(tmux, command, window, scratch, scenario, email):
    """The scenario on a new console; its problems, with the screen on failure."""
    console = Console(tmux, command, window, scratch)
    try:
        scenario(console, email)
        return []
    except Failure as failure:
        shown = "\n".join("    |" + line for line in console.lines())
        return [f"{failure}\n  the screen showed:\n{shown}"]
    finally:
        console.close()


SCENARIOS = [
    ("a division typed step by step, each screen cleared", a_division_step_by_step, False),
    ("lines typed ahead survive the clearings, the rest of a line is dropped", lines_typed_ahead, False),
    ("exit ends at once", exit_ends_at_once, False),
    ("the credits take two presses of Enter", credits_take_two_presses, False),
    ("line input off: a key at the banner, then 3 and Enter", key_at_banner_then_exit, True),
    ("line input off: a division typed key by key", a_division_key_by_key, True),
    ("line input off: lines typed ahead", lines_typed_ahead, True),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--keys-launcher", required=True)
    parser.add_argument("--email", default="tavik@example.com")
    args = parser.parse_args()

    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all")
    env.pop("TMUX", None)
    wine = shlex.split(args.emulator)
    wineserver = os.path.join(os.path.dirname(os.path.realpath(wine[0])), "wineserver")
    if not os.path.exists(wineserver):
        wineserver = "wineserver"
    socket = f"tavik-console-{os.getpid()}"

    def tmux(*words, capture=False, check=True):
        done = subprocess.run(["tmux", "-u", "-L", socket, "-f", "/dev/null", *words], env=env,
                              capture_output=True, text=True, check=check)
        return done.stdout

    results = []
    with tempfile.TemporaryDirectory() as scratch:
        # One wineserver for the whole file, set up before the first window.
        subprocess.run(wine + ["cmd", "/c", "exit"], env=env, capture_output=True, timeout=300)
        server = subprocess.Popen([wineserver, "-f", "-p"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        tmux("new-session", "-d", "-s", "tavik", "-x", "100", "-y", "30", "sleep 3600")
        try:
            for number, (name, scenario, keys) in enumerate(SCENARIOS, 1):
                command = shlex.join(wine + ([args.keys_launcher] if keys else []) + [args.binary])
                # Wine in a terminal has, once in some dozens of runs, missed a
                # step; a scenario that fails is run once more, and its first
                # failure is printed all the same.
                problems = run_scenario(tmux, command, f"run{number}", scratch, scenario, args.email)
                if problems:
                    print(f"first run of {name!r} failed, running it again:\n  {problems[0]}")
                    problems = run_scenario(tmux, command, f"run{number}b", scratch, scenario, args.email)
                results.append((name, problems))
        finally:
            tmux("kill-server", check=False)
            subprocess.run([wineserver, "-k"], env=env, capture_output=True)
            server.wait(timeout=60)
    return report(results)


if __name__ == "__main__":
    sys.exit(main())
