"""What every scripted test shares: the build under test (--build BUILD, and
the BUILD/tests/settings.json that CMake writes into it: the binary, its
encoding, emulator and contact address), the banner it shows, and how many
workers pytest-xdist may start (-n auto: the processors this process may
use, capped by TAVIK_JOBS)."""

import json
import os
import types

import pytest

import screens
import tavik_process

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pytest_addoption(parser):
    parser.addoption("--build", default=os.path.join(ROOT, "build", "release"),
                     help="the build directory whose tavik is tested (default: build/release)")
    parser.addoption("--windows-build", default="",
                     help="the packaging tests: a Windows build whose package and executable to check too")
    parser.addoption("--install", action="store_true",
                     help="the RPM test: install the package into a scratch root, run it and erase it")
    parser.addoption("--installed", default="",
                     help="the smoke run (test_installed.py): the command that starts an installed tavik")


def read_settings(config):
    path = os.path.join(config.getoption("--build"), "tests", "settings.json")
    try:
        with open(path, encoding="utf-8") as f:
            return types.SimpleNamespace(**json.load(f))
    except FileNotFoundError:
        raise pytest.UsageError(f"{path} not found: configure and build that directory first "
                                "(cmake --preset release && cmake --build --preset release)") from None


def pytest_configure(config):
    config.tavik = read_settings(config)
    os.environ.update(config.tavik.environment)
    # The first run under Wine sets up its prefix: done once, alone, before
    # the workers start their runs side by side.
    if (config.tavik.windows and config.tavik.emulator and config.getoption("numprocesses", None)
            and not hasattr(config, "workerinput")):
        tavik_process.run(config.tavik.binary, config.tavik.emulator, input=b"\n3\n",
                          capture_output=True, timeout=300)


def job_budget():
    """The processors this process may use, but no more than TAVIK_JOBS when
    the test script has given this test that share of its budget."""
    allowed = len(os.sched_getaffinity(0))
    budget = os.environ.get("TAVIK_JOBS", "")
    if budget.isdigit() and int(budget) > 0:
        allowed = min(allowed, int(budget))
    return max(1, allowed)


try:
    import xdist  # noqa: F401  (the hook below exists only with it)
except ImportError:
    pass
else:
    def pytest_xdist_auto_num_workers(config):
        return job_budget()


@pytest.fixture(scope="session")
def settings(request):
    return request.config.tavik


@pytest.fixture(scope="session")
def presets(settings):
    """The presets of CMakePresets.json one can name, by kind and name."""
    with open(os.path.join(settings.source_dir, "CMakePresets.json"), encoding="utf-8") as f:
        found = json.load(f)
    return {kind: {p["name"]: p for p in found.get(kind, []) if not p.get("hidden")}
            for kind in ("configurePresets", "buildPresets", "testPresets", "workflowPresets")}


@pytest.fixture(scope="session")
def banner(settings):
    return screens.banner(settings.email, settings.version)
