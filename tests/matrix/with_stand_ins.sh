#!/usr/bin/env bash
# Runs a command as a machine without some tools (or with other versions of
# them) would: in a mount namespace of its own, each tool found on PATH is
# covered by the stand-in of the same name, so nothing outside changes.
#   with_stand_ins.sh STAND_INS COMMAND...   each file NAME in the folder STAND_INS covers the tool NAME
#   with_stand_ins.sh --as STAND_INS FILE TOOL...   puts the stand-in FILE there as each TOOL
#   with_stand_ins.sh --missing STAND_INS TOOL...   puts stand-ins there that say TOOL is not installed
# The stand-ins themselves are the scripts in tests/matrix/stand-ins.
# Needs root (unshare, mount) to run a command.
set -euo pipefail
shopt -s inherit_errexit

# Copies one stand-in into the folder under each tool's name.
place() { # place STAND_INS FILE TOOL...
    local stand_ins=$1 file=$2 tool
    shift 2
    mkdir -p "$stand_ins"
    for tool in "$@"; do
        cp "$file" "$stand_ins/$tool"
        chmod 0755 "$stand_ins/$tool"
    done
}

here=$(dirname "$0")
case ${1:-} in
    --as) shift; place "$@"; exit 0 ;;
    --missing) place "$2" "$here/stand-ins/not-installed" "${@:3}"; exit 0 ;;
esac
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
