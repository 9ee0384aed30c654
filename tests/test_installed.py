#!/usr/bin/env python3
"""The smoke run (smoke_run.py) on an installed or packaged tavik, from the
shell: --installed names the command that starts it (split as a shell
would), and the build's settings say what its screens must be."""

import shlex

import pytest

import smoke_run
from failures import expect_no_problems


def test_the_installed_tavik_divides(request, settings):
    command = request.config.getoption("--installed")
    if not command:
        pytest.skip("no --installed COMMAND given")
    expect_no_problems(smoke_run.problems(settings, shlex.split(command)))
