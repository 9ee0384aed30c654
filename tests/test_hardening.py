"""Checks that each executable is built hardened, as far as its toolchain
can: a Linux one with checksec (NX, and PIE with full RELRO where the C
library has a start file for a static PIE), readelf (relative relocations
packed exactly where the build's linker packs those of a probe linked here),
its compile commands for the flags
checksec cannot see into a static binary (stack protector, _FORTIFY_SOURCE,
control-flow protection on x86-64); a Windows one with objdump -p (ASLR with
high-entropy addresses, DEP).

On the executable of --build (a Linux build, its architecture from its
settings) and, with --windows-build, on that Windows build's too.
"""

import json
import os
import subprocess

import pytest

from architectures import static_pie
from failures import expect_no_problems


SOURCES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src") + os.sep


def compile_flags(build):
    """The flags of every compile command of the program's own sources."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    return {entry["file"]: entry["command"].split() for entry in commands
            if os.path.abspath(entry["file"]).startswith(SOURCES)}


def dynamic_tags(executable):
    done = subprocess.run(["readelf", "-dW", executable], capture_output=True, text=True, check=True)
    return {line.split()[1].strip("()") for line in done.stdout.splitlines() if line.strip().startswith("0x")}


PROBE = "static int target;\nint* volatile pointer = &target;\nint main() { return *pointer; }\n"


def linker_packs(compiler, pie, scratch):
    """Whether the build's compiler and linker pack relative relocations
    (DT_RELR) when asked: a probe that has one, linked so here."""
    source = os.path.join(scratch, "probe.cpp")
    probe = os.path.join(scratch, "probe")
    with open(source, "w") as f:
        f.write(PROBE)
    done = subprocess.run([compiler, *(["-static-pie"] if pie else []), "-Wl,-z,pack-relative-relocs", source,
                           "-o", probe], capture_output=True, text=True)
    return done.returncode == 0 and "RELR" in dynamic_tags(probe)


def check_linux(build, arch, hardening, scratch):
    problems = []
    executable = os.path.join(build, "tavik")
    done = subprocess.run(["checksec", "--output=json", f"--file={executable}"], capture_output=True, text=True,
                          check=True)
    found = json.loads(done.stdout)[executable]
    # A static executable that is not a PIE has no dynamic section for the
    # BIND_NOW flag that checksec looks for: its RELRO shows as partial,
    # although no symbol is bound late (there is no loader to bind it).
    pie = arch in static_pie()
    wanted = {"relro": "full" if pie else "partial", "nx": "yes", "pie": "yes" if pie else "no"}
    for key, value in wanted.items():
        if found.get(key) != value:
            problems.append(f"checksec {key}: {found.get(key)}, not {value}")
    if not hardening.noexecstack:
        problems.append("the link does not ask for a non-executable stack (-z noexecstack)")
    # Packed where the linker packs: then the static PIE's relative
    # relocations are DT_RELR; where it does not, none is.
    relr = "RELR" in dynamic_tags(executable)
    packs = linker_packs(hardening.cxx_compiler, pie, scratch)
    if pie and relr != packs:
        problems.append(f"the linker {'packs' if packs else 'does not pack'} a probe's relative relocations, "
                        f"and the executable has {'a' if relr else 'no'} DT_RELR")
    needed = ["-fstack-protector-strong", "-D_FORTIFY_SOURCE=3"] + (["-fcf-protection"] if arch == "amd64" else [])
    for source, flags in compile_flags(build).items():
        missing = [flag for flag in needed if flag not in flags]
        if missing:
            problems.append(f"{os.path.basename(source)} compiled without {' '.join(missing)}")
    return problems


def check_windows(build):
    executable = os.path.join(build, "tavik.exe")
    done = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", executable], capture_output=True, text=True,
                          check=True)
    problems = [f"no {flag}" for flag in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT") if flag not in done.stdout]
    return problems


def test_linux(settings, tmp_path):
    expect_no_problems(check_linux(settings.build_dir, settings.debian_architecture, settings, str(tmp_path)))


def test_windows(request):
    windows = request.config.getoption("--windows-build")
    if not windows:
        pytest.skip("no --windows-build given")
    expect_no_problems(check_windows(windows))


def notes(path):
    return subprocess.run(["readelf", "-n", path], capture_output=True, text=True, check=True).stdout


CET_OFF = "Control-flow protection (CET) is compiled in but not switched on"


def test_cet_as_the_readme_says(settings):
    """x86-64: every object of the program's own sources carries the IBT and
    SHSTK property; the executable carries it exactly when the README says it
    is switched on (today the C library's start files and libc.a have none,
    so the linker drops it). Whichever way a toolchain goes, the README must
    say what the executable has."""
    if settings.debian_architecture != "amd64":
        pytest.skip("control-flow protection is an x86-64 feature")
    with open(os.path.join(settings.build_dir, "compile_commands.json")) as f:
        commands = json.load(f)
    objects = []
    for entry in commands:
        if os.path.abspath(entry["file"]).startswith(SOURCES):
            words = entry["command"].split()
            objects.append(os.path.join(entry["directory"], words[words.index("-o") + 1]))
    problems = [f"{os.path.basename(o)}: no IBT and SHSTK property" for o in objects
                if "x86 feature: IBT, SHSTK" not in notes(o)]
    if not objects:
        problems.append("no object of the program's sources in the compile database")
    with open(settings.readme, encoding="utf-8") as f:
        says_off = CET_OFF in " ".join(f.read().split())
    has_it = "x86 feature: IBT, SHSTK" in notes(settings.binary)
    if has_it and says_off:
        problems.append("the executable carries the CET property, and the README says it is not switched on")
    if not has_it and not says_off:
        problems.append(f"the executable has no CET property, and the README no longer says {CET_OFF!r}")
    expect_no_problems(problems)
