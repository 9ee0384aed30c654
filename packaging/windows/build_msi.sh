#!/usr/bin/env bash
# Builds the Windows installer from a Windows build with wixl and msibuild
# (Debian's packages wixl and msitools):
#   packaging/windows/build_msi.sh TAVIK_EXE OUTPUT_MSI VERSION CONTACT STRIP AUTHORS
# wixl has no <Environment>, so the Environment table that puts the program's
# folder on PATH, and the two actions that write and remove it, are added to
# the built MSI from environment.sql. The folder goes in front of PATH: Wine's
# msiexec, on uninstalling, takes a value appended at the end out but leaves
# its separator behind, and one put in front it takes out whole.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
exe=$1 output=$2 version=$3 contact=$4 strip=$5 authors=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/tavik-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/tavik.exe"
"$strip" "$work/tavik.exe"
cp "$here/../../README.md" "$here/../../LICENSE" "$work/"
rm -f "$output"
(cd "$work" && wixl -a x64 -D Version="$version" -D Manufacturer="$authors" -D Contact="$contact" \
    -o "$output" "$here/tavik.wxs")
queries=()
while IFS= read -r query; do
    if [ -n "$query" ]; then queries+=(-q "$query"); fi
done < "$here/environment.sql"
msibuild "$output" "${queries[@]}"
