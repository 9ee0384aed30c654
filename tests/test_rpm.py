"""Checks the RPM a build made: rpmlint with the repository's configuration
finds no error and no warning, and it claims none of the system's folders;
with --install, the package installed into a
scratch root verifies clean, the installed program passes the smoke run (a
division, smoke_run.py), and erasing it leaves none of its files. On the RPM
of --build, its architecture from the build's settings.
"""

import glob
import os
import re
import subprocess
import tempfile

import pytest

import smoke_run
import tavik_process
from failures import expect_no_problems

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Folders the system owns: the package must not claim them.
SYSTEM_FOLDERS = {"/usr", "/usr/bin", "/usr/share", "/usr/share/doc", "/usr/share/man", "/usr/share/man/man1"}


def lint(package):
    done = subprocess.run(["rpmlint", "--config", os.path.join(ROOT, "packaging", "rpmlint.toml"), package],
                          capture_output=True, text=True)
    summary = re.search(r"(\d+) errors, (\d+) warnings", done.stdout)
    if not summary or summary.groups() != ("0", "0"):
        findings = [line for line in done.stdout.splitlines() if ": E: " in line or ": W: " in line]
        return [f"rpmlint: {summary.group() if summary else done.stdout[-300:]}"] + findings
    return []


def ownership(package):
    listed = subprocess.run(["rpm", "-qpl", package], capture_output=True, text=True, check=True).stdout.split()
    claimed = sorted(SYSTEM_FOLDERS & set(listed))
    return [f"claims the system's folders {claimed}"] if claimed else []


def install_and_erase(package, settings):
    problems = []
    with tempfile.TemporaryDirectory() as root:
        def rpm(*words):
            return subprocess.run(["rpm", "--root", root, *words], capture_output=True, text=True)
        for step in (rpm("--initdb"), rpm("-ivh", package)):
            if step.returncode != 0:
                return [f"rpm: {step.stdout}{step.stderr}"]
        verified = rpm("-V", "tavik")
        if verified.returncode != 0 or verified.stdout.strip():
            problems.append(f"rpm -V: {verified.stdout}{verified.stderr}")
        installed = os.path.join(root, "usr", "bin", "tavik")
        problems += smoke_run.problems(settings, tavik_process.command(installed, settings.emulator))
        owned = rpm("-ql", "tavik").stdout.split()
        erased = rpm("-e", "tavik")
        if erased.returncode != 0:
            problems.append(f"rpm -e: {erased.stdout}{erased.stderr}")
        left = [path for path in owned if os.path.lexists(root + path)]
        if left:
            problems.append(f"left after rpm -e: {left}")
    return problems


@pytest.fixture(scope="module")
def package(settings):
    found = glob.glob(os.path.join(settings.build_dir, f"tavik-*.{settings.rpm_architecture}.rpm"))
    if len(found) != 1:
        pytest.fail(f"one {settings.rpm_architecture} RPM in {settings.build_dir}: found {found}", pytrace=False)
    return found[0]


def test_rpmlint(package):
    expect_no_problems(lint(package))


def test_owns_only_its_own_files_and_folders(package):
    expect_no_problems(ownership(package))


def test_installed_verified_run_erased(request, settings, package):
    if not request.config.getoption("--install"):
        pytest.skip("without --install")
    expect_no_problems(install_and_erase(package, settings))
