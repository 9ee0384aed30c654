#!/usr/bin/env python3
"""Types into the Windows build as a person would, in a real console: Wine's
console attached to a terminal that tmux runs. Reads the screen back with
capture-pane and checks what a person sees: readable Korean, each screen
cleared before the next, the waits, and exit status 0. On failure it prints
the screen.

  windows_console_test.py TAVIK.EXE --emulator wine --keys-launcher LAUNCHER.EXE [--email E]

The scenarios are console_scenarios.py's, those every console must pass;
the ones marked "keys" run under LAUNCHER.EXE, which switches the console's
line input off before it starts the program, as a parent program may; it
fails with status 99 if the program changed the console's mode.

WINEPREFIX in the environment names the Wine prefix; one wineserver serves
every run of the file.
"""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

import console_scenarios
import toolkit as tk


def run_scenario(tmux, command, window, scratch, scenario, banner):
    """The scenario on a new console; its problems, with the screen on failure."""
    console = tk.WineConsole(tmux, command, window, scratch)
    try:
        scenario(console, banner)
        return []
    except tk.Failure as failure:
        shown = "\n".join("    |" + line for line in console.lines())
        return [f"{failure}\n  the screen showed:\n{shown}"]
    finally:
        console.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--emulator", required=True)
    parser.add_argument("--keys-launcher", required=True)
    tk.add_email_option(parser)
    args = parser.parse_args()
    banner = tk.banner(args.email)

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
            for number, (name, scenario, keys) in enumerate(console_scenarios.SCENARIOS, 1):
                command = shlex.join(wine + ([args.keys_launcher] if keys else []) + [args.binary])
                # Wine in a terminal has, once in some dozens of runs, missed a step.
                problems = tk.with_second_run(name, lambda attempt: run_scenario(
                    tmux, command, f"run{number}-{attempt}", scratch, scenario, banner))
                results.append((name, problems))
        finally:
            tmux("kill-server", check=False)
            subprocess.run([wineserver, "-k"], env=env, capture_output=True)
            server.wait(timeout=60)
    return tk.report(results)


if __name__ == "__main__":
    sys.exit(main())
