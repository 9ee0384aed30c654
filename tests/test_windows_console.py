"""Types into the Windows build as a person would, in a real console: Wine's
console attached to a terminal that tmux runs. Reads the screen back with
capture-pane and checks what a person sees: readable Korean, each screen
cleared before the next, the waits, and exit status 0. On failure it prints
the screen.

The scenarios are console_scenarios.py's, those every console must pass;
the ones marked "keys" run under the build's keys launcher, which switches
the console's line input off before it starts the program, as a parent
program may; it fails with status 99 if the program changed the console's
mode. WINEPREFIX in the environment names the Wine prefix; one wineserver
serves every run of the file.
"""

import os
import shlex
import subprocess

import pytest

import console_scenarios
import drivers
import failures
import second_run


@pytest.fixture(scope="module")
def console(settings, tmp_path_factory):
    """A function that runs one scenario in a new console window: its
    problems, with the screen on failure."""
    if not settings.keys_launcher:
        pytest.skip("for the Windows build under Wine, with tmux")
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")   # Wine's settings: conftest.py
    env.pop("TMUX", None)
    wine = shlex.split(settings.emulator)
    wineserver = os.path.join(os.path.dirname(os.path.realpath(wine[0])), "wineserver")
    if not os.path.exists(wineserver):
        wineserver = "wineserver"
    socket = f"tavik-console-{os.getpid()}"
    scratch = str(tmp_path_factory.mktemp("console"))

    def tmux(*words, capture=False, check=True):
        done = subprocess.run(["tmux", "-u", "-L", socket, "-f", "/dev/null", *words], env=env,
                              capture_output=True, text=True, check=check)
        return done.stdout

    def run(window, scenario, keys, banner):
        command = shlex.join(wine + ([settings.keys_launcher] if keys else []) + [settings.binary])
        shown = drivers.WineConsole(tmux, command, window, scratch)
        try:
            scenario(shown, banner)
            return []
        except failures.Failure as failure:
            lines = "\n".join("    |" + line for line in shown.lines())
            return [f"{failure}\n  the screen showed:\n{lines}"]
        finally:
            shown.close()

    # One wineserver for the whole file, set up before the first window.
    subprocess.run(wine + ["cmd", "/c", "exit"], env=env, capture_output=True, timeout=300)
    server = subprocess.Popen([wineserver, "-f", "-p"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    tmux("new-session", "-d", "-s", "tavik", "-x", "100", "-y", "30", "sleep 3600")
    try:
        yield run
    finally:
        tmux("kill-server", check=False)
        subprocess.run([wineserver, "-k"], env=env, capture_output=True)
        server.wait(timeout=60)


@pytest.mark.parametrize("number, scenario, keys",
                         [pytest.param(number, scenario, keys, id=name)
                          for number, (name, scenario, keys) in enumerate(console_scenarios.SCENARIOS, 1)])
def test_scenario(request, console, banner, number, scenario, keys):
    # Wine in a terminal has, once in some dozens of runs, missed a step.
    expect = second_run.with_second_run(request.node.callspec.id, lambda attempt: console(
        f"run{number}-{attempt}", scenario, keys, banner))
    failures.expect_no_problems(expect)
