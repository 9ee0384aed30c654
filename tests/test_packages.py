"""Checks what cpack made: each package holds the executable, the README and
the licence; the Linux ones also the changelog and the manual page, both
compressed, and the .deb lintian's override for its static executable. The
Linux packages name their architecture (the .deb's field, the .tar.gz's
name) and give every file 0644, the executable and every folder 0755.

On the packages of --build (a Linux build, its architecture from its
settings) and, with --windows-build, of that Windows build too.
"""

import glob
import gzip
import io
import os
import subprocess
import tarfile
import zipfile

import pytest

from failures import expect_no_problems

LINUX = {"bin/tavik", "share/doc/tavik/README.md", "share/doc/tavik/copyright", "share/doc/tavik/changelog.gz",
         "share/man/man1/tavik.1.gz"}
DEB = LINUX | {"share/lintian/overrides/tavik"}
WINDOWS = {"bin/tavik.exe", "README.md", "LICENSE"}


def strip_top(names):
    return {name.split("/", 1)[1] for name in names if "/" in name and not name.endswith("/")}


def mode_problems(members):
    problems = []
    for member in members:
        wanted = 0o755 if member.isdir() or member.name.endswith("bin/tavik") else 0o644
        if member.mode != wanted:
            problems.append(f"{member.name} has mode {member.mode:04o}, not {wanted:04o}")
    return problems


def tar_contents(path):
    with tarfile.open(path) as archive:
        members = archive.getmembers()
    return strip_top(m.name for m in members), mode_problems(members)


def deb_contents(path):
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as archive:
        members = [m for m in archive.getmembers() if m.name == "./usr" or m.name.startswith("./usr/")]
    return {m.name[len("./usr/"):] for m in members if not m.isdir()}, mode_problems(members)


def zip_contents(path):
    return strip_top(zipfile.ZipFile(path).namelist()), []


def check(pattern, wanted, contents, field=None):
    found = glob.glob(pattern)
    if len(found) != 1:
        pytest.fail(f"{pattern}: expected one package, found {found}", pytrace=False)
    names, problems = contents(found[0])
    missing = wanted - names
    if missing:
        problems.append(f"missing {sorted(missing)}")
    if field:
        name, value = field
        got = subprocess.run(["dpkg-deb", "-f", found[0], name], capture_output=True, text=True,
                             check=True).stdout.strip()
        if got != value:
            problems.append(f"{name}: {got}, not {value}")
    expect_no_problems(problems)
    return found[0]


def address_problems(deb):
    """The .deb's Maintainer (the authors and the address) is the copyright
    file's Upstream-Contact and the changelog's signature."""
    maintainer = subprocess.run(["dpkg-deb", "-f", deb, "Maintainer"], capture_output=True, text=True,
                                check=True).stdout.strip()
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as archive:
        copyright_text = archive.extractfile("./usr/share/doc/tavik/copyright").read().decode()
        changelog = gzip.decompress(archive.extractfile("./usr/share/doc/tavik/changelog.gz").read()).decode()
    problems = []
    if f"Upstream-Contact: {maintainer}\n" not in copyright_text:
        problems.append(f"the copyright file's Upstream-Contact is not {maintainer}")
    if f" -- {maintainer}  " not in changelog:
        problems.append(f"the changelog is not signed by {maintainer}")
    return problems


def test_archive(settings):
    arch = settings.debian_architecture
    check(f"{settings.build_dir}/tavik-*-Linux-{arch}.tar.gz", LINUX, tar_contents)


def test_deb(settings):
    arch = settings.debian_architecture
    check(f"{settings.build_dir}/tavik_*_{arch}.deb", DEB, deb_contents, ("Architecture", arch))


def test_deb_has_one_contact_address(settings):
    deb = check(f"{settings.build_dir}/tavik_*_{settings.debian_architecture}.deb", DEB, deb_contents)
    expect_no_problems(address_problems(deb))


def linked_sources(compiler):
    """The source packages, with their versions, of the C and C++ libraries
    that the compiler links into a static executable, as dpkg knows them."""
    sources = set()
    for library in ("libc.a", "libstdc++.a"):
        path = subprocess.run([compiler, f"-print-file-name={library}"], capture_output=True, text=True,
                              check=True).stdout.strip()
        owner = subprocess.run(["dpkg-query", "-S", os.path.realpath(path)], capture_output=True, text=True,
                               check=True).stdout.split(":")[0].split(",")[0]
        sources.add(subprocess.run(["dpkg-query", "-W", "-f=${source:Package} (= ${source:Version})", owner],
                                   capture_output=True, text=True, check=True).stdout)
    return sources


def test_deb_names_the_libraries_linked_into_it(settings):
    """A static executable carries glibc's and GCC's code: the .deb's
    Built-Using names their source packages at the versions linked (on a
    native build glibc and gcc-12, on a cross build the cross toolchain's);
    a dynamic one names nothing."""
    deb = check(f"{settings.build_dir}/tavik_*_{settings.debian_architecture}.deb", DEB, deb_contents)
    field = subprocess.run(["dpkg-deb", "-f", deb, "Built-Using"], capture_output=True, text=True,
                           check=True).stdout.strip()
    named = set(field.split(", ")) if field else set()
    wanted = linked_sources(settings.cxx_compiler) if settings.static else set()
    problems = [f"Built-Using does not name {source}" for source in sorted(wanted - named)]
    if not settings.static and named:
        problems.append(f"a dynamic executable's .deb names what is linked into it: {field}")
    if settings.static and not named:
        problems.append("a static executable's .deb has no Built-Using")
    expect_no_problems(problems)


def test_windows_zip(request):
    windows = request.config.getoption("--windows-build")
    if not windows:
        pytest.skip("no --windows-build given")
    check(f"{windows}/tavik-*-windows-x86_64.zip", WINDOWS, zip_contents)
