#!/usr/bin/env bash
# Builds the executables and packages once more from a copy of the sources in
# another directory, unpacked from `git archive` as a release tarball is
# (files 0664, folders 0775), and checks that they are byte for byte the ones
# in the given build directories, which a clone made. SOURCE_DATE_EPOCH must
# be set, as for those builds, and the umask the same (cpack gives the
# members of a .deb's ar archive the modes of its own temporary files).
#   tests/check_reproducible.sh LINUX_BUILD_DIR WINDOWS_BUILD_DIR
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
linux=$1 windows=$2
: "${SOURCE_DATE_EPOCH:?the package times come from SOURCE_DATE_EPOCH}"

other=$(mktemp -d "${TMPDIR:-/tmp}/tavik-reproduce.XXXXXX")
trap 'rm -rf "$other"' EXIT
mkdir "$other/source"
# The tracked files as they are in the working tree (a stash commit holds
# changes not yet committed; with none, HEAD), with git archive's modes.
tree=$(git stash create)
(umask 002 && git archive --format=tar "${tree:-HEAD}" | tar -x --same-permissions -f - -C "$other/source")
mode=$(stat -c %a "$other/source/README.md")
if [ "$mode" != 664 ]; then
    echo "the unpacked sources are not group-writable as a release tarball's are"; exit 1
fi

# The presets "reproduce" and "reproduce-windows", built in scratch folders.
build() { # build PRESET DIR
    (cd "$other/source" && cmake --preset "$1" -B "$2" >/dev/null)
    cmake --build "$2" -j "${TAVIK_JOBS:-$(nproc)}" >/dev/null
    (cd "$2" && cpack >/dev/null)
}
build reproduce "$other/linux"
build reproduce-windows "$other/windows"

passed=0 failed=0
compare() {
    local first=$1 second=$2
    if cmp -s "$first" "$second"; then
        echo "ok   $(basename "$first")"
        passed=$((passed + 1))
    else
        echo "FAIL $(basename "$first"): $first and $second differ"
        failed=$((failed + 1))
    fi
}
for file in tavik tavik_*.deb tavik-*-Linux-*.tar.gz tavik-*.rpm; do
    compare "$(echo "$linux"/$file)" "$(echo "$other/linux"/$file)"
done
for file in tavik.exe tavik-*-windows-x86_64.zip; do
    compare "$(echo "$windows"/$file)" "$(echo "$other/windows"/$file)"
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
