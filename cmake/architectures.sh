# shellcheck shell=bash
# Reads cmake/architectures.txt for the shell scripts (source it):
#   emulated_architectures COLUMN   that column (debian, triplet, ...) of each
#                                   row with an emulator, one a line, in order
emulated_architectures() {
    local line columns=() cells index=-1 emulator=-1 i
    while read -r line; do
        case $line in
            "# debian"*) read -ra columns <<<"${line#\# }" ;;
            [a-z0-9]*)
                for i in "${!columns[@]}"; do
                    [ "${columns[$i]}" = "$1" ] && index=$i
                    [ "${columns[$i]}" = emulator ] && emulator=$i
                done
                read -ra cells <<<"$line"
                [ "$index" -ge 0 ] || { echo "cmake/architectures.txt has no column $1" >&2; return 1; }
                [ "${cells[$emulator]}" = "-" ] || echo "${cells[$index]}" ;;
        esac
    done < "$(dirname "${BASH_SOURCE[0]}")/architectures.txt"
}
