#!/usr/bin/env python3
"""The smoke run of an installed or packaged tavik: the keys of one
division (17 divided by 5), and the screens and exit status they must give,
written once for the matrix's stages and the package tests.

    problems(settings, command, **options)   what differs when the argument list runs the keys ([] when it divides)

From the shell (the matrix's stages): pytest-3 tests/test_installed.py --build BUILD --installed COMMAND.
"""

import subprocess

import screens
from transcript_check import TIMEOUT, Checker

KEYS = "\n1\n4\n17\n5\n\n"
OUTPUT = screens.simple(4, screens.quotient(3, 2))


def problems(settings, command, **options):
    """Runs the keys through the command (subprocess.run's options: env,
    cwd); the problems of its output and status, as a transcript's."""
    done = subprocess.run(command, input=KEYS.encode("utf-8"), capture_output=True, timeout=TIMEOUT, **options)
    return Checker(settings).run_problems(done, KEYS, OUTPUT)
