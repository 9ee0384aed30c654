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
# end, and what failed is shown once more before the closing line.
set -euo pipefail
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
    ctest --test-dir "$matrix" --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    about = next(v.split("=", 1)[1] for v in properties["ENVIRONMENT"] if v.startswith("TAVIK_STAGE_ABOUT="))
    needs = properties.get("FIXTURES_REQUIRED", [])
    uses = " (uses: " + " ".join(needs) + ")" if needs else ""
    print(test["name"].ljust(22), about + uses)'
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
started=$SECONDS
status=0
ctest --test-dir "$matrix" -j "$budget" --output-on-failure --output-junit "$PWD/build/logs/matrix.xml" \
    "${selection[@]}" 2>&1 | tee build/logs/matrix.log || status=$?

# The closing lines: what failed, again, and one line that names it.
failed=() skipped=()
while read -r _ _ name kind; do
    case $kind in
        "(Not Run)") skipped+=("$name") ;;
        *) failed+=("$name") ;;
    esac
done < <(sed -n '/The following tests FAILED:/,$p' build/logs/matrix.log | grep -E '^[[:space:]]+[0-9]+ - ')
passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' build/logs/matrix.log || true)
printf '\n%d s in all\n' $((SECONDS - started))
for name in "${failed[@]}"; do
    printf 'FAIL %s, what failed:\n' "$name"
    bash tests/matrix/stages.sh --failures "$name" | sed 's/^/  ! /'
done
summary="stages: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then summary+=": ${failed[*]}"; fi
if [ ${#skipped[@]} -gt 0 ]; then summary+="; skipped, as a stage they need failed: ${skipped[*]}"; fi
if [ "$status" -ne 0 ] && [ ${#failed[@]} -eq 0 ] && [ ${#skipped[@]} -eq 0 ]; then
    summary+="; the matrix did not finish (ctest's status $status)"
fi
echo "$summary"
[ "$status" -eq 0 ] && [ ${#failed[@]} -eq 0 ] && [ ${#skipped[@]} -eq 0 ]
