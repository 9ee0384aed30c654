"""Runs the commands CONTRIBUTING.md gives for testing one change (each block
marked `<!-- commands checked -->`), so that a renamed suite, a selection
pytest refuses or a preset that is gone fails here rather than a reader:

- a pytest selection runs on this build and must select and pass a case;
- a GoogleTest filter runs this build's unit tests and must run a test;
- a preset must be one CMakePresets.json has, of the kind the command uses;
- a stage must be one the matrix declares;
- a built program's path must be one a preset builds, with its arguments
  files of the tree, or folders of the build that it writes into;
- a fuzzer must be bounded (-max_total_time) and write what it finds
  (its first folder, -artifact_prefix) into the build, never the tree;
- a folder made (mkdir -p) must be one of the build's.

A command of any other kind fails: left unread, it would go unchecked.
"""

import os
import re
import shlex
import subprocess

import pytest

from failures import expect_no_problems

BLOCK = re.compile(r"<!-- commands checked -->\n```sh\n(.*?)```", re.S)
PRESET_KINDS = {"--workflow": "workflowPresets", "--build": "buildPresets", "ctest": "testPresets"}


def commands_in(text):
    """Each command of the marked blocks, as its words; `a && b` is two."""
    commands = []
    for block in BLOCK.findall(text):
        for line in block.splitlines():
            for part in line.split("&&"):
                words = shlex.split(part, comments=True)
                if words:
                    commands.append(words)
    return commands


@pytest.fixture(scope="module")
def stages(settings, tmp_path_factory):
    folder = tmp_path_factory.mktemp("matrix")
    subprocess.run(["cmake", "-S", os.path.join(settings.source_dir, "tests", "matrix"), "-B", str(folder)],
                   check=True, capture_output=True)
    listing = subprocess.run(["ctest", "--test-dir", str(folder), "-N"], check=True, capture_output=True,
                             text=True).stdout
    return set(re.findall(r"Test +#\d+: (\S+)", listing))


def check_pytest(settings, words):
    arguments = words[1:]
    if "--build" not in arguments:
        return [f"{shlex.join(words)}: no --build"]
    arguments[arguments.index("--build") + 1] = settings.build_dir
    run = subprocess.run([words[0], "-p", "no:cacheprovider", *arguments], cwd=settings.source_dir,
                         capture_output=True, text=True, timeout=600)
    passed = re.search(r"(\d+) passed", run.stdout)
    if run.returncode != 0 or not passed or int(passed.group(1)) == 0:
        return [f"{shlex.join(words)}: status {run.returncode}, passing none or failing:\n{run.stdout[-2000:]}"
                f"{run.stderr[-1000:]}"]
    return []


def check_unit_tests(settings, words):
    binary = os.path.join(settings.build_dir, "tests", "unit_tests")
    run = subprocess.run([binary, *words[1:]], capture_output=True, text=True, timeout=600)
    ran = re.search(r"\[  PASSED  \] (\d+) tests?", run.stdout)
    if run.returncode != 0 or not ran or int(ran.group(1)) == 0:
        return [f"{shlex.join(words)}: status {run.returncode}, it ran no test or one failed:\n{run.stdout[-2000:]}"]
    return []


def check_presets(presets, words):
    kind = "testPresets" if words[0] == "ctest" else next(
        (PRESET_KINDS[w] for w in words if w in PRESET_KINDS), "configurePresets")
    name = words[words.index("--preset") + 1] if "--preset" in words else None
    if name not in presets[kind]:
        return [f"{shlex.join(words)}: CMakePresets.json has no {kind[:-1]} {name!r}"]
    return []


def check_stages(stages, words):
    return [f"{shlex.join(words)}: the matrix has no stage {name!r}" for name in words[2:]
            if name not in stages]


def check_built_program(settings, presets, words):
    """build/PRESET/...: a program a configure preset builds, given files of the tree."""
    parts = words[0].split("/")
    problems = []
    if parts[1] not in presets["configurePresets"]:
        problems.append(f"{words[0]}: no configure preset {parts[1]!r} builds into build/{parts[1]}")
    elif parts[2:] != ["tests", "unit_tests"]:
        listing = os.path.join(settings.source_dir, *parts[2:-1], "CMakeLists.txt")
        text = open(listing, encoding="utf-8").read() if os.path.exists(listing) else ""
        if not re.search(rf"\b{re.escape(parts[-1])}\b", text):
            problems.append(f"{words[0]}: {listing} declares no {parts[-1]}")
    folders = [argument for argument in words[1:] if not argument.startswith("-")]
    if parts[-1].endswith("_fuzzer"):
        problems += check_fuzzer(words, folders)
        folders = folders[1:]
    problems += [f"{words[0]}: no {argument} in the tree" for argument in folders
                 if not os.path.exists(os.path.join(settings.source_dir, argument))]
    return problems


def in_the_build(path):
    return path.startswith("build/") and ".." not in path.split("/")


def check_fuzzer(words, folders):
    """libFuzzer runs until stopped without -max_total_time, adds every new
    input to the first folder it is given and writes crashes where it runs."""
    flags = dict(word[1:].split("=", 1) for word in words[1:] if word.startswith("-") and "=" in word)
    problems = []
    if not flags.get("max_total_time", "").isdigit():
        problems.append(f"{words[0]}: no -max_total_time=SECONDS: it would never stop")
    if not in_the_build(flags.get("artifact_prefix", "")):
        problems.append(f"{words[0]}: no -artifact_prefix=build/...: a crash would be written into the tree")
    if not folders or not in_the_build(folders[0]):
        problems.append(f"{words[0]}: its first folder, where new inputs are written, is not in build/")
    return problems


def check_folders_made(words):
    return [f"{shlex.join(words)}: {path} is not a folder of the build" for path in words[2:]
            if not in_the_build(path)] if words[:2] == ["mkdir", "-p"] and len(words) > 2 else \
        [f"a command this test cannot check: {shlex.join(words)}"]


def check_command(settings, presets, stages, words):
    if words[0] in ("pytest-3", "pytest"):
        return check_pytest(settings, words)
    if words[0] == "build/release/tests/unit_tests":
        return check_unit_tests(settings, words)
    if words[0] in ("cmake", "ctest") and "--preset" in words:
        return check_presets(presets, words)
    if words[:2] == ["bash", "tests/run_all.sh"] and len(words) > 2:
        return check_stages(stages, words)
    if words[0].startswith("build/"):
        return check_built_program(settings, presets, words)
    if words[0] == "mkdir":
        return check_folders_made(words)
    return [f"a command this test cannot check: {shlex.join(words)}"]


def pytest_generate_tests(metafunc):
    if "command" in metafunc.fixturenames:
        with open(os.path.join(metafunc.config.tavik.source_dir, "CONTRIBUTING.md"), encoding="utf-8") as f:
            commands = commands_in(f.read())
        metafunc.parametrize("command", [pytest.param(words, id=shlex.join(words)) for words in commands]
                             or [pytest.param(None, id="no marked command found")])


def test_command_runs_as_written(settings, presets, stages, command):
    if command is None:
        pytest.fail("CONTRIBUTING.md has no block marked <!-- commands checked -->", pytrace=False)
    expect_no_problems(check_command(settings, presets, stages, command))
