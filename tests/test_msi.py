"""Installs the Windows installer silently in a Wine prefix of its own and
checks what a Windows user gets: tavik.exe, the README and the licence under
Program Files\\tavik, a Start-menu entry, an entry in Add/Remove Programs,
and the folder on PATH, so that `cmd /c tavik` passes the smoke run (a
division, smoke_run.py). Then uninstalls it, and
checks that all of it is gone and PATH is as it was. Prints what it did.
On the installer and tavik.exe of --build, a Windows build.
"""

import glob
import os
import subprocess
import tempfile

import pytest

import smoke_run
from failures import expect_no_problems

ENVIRONMENT = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"


@pytest.fixture(scope="module")
def installed_and_removed(settings):
    """Installs, checks, uninstalls and checks again: the problems of each half."""
    found = glob.glob(os.path.join(settings.build_dir, "tavik-*-windows-x86_64.msi"))
    if len(found) != 1:
        pytest.fail(f"one installer in {settings.build_dir}: found {found}", pytrace=False)
    msi = found[0]

    with tempfile.TemporaryDirectory() as scratch:
        prefix = os.path.join(scratch, "prefix")
        # The build's Wine settings, in a prefix of its own.
        env = {**os.environ, **settings.environment, "WINEPREFIX": prefix}
        env.pop("DISPLAY", None)
        # Runs in a folder without tavik.exe, so that cmd finds it on PATH only.
        elsewhere = os.path.join(scratch, "elsewhere")
        os.mkdir(elsewhere)

        def wine(*words):
            done = subprocess.run(["wine", *words], env=env, cwd=elsewhere, capture_output=True, timeout=300)
            print(f"$ wine {' '.join(words)}: status {done.returncode}")
            return done

        def path():
            out = wine("reg", "query", ENVIRONMENT, "/v", "PATH").stdout.decode("utf-8", "replace")
            line = next((line for line in out.splitlines() if "PATH" in line and "REG_" in line), "")
            return line.split("REG_EXPAND_SZ")[-1].split("REG_SZ")[-1].strip()

        def listed():
            out = wine("uninstaller", "--list").stdout.decode("utf-8", "replace")
            return any(line.strip().endswith("|||tavik") for line in out.splitlines())

        drive = os.path.join(prefix, "drive_c")
        folder = os.path.join(drive, "Program Files", "tavik")

        def shortcuts():
            return [os.path.join(root, name) for root, _, names in os.walk(drive) for name in names
                    if name.lower() == "tavik.lnk"]

        wine("wineboot", "-i")
        path_before = path()
        print(f"  PATH before: {path_before}")
        installed = []
        done = wine("msiexec", "/i", os.path.abspath(msi), "/qn")
        if done.returncode != 0:
            installed.append(f"msiexec /i: status {done.returncode}")
        files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        print(f"  Program Files\\tavik: {files}")
        if files != ["LICENSE", "README.md", "tavik.exe"]:
            installed.append(f"Program Files\\tavik holds {files}")
        print(f"  Start menu: {[os.path.relpath(s, drive) for s in shortcuts()]}")
        if not shortcuts():
            installed.append("no Start-menu entry")
        if not listed():
            installed.append("not listed by uninstaller --list")
        path_installed = path()
        print(f"  PATH installed: {path_installed}")
        if "C:\\Program Files\\tavik" not in path_installed:
            installed.append(f"PATH without the program's folder: {path_installed}")
        divides = smoke_run.problems(settings, ["wine", "cmd", "/c", "tavik"], env=env, cwd=elsewhere)
        print(f"$ wine cmd /c tavik < the smoke run's keys: {'divides' if not divides else 'differs'}")
        installed += [f"cmd /c tavik: {problem}" for problem in divides]

        removed = []
        done = wine("msiexec", "/x", os.path.abspath(msi), "/qn")
        if done.returncode != 0:
            removed.append(f"msiexec /x: status {done.returncode}")
        if os.path.exists(folder):
            removed.append(f"Program Files\\tavik still holds {os.listdir(folder)}")
        if shortcuts():
            removed.append("the Start-menu entry is still there")
        if listed():
            removed.append("still listed by uninstaller --list")
        path_after = path()
        print(f"  PATH after: {path_after}")
        if path_after != path_before:
            removed.append(f"PATH is not as it was: {path_after}")
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    return installed, removed


def test_installs_tavik_on_path_in_the_start_menu_and_add_remove_programs(installed_and_removed):
    expect_no_problems(installed_and_removed[0])


def test_uninstalling_removes_all_of_it_and_leaves_path_as_it_was(installed_and_removed):
    expect_no_problems(installed_and_removed[1])

