"""The rule for runs under Wine: a run that fails, or does not end in time,
is run once more, and its first failure is kept as a warning."""

import subprocess
import warnings


class SecondRun(UserWarning):
    """A run under Wine failed once and was run again: its first failure."""


def with_second_run(name, attempt):
    """The problems of attempt(1), or, when it has some, of attempt(2). For
    Wine, which on a loaded machine has now and then spoilt one run, or hung
    in it: a fault of the program's own fails both. A run that did not end in
    time is a failed run like any other. The first failure is reported as a
    SecondRun warning either way, so that it stays in the log."""
    problems = _problems_of(attempt, 1)
    if problems:
        warnings.warn(SecondRun(f"first run of {name!r} failed, running it again:\n  "
                                + "\n  ".join(problems)))
        problems = _problems_of(attempt, 2)
    return problems


def _problems_of(attempt, number):
    try:
        return attempt(number)
    except subprocess.TimeoutExpired as hung:
        return [f"the run did not end within {hung.timeout} s"]
