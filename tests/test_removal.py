#!/usr/bin/env python3
"""The README's from-source install and removal, as its table gives them,
on this build: installed into a scratch prefix that holds files of others,
then cpack run in the build folder (as the Installing section does) and a
second install elsewhere; the removal must leave nothing of tavik in the
prefix and touch nothing else, the other files and the other install alike.
"""

import os
import re
import shlex
import subprocess

from failures import Failure, expect_no_problems

FROM_SOURCE = re.compile(r"^\| from source \| `([^`]*)` \| `([^`]*)` \|$", re.M)
# Files of others in the prefix's shared folders, which a removal must keep.
OTHERS = ["bin/other", "share/man/man1/other.1", "share/doc/other/README"]


def readme_commands(readme, build):
    """The table's install and removal commands, as shell commands without
    sudo, for this build folder in place of `build`."""
    with open(readme, encoding="utf-8") as f:
        found = FROM_SOURCE.search(f.read())
    if not found:
        raise Failure("the README's table has no 'from source' row with an install and a removal")
    return [re.sub(r"(?<![\w/.-])build(?=/|\s|$)", shlex.quote(build), command.replace("sudo ", ""))
            for command in found.groups()]


def tree(top):
    """Every file and folder under top, as paths relative to it."""
    return sorted(os.path.relpath(os.path.join(folder, name), top)
                  for folder, folders, files in os.walk(top) for name in folders + files)


def run(command, **options):
    done = subprocess.run(command, shell=isinstance(command, str), capture_output=True, text=True, **options)
    if done.returncode != 0:
        raise Failure(f"{command} failed ({done.returncode}):\n{done.stdout}{done.stderr}")


def test_the_removal_leaves_nothing_of_tavik_and_touches_nothing_else(settings, tmp_path):
    install, removal = readme_commands(settings.readme, settings.build_dir)
    prefix, elsewhere = str(tmp_path / "prefix"), str(tmp_path / "elsewhere")
    for other in OTHERS:
        os.makedirs(os.path.dirname(os.path.join(prefix, other)), exist_ok=True)
        with open(os.path.join(prefix, other), "w") as f:
            f.write("not tavik's\n")
    before = tree(prefix)
    run(f"{install} --prefix {shlex.quote(prefix)}")
    problems = [] if "bin/tavik" in tree(prefix) else ["the install put no bin/tavik in the prefix"]
    run(["cpack", "-G", "TGZ", "-B", str(tmp_path / "packages")], cwd=settings.build_dir)
    run(f"{install} --prefix {shlex.quote(elsewhere)}")
    second = tree(elsewhere)
    # The removal's DIR for an install with --prefix DIR, before -P.
    run(removal.replace(" -P ", f" -DPREFIX={shlex.quote(prefix)} -P ", 1))
    left = [path for path in tree(prefix) if path not in before]
    gone = [path for path in before if not os.path.exists(os.path.join(prefix, path))]
    problems += [f"left in the prefix: {path}" for path in left if "tavik" in path]
    problems += [f"removed, and not tavik's: {path}" for path in gone]
    if tree(elsewhere) != second:
        problems.append("the removal touched the other install")
    expect_no_problems(problems)
