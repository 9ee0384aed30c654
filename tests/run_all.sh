#!/usr/bin/env bash
# Builds tavik in every tested configuration and runs every test: installs
# missing Debian packages, then runs the test matrix (tests/matrix: one CTest
# test a stage) within the job budget; warnings are errors.
#
#   tests/run_all.sh [STAGE...]   the stages named, with those they need (no name: all of them)
#   tests/run_all.sh --list       the stages, at once: nothing is installed or built
#
# TAVIK_JOBS (default: the processors this process may use, as nproc counts
# them) bounds everything the matrix runs at once: ctest -j TAVIK_JOBS, each
# stage counted as the processors it asks for. Each stage logs to
# build/logs/NAME.log; a failed one shows what failed first, then its log's
# end, and what failed is shown once more before the closing line, which
# tests/matrix/report.py reads from ctest's JUnit report.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."

budget=${TAVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}
matrix=build/matrix
configure_matrix() {
    cmake -S tests/matrix -B "$matrix" -DTAVIK_JOBS="$budget" > /dev/null
}

# The stages named, with their ctest selection: one anchored pattern.
selection=()
if [ "${1:-}" = "--list" ]; then
    configure_matrix
    ctest --test-dir "$matrix" --show-only=json-v1 | python3 tests/matrix/report.py list
    exit 0
fi
if [ $# -gt 0 ]; then
    configure_matrix
    stages=$(ctest --test-dir "$matrix" -N)
    for name in "$@"; do
        grep -qE "Test +#[0-9]+: $name\$" <<<"$stages" ||
            { echo "no stage named '$name' (tests/run_all.sh --list names them)" >&2; exit 2; }
    done
    selection=(-R "^($(IFS='|'; echo "$*"))\$")
fi

bash tests/install_dependencies.sh
configure_matrix
mkdir -p build/logs
rm -f build/logs/matrix.xml build/logs/*.failures
started=$SECONDS
status=0
ctest --test-dir "$matrix" -j "$budget" --output-on-failure --output-junit "$PWD/build/logs/matrix.xml" \
    "${selection[@]}" 2>&1 | tee build/logs/matrix.log || status=$?

# The closing lines, from the run's JUnit report: what failed, again, and
# one line that names it.
printf '\n%d s in all\n' $((SECONDS - started))
summary=0
python3 tests/matrix/report.py summary build/logs/matrix.xml build/logs || summary=$?
if [ "$status" -ne 0 ] && [ "$summary" -eq 0 ]; then
    echo "the matrix did not finish (ctest's status $status)"
fi
[ "$status" -eq 0 ] && [ "$summary" -eq 0 ]
