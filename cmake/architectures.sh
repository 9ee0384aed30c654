# Reads cmake/architectures.txt for the shell scripts (source it):
#   emulated_architectures COLUMN   that column (debian, triplet, ...) of each
#                                   row with an emulator, one a line, in order
emulated_architectures() {
    awk -v wanted="$1" '
        /^# debian/ { for (i = 2; i <= NF; i++) column[$i] = i - 1 }
        /^[a-z0-9]/ && $column["emulator"] != "-" { print $column[wanted] }
    ' "$(dirname "${BASH_SOURCE[0]}")/architectures.txt"
}
