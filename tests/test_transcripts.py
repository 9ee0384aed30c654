"""The transcript table on the real binary, keystrokes piped in: the exact
bytes it writes and its exit status, on every build that runs here or under
an emulator. With -m prefixes, every prefix of every case's keys instead:
each must end promptly with status 0 and nothing on standard error."""

import os

import pytest

import screens
import transcript_cases
from failures import expect_no_problems
from transcript_check import Checker

CASES = [pytest.param(keys, output, id=name) for name, keys, output in transcript_cases.CASES]


@pytest.fixture(scope="module")
def checker(settings):
    return Checker(settings)


@pytest.mark.parametrize("keys, output", CASES)
def test_case(request, checker, keys, output):
    expect_no_problems(checker.check_case(request.node.callspec.id, keys, output))


@pytest.mark.prefixes
@pytest.mark.parametrize("keys, output", CASES)
def test_every_prefix(checker, keys, output):
    expect_no_problems(checker.check_prefixes(keys))


# What only the Windows build does: its standard input is read in text mode,
# where a Ctrl-Z (0x1A) ends the input, typed or piped, as Windows text
# streams do. Elsewhere the same keys drop the rest of the line and add 2 + 3.
WINDOWS_CASES = [
    pytest.param("\n1\x1a\n1\n2\n3\n\n", screens.MAIN_MENU + screens.SIMPLE_MENU + screens.INVALID_CHOICE,
                 id="Ctrl-Z ends the input"),
]


@pytest.mark.parametrize("keys, output", WINDOWS_CASES)
def test_windows_case(request, checker, settings, keys, output):
    if not settings.windows:
        pytest.skip("what only the Windows build does")
    expect_no_problems(checker.check_case(request.node.callspec.id, keys, output))


def test_write_error_under_windows(checker, settings):
    """Standard output a full device: the write-error report, status 1 (the
    native builds' robustness tests check the whole message)."""
    if not settings.windows or not os.path.exists("/dev/full"):
        pytest.skip("for the Windows build, where /dev/full exists")
    expect_no_problems(checker.check_write_error())
