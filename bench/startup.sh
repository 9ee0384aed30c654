#!/usr/bin/env bash
# Times a whole scripted run (banner, 1, 4, 17, 5, Enter) against starting
# /bin/true with the same input, with hyperfine.
#   bench/startup.sh [TAVIK]      (default: build/tavik)
set -euo pipefail
tavik=${1:-build/tavik}
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
input=$(mktemp)
trap 'rm -f "$input"' EXIT
printf '\n1\n4\n17\n5\n\n' > "$input"
hyperfine --warmup 20 --runs 500 "$tavik < $input" "/bin/true < $input"
