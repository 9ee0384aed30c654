#!/usr/bin/env bash
# Runs a command as a machine without some tools (or with other versions of
# them) would: in a mount namespace of its own, each tool found on PATH is
# covered by the stand-in of the same name, so nothing outside changes.
#   with_stand_ins.sh STAND_INS COMMAND...   each file NAME in the folder STAND_INS covers the tool NAME
#   with_stand_ins.sh --missing STAND_INS TOOL...   writes stand-ins that say TOOL is not installed
# Needs root (unshare, mount).
set -euo pipefail

if [ "${1:-}" = "--missing" ]; then
    stand_ins=$2
    shift 2
    mkdir -p "$stand_ins"
    for tool in "$@"; do
        printf '#!/bin/sh\necho "%s: not installed" >&2\nexit 127\n' "$tool" > "$stand_ins/$tool"
        chmod 0755 "$stand_ins/$tool"
    done
    exit 0
fi
if [ "${TAVIK_STAND_INS_MOUNTED:-}" != 1 ]; then
    exec unshare --mount --propagation private env TAVIK_STAND_INS_MOUNTED=1 bash "$0" "$@"
fi
unset TAVIK_STAND_INS_MOUNTED
stand_ins=$1
shift
for stand_in in "$stand_ins"/*; do
    name=$(basename "$stand_in")
    tool=$(command -v "$name") || continue
    tool=$(readlink -f "$tool")
    mount --bind "$stand_in" "$tool"
    cmp -s "$stand_in" "$tool" || { echo "with_stand_ins.sh: $name is still the machine's own" >&2; exit 1; }
done
exec "$@"
