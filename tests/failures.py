"""What every scripted test writes when it fails: a scenario's Failure, the
screens a person saw, and a test's problems one a line."""

import pytest

from screens import CLEAR


class Failure(Exception):
    """What a scenario found wrong; its message says what and where."""


def show_screens(data):
    """The output as the screens a person saw, one per clearing."""
    text = data.decode("utf-8", "backslashreplace")
    lines = []
    for number, screen in enumerate(text.split(CLEAR)):
        lines.append(f"    --- screen {number} ---")
        for line in screen.split("\n"):
            lines.append("    |" + repr(line)[1:-1])
    return "\n".join(lines)


def expect_no_problems(problems):
    """Fails the test with its problems, one a line, when it has any."""
    if problems:
        pytest.fail("\n".join(problems), pytrace=False)
