#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and
# this machine lacks; does nothing when all is present.
#   tests/install_dependencies.sh          installs what is missing
#   tests/install_dependencies.sh --list   names what is missing, one a line, and installs nothing
set -euo pipefail
shopt -s inherit_errexit

missing=()
need() { # need COMMAND-OR-FILE PACKAGE
    if ! command -v "$1" >/dev/null 2>&1 && [ ! -e "$1" ]; then missing+=("$2"); fi
}
need_package() { # need_package PACKAGE: a package with no command or fixed path of its own
    local status
    # dpkg-query fails for a package it has never heard of: missing too.
    status=$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) || status=
    if [ "$status" != "install ok installed" ]; then missing+=("$1"); fi
}
need cmake cmake
need ninja ninja-build
need g++ g++
need python3 python3
need iconv libc-bin
need /usr/bin/time time
need strace strace
need groff groff-base
need dpkg-deb dpkg
need clang++ clang
need_package libclang-rt-14-dev
need run-clang-tidy clang-tidy
need clang-format-14 clang-format-14
need gcovr gcovr
need /usr/include/gtest/gtest.h libgtest-dev
need /usr/include/gmock/gmock.h libgmock-dev
need /usr/include/benchmark/benchmark.h libbenchmark-dev
need /usr/src/googletest/CMakeLists.txt googletest
need_package libc++-14-dev
need_package libc++abi-14-dev
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64
need wine wine
need tmux tmux
need lintian lintian
need checksec checksec
need rpmbuild rpm
need rpmlint rpmlint
need eu-strip elfutils
need wixl wixl
need msibuild msitools
need /usr/lib/wine/wine64 wine64
need dpkg-architecture dpkg-dev
need mandoc mandoc
need qemu-aarch64-static qemu-user-static
# The cross compiler of every emulated architecture of the table.
# shellcheck source=../cmake/architectures.sh
source "$(dirname "$0")/../cmake/architectures.sh"
triplets=$(emulated_architectures triplet)
for triplet in $triplets; do
    need "$triplet-g++" "g++-$triplet"
done
need /usr/include/fast_float/fast_float.h libfast-float-dev
need makepkg makepkg
need pacman pacman-package-manager
need bsdtar libarchive-tools
need fakeroot fakeroot
need setpriv util-linux
need pytest-3 python3-pytest
need /usr/lib/python3/dist-packages/xdist/__init__.py python3-pytest-xdist

if [ "${1:-}" = "--list" ]; then
    if [ ${#missing[@]} -gt 0 ]; then printf '%s\n' "${missing[@]}"; fi
    exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "installing: ${missing[*]}"
sudo=()
user=$(id -u)
if [ "$user" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# Another apt (an unattended upgrade at boot, say) may hold the package lock:
# wait for it, up to TAVIK_APT_LOCK_WAIT seconds (ten minutes), then go on.
# Any other failure of apt-get is final.
lock_wait=${TAVIK_APT_LOCK_WAIT:-600}
apt_get() {
    local deadline=$((SECONDS + lock_wait)) log status
    log=$(mktemp)
    while :; do
        status=0
        "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=10 "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
        if [ "$status" -eq 0 ] || ! grep -q "Could not get lock" "$log" || [ "$SECONDS" -ge "$deadline" ]; then
            rm -f "$log"
            return "$status"
        fi
        echo "another apt holds the package lock: waiting ($((deadline - SECONDS)) s left)"
        sleep 5
    done
}
apt_get update
apt_get install -y --no-install-recommends "${missing[@]}"
