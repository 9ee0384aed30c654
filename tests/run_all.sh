#!/usr/bin/env bash
# Builds tavik in every tested configuration and runs every test; warnings are
# errors. Exits non-zero when any build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
jobs=$(nproc 2>/dev/null || echo 2)

stage() { printf '\n=== %s ===\n' "$*"; }

build_and_test() {
    local dir=$1; shift
    cmake -S . -B "$dir" "${generator[@]}" -DTAVIK_WARNINGS_AS_ERRORS=ON "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage "release build: unit, transcript and terminal tests"
build_and_test build/release -DCMAKE_BUILD_TYPE=Release
