"""The second run under Wine, on a stand-in for Wine that spoils runs on
purpose: a run that fails or hangs once is run again, and its first failure
is reported; a run that fails twice fails. On the release build's binary."""

import os
import types

import pytest

import screens
from second_run import SecondRun
from transcript_check import Checker

# A stand-in for Wine: it spoils (hangs, or writes nothing) as many runs as
# SPOIL says, counting them in a file, then runs the program itself.
STAND_IN = """#!/bin/sh
count=$(cat "$COUNT" 2>/dev/null || echo 0)
echo $((count + 1)) > "$COUNT"
if [ "$count" -lt "$SPOIL" ]; then
    case $HOW in hang) exec sleep 30 ;; *) exit 0 ;; esac
fi
exec "$@"
"""


@pytest.fixture
def stand_in(settings, tmp_path, monkeypatch):
    script = tmp_path / "wine"
    script.write_text(STAND_IN)
    script.chmod(0o755)
    monkeypatch.setenv("COUNT", str(tmp_path / "count"))
    windows = types.SimpleNamespace(**dict(vars(settings), emulator=str(script), windows=True))
    checker = Checker(windows)
    checker.timeout = 1
    checker.windows = False   # the stand-in runs the native build: its output as it is
    return checker


@pytest.mark.parametrize("how", ["hang", "spoil"])
def test_one_spoilt_run_is_run_again(stand_in, monkeypatch, how):
    monkeypatch.setenv("SPOIL", "1")
    monkeypatch.setenv("HOW", how)
    with pytest.warns(SecondRun, match="first run of 'exit' failed") as warned:
        problems = stand_in.check_case("exit", "\n3\n", screens.MAIN_MENU + screens.FAREWELL)
    assert problems == []
    if how == "hang":
        assert "did not end within 1 s" in str(warned[0].message)
    assert open(os.environ["COUNT"]).read().strip() == "2"


def test_two_spoilt_runs_fail(stand_in, monkeypatch):
    monkeypatch.setenv("SPOIL", "2")
    monkeypatch.setenv("HOW", "hang")
    with pytest.warns(SecondRun):
        problems = stand_in.check_case("exit", "\n3\n", screens.MAIN_MENU + screens.FAREWELL)
    assert problems == ["the run did not end within 1 s"]
