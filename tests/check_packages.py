#!/usr/bin/env python3
"""Checks what cpack made: each package holds the executable, the README and
the licence; the Linux ones also the changelog and the manual page, both
compressed, and the .deb lintian's override for its static executable.

  check_packages.py LINUX_BUILD_DIR [WINDOWS_BUILD_DIR]
"""

import glob
import io
import subprocess
import sys
import tarfile
import zipfile

from report import report

LINUX = {"bin/tavik", "share/doc/tavik/README.md", "share/doc/tavik/copyright", "share/doc/tavik/changelog.gz",
         "share/man/man1/tavik.1.gz"}
DEB = LINUX | {"share/lintian/overrides/tavik"}
WINDOWS = {"bin/tavik.exe", "README.md", "LICENSE"}


def strip_top(names):
    return {name.split("/", 1)[1] for name in names if "/" in name and not name.endswith("/")}


def check(pattern, wanted, list_names):
    found = glob.glob(pattern)
    if len(found) != 1:
        return pattern, [f"expected one package, found {found}"]
    missing = wanted - list_names(found[0])
    return found[0], [f"missing {sorted(missing)}"] if missing else []


def deb_names(path):
    listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as archive:
        return {name[len("./usr/"):] for name in archive.getnames() if name.startswith("./usr/")}


def main():
    linux = sys.argv[1]
    results = [
        check(f"{linux}/tavik-*-Linux.tar.gz", LINUX, lambda p: strip_top(tarfile.open(p).getnames())),
        check(f"{linux}/tavik_*.deb", DEB, deb_names),
    ]
    if len(sys.argv) > 2:
        results.append(check(f"{sys.argv[2]}/tavik-*-windows-x86_64.zip", WINDOWS,
                             lambda p: strip_top(zipfile.ZipFile(p).namelist())))
    return report(results)


if __name__ == "__main__":
    sys.exit(main())
