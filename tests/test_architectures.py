"""Holds what cannot read the table of architectures (cmake/architectures.txt)
to it: the cross presets of CMakePresets.json, which CMake reads before
anything is configured, and the README's table. Adding or dropping an
architecture is a row of the table, and this test names what else is stale.
The build, the packages, the matrix and the dependency script read the table
themselves."""

import re

from architectures import architectures, markdown_table
from failures import expect_no_problems

README_TABLE = re.compile(r"<!-- architectures -->\n((?:\|.*\n)+)")


def emulated():
    return [row for row in architectures() if row["emulator"] != "-"]


def test_every_emulated_architecture_has_its_presets(presets):
    problems = []
    for row in emulated():
        name = f"cross-{row['debian']}"
        for kind, found in presets.items():
            if name not in found:
                problems.append(f"{row['debian']}: no {kind[:-1]} {name}")
        variables = presets["configurePresets"].get(name, {}).get("cacheVariables", {})
        wanted = {"CMAKE_SYSTEM_PROCESSOR": row["processor"], "CMAKE_CXX_COMPILER": f"{row['triplet']}-g++"}
        problems += [f"{name}: {key} is {variables.get(key)!r}, the table says {value!r}"
                     for key, value in wanted.items() if name in presets["configurePresets"]
                     and variables.get(key) != value]
    expect_no_problems(problems)


def test_no_cross_preset_without_its_architecture(presets):
    names = {row["debian"] for row in emulated()}
    # A variant of an architecture's build (cross-arm64-toolchain) is named after it.
    stale = [name for kind in presets.values() for name in kind
             if name.startswith("cross-") and name[6:].split("-")[0] not in names]
    expect_no_problems([f"a preset for an architecture the table lacks: {name}" for name in sorted(set(stale))])


def test_the_readme_table_is_the_table(settings):
    with open(settings.readme, encoding="utf-8") as f:
        tables = README_TABLE.findall(f.read())
    expected = markdown_table()
    expect_no_problems([] if tables == [expected] else [
        f"the README has {len(tables)} table(s) of architectures marked <!-- architectures -->; "
        f"it should be, once:\n{expected}"])
