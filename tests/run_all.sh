#!/usr/bin/env bash
# Builds tavik in every tested configuration and runs every test, in named
# stages; warnings are errors. Installs missing Debian packages first.
#
#   tests/run_all.sh [STAGE...]   the stages named (with no name: all of them)
#   tests/run_all.sh --list       the stages, at once: nothing is installed or built
#
# Each configuration is a preset of CMakePresets.json with the stage's name
# (`cmake --preset NAME && cmake --build --preset NAME`), so a stage that
# fails is rebuilt by hand with that one name. Every stage writes its output
# to build/logs/NAME.log; a failed stage's log is printed when it ends.
#
# TAVIK_JOBS (default: the processors this process may use, as nproc counts
# them) bounds everything the script runs at once. A stage asks for a share
# of it (its weight), runs its builds and tests with that many jobs, and
# stages side by side never take more than the whole; on a machine with few
# processors the stages simply run one after another.
set -euo pipefail
cd "$(dirname "$0")/.."

# name | stages it needs | weight | what it checks. Listed in the order they
# start: the ones that fail in seconds first, the slowest of the long ones
# early, so that the others fill the processors around them.
STAGES=(
    "tidy||4|clang-tidy over the sources, tests and fuzzers, and over the Windows platform layer (every check's warning an error)"
    "fuzz-gcc||1|a GCC configure that asks for the fuzzers must stop and name Clang"
    "release||4|the release build: unit, transcript, every-prefix, decimal, terminal, robustness, README and manual tests, the TAVIK_STATIC defaults"
    "cross-riscv64||3|riscv64 under qemu: unit, transcript, every-prefix and decimal tests; packages, lintian, rpmlint, hardening"
    "cross-arm64||3|arm64 under qemu: the same"
    "cross-s390x||3|big-endian s390x under qemu: the same"
    "cross-ppc64el||3|ppc64el under qemu: the same"
    "cross-armhf||3|armhf under qemu: the same"
    "cross-i386||3|i386 under qemu: the same"
    "sanitize||4|AddressSanitizer and UndefinedBehaviorSanitizer (Clang): every test again"
    "libcxx||4|Clang with libc++, the standard library of macOS and the BSDs: every test again"
    "fuzz||4|both fuzzers, alone and with the sanitizers: each seed corpus, then TAVIK_FUZZ_SECONDS (60) of fuzzing each"
    "windows||3|Windows (mingw-w64) under Wine: unit tests, transcripts, typed into Wine's console"
    "windows-utf8||3|Windows with UTF-8 texts: the same tests"
    "bare|release|2|the README's first command with GoogleTest and Python hidden: says what it left out, builds, divides"
    "cp949|release|2|CP949 texts: the transcript table, byte for byte what iconv makes of the release build's output"
    "cross-arm64-toolchain|cross-arm64|2|arm64 through cmake/debian-cross.cmake: the same executable and .deb as with Debian's flags"
    "msi|windows|1|the Windows installer (wixl) installed silently under Wine: Program Files, PATH, Start menu, Add/Remove Programs, a division through cmd from PATH; uninstalled, all of it gone"
    "cpu-levels|release|1|the power loop's dispatch under qemu-x86_64 on processors without AVX2 (Nehalem: SSE4.1) and without SSE4.1 (core2duo)"
    "packages|release windows|4|the packages' contents, architectures and modes, lintian, the RPM linted, installed, verified and erased, the executables' hardening, and a build from git archive that gives the same bytes"
)

stage_names=()
declare -A needs weight about
for entry in "${STAGES[@]}"; do
    IFS='|' read -r name need share text <<<"$entry"
    stage_names+=("$name")
    needs[$name]=$need weight[$name]=$share about[$name]=$text
done

if [ "${1:-}" = "--list" ]; then
    for name in "${stage_names[@]}"; do
        printf '%-22s %s%s\n' "$name" "${about[$name]}" "${needs[$name]:+ (uses: ${needs[$name]})}"
    done
    exit 0
fi

selected=()
if [ $# -eq 0 ]; then
    selected=("${stage_names[@]}")
else
    for name in "$@"; do
        [ -n "${weight[$name]:-}" ] || { echo "no stage named '$name' (tests/run_all.sh --list names them)" >&2; exit 2; }
    done
    # In the listed order, with the stages they need.
    declare -A wanted
    add_wanted() { local n; wanted[$1]=1; for n in ${needs[$1]}; do add_wanted "$n"; done; }
    for name in "$@"; do add_wanted "$name"; done
    for name in "${stage_names[@]}"; do
        if [ -n "${wanted[$name]:-}" ]; then selected+=("$name"); fi
    done
fi

bash tests/install_dependencies.sh

# Every build here stamps its packages with the commit's time, so that two
# builds of one commit give the same bytes.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=Ninja; fi
budget=${TAVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}
: "${TAVIK_FUZZ_SECONDS:=60}"
export TAVIK_FUZZ_SECONDS

# --- The stages: each runs in a shell of its own with TAVIK_JOBS its share ---

# Configures, builds and runs the tests of a preset, with this stage's jobs.
build_and_test() {
    cmake --preset "$1"
    cmake --build --preset "$1" -j "$TAVIK_JOBS"
    ctest --preset "$1" -j "$TAVIK_JOBS"
}

stage_tidy() {
    # Only the compile commands are needed: three configurations of its own.
    local preset
    for preset in release fuzz windows-utf8; do
        cmake --preset "$preset" -B "build/tidy/$preset" > /dev/null
    done
    run-clang-tidy -quiet -j "$TAVIK_JOBS" -p build/tidy/release
    run-clang-tidy -quiet -j "$TAVIK_JOBS" -p build/tidy/fuzz fuzz/
    # The Windows platform layer and the console test's launcher, parsed for
    # the mingw-w64 target with that compiler's C++ headers.
    local windows_tidy=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++) dir
    while read -r dir; do
        case $dir in */include/c++*) windows_tidy+=("-extra-arg=-isystem$dir") ;; esac
    done < <(x86_64-w64-mingw32-g++-posix -x c++ -E -v /dev/null 2>&1 | sed -n '/<...> search starts here/,/End of search/p')
    run-clang-tidy -quiet -j "$TAVIK_JOBS" -p build/tidy/windows-utf8 "${windows_tidy[@]}" \
        src/console/platform_windows.cpp tests/console_keys_launcher.cpp
    echo "ok: clang-tidy found nothing"
}

stage_fuzz-gcc() {
    if cmake --preset fuzz-gcc > build/fuzz-gcc.log 2>&1 || ! grep -q "needs Clang" build/fuzz-gcc.log; then
        cat build/fuzz-gcc.log; echo "a GCC configure with TAVIK_BUILD_FUZZER=ON did not stop naming Clang"; return 1
    fi
    echo "ok: with GCC, configure stops: $(grep -m1 -o 'TAVIK_BUILD_FUZZER needs Clang.*' build/fuzz-gcc.log)"
}

stage_release() { build_and_test release; }
stage_sanitize() { build_and_test sanitize; }
stage_libcxx() { build_and_test libcxx; }
stage_cp949() { build_and_test cp949; }
stage_windows() { build_and_test windows; }
stage_windows-utf8() { build_and_test windows-utf8; }

stage_bare() {
    local bare=build/bare keys='\n1\n4\n17\n5\n\n'
    mkdir -p "$bare"
    cmake --preset bare | tee "$bare/configure.log"
    grep -q "^-- Left out the end-to-end tests" "$bare/configure.log" || { echo "configure did not say what it left out"; return 1; }
    cmake --build --preset bare -j "$TAVIK_JOBS"
    # shellcheck disable=SC2059  # the keys are a printf format on purpose
    printf "$keys" | "$bare/tavik" > "$bare/run.out"
    # shellcheck disable=SC2059
    printf "$keys" | build/release/tavik | cmp - "$bare/run.out"
    echo "ok: the calculator built and ran a scripted division, exit status 0"
}

stage_fuzz() {
    local preset fuzzer
    for preset in fuzz-plain fuzz; do
        cmake --preset "$preset"
        cmake --build --preset "$preset" -j "$TAVIK_JOBS"
        for fuzzer in whole_run number_reader; do
            "build/$preset/fuzz/${fuzzer}_fuzzer" -runs=0 "fuzz/${fuzzer}_corpus"
        done
    done
    # Both fuzzers side by side when the stage has two jobs, one after the other otherwise.
    local pids=() findings status=0
    for fuzzer in whole_run number_reader; do
        findings=build/fuzz/findings/$fuzzer
        rm -rf "$findings" && mkdir -p "$findings/corpus"
        "build/fuzz/fuzz/${fuzzer}_fuzzer" -max_total_time="$TAVIK_FUZZ_SECONDS" -max_len=256 -timeout=30 \
            -print_final_stats=1 -artifact_prefix="$findings/" "$findings/corpus" "fuzz/${fuzzer}_corpus" \
            > "$findings.log" 2>&1 &
        pids+=($!)
        if [ "$TAVIK_JOBS" -lt 2 ]; then wait "${pids[-1]}" || status=1; pids=(); fi
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    for fuzzer in whole_run number_reader; do
        echo "--- $fuzzer fuzzer:"; tail -n 20 "build/fuzz/findings/$fuzzer.log"
    done
    return "$status"
}

# Configured with the flags Debian's cmake helper passes when it cross-builds.
cross_stage() { # cross_stage DEBIAN_ARCH RPM_ARCH
    local dir=build/cross-$1
    build_and_test "cross-$1"
    (cd "$dir" && cpack)
    python3 tests/check_packages.py "$dir" --architecture "$1"
    lintian --fail-on error,warning "$dir"/tavik_*.deb
    python3 tests/check_hardening.py --linux "$dir" "$1"
    python3 tests/check_rpm.py "$dir" --architecture "$2"
    echo "ok: $1: packages checked, lintian and rpmlint clean, hardened"
}
for arch in arm64:aarch64 armhf:armv7hl i386:i686 s390x:s390x riscv64:riscv64 ppc64el:ppc64le; do
    eval "stage_cross-${arch%%:*}() { cross_stage ${arch%%:*} ${arch#*:}; }"
done

stage_cross-arm64-toolchain() {
    cmake --preset cross-arm64-toolchain
    cmake --build --preset cross-arm64-toolchain -j "$TAVIK_JOBS"
    (cd build/cross-arm64-toolchain && cpack)
    local deb file
    deb=$(cd build/cross-arm64 && echo tavik_*_arm64.deb)
    for file in tavik "$deb"; do
        cmp "build/cross-arm64/$file" "build/cross-arm64-toolchain/$file"
    done
    echo "ok: arm64 through the toolchain file: the same executable and .deb as with Debian's flags"
}

# The dispatched power loop on emulated processors: the level each one gets,
# every level's result against the plain loop, and the largest count.
stage_cpu-levels() {
    local cpu level keys='\n2\n5\n3\n2147483647\n\n' expected
    # shellcheck disable=SC2059  # the keys are a printf format on purpose
    expected=$(printf "$keys" | build/release/tavik | od -c)
    for cpu in core2duo:baseline Nehalem:sse4.1 Haswell:avx2; do
        level=${cpu#*:} cpu=${cpu%%:*}
        qemu-x86_64-static -cpu "$cpu" build/release/tests/unit_tests --gtest_filter='power_loop.*' > "build/cpu-$cpu.log" 2>&1 ||
            { cat "build/cpu-$cpu.log"; return 1; }
        grep -qx "power level chosen: $level" "build/cpu-$cpu.log" ||
            { cat "build/cpu-$cpu.log"; echo "$cpu: not the $level level"; return 1; }
        # shellcheck disable=SC2059
        [ "$(printf "$keys" | qemu-x86_64-static -cpu "$cpu" build/release/tavik 2>/dev/null | od -c)" = "$expected" ] ||
            { echo "$cpu: 3 to the 2147483647th differs from the native run"; return 1; }
        echo "ok: $cpu: the $level level, its results and the largest count as on this processor"
    done
}

stage_msi() {
    cmake --build --preset windows --target msi
    python3 tests/check_msi.py build/windows/tavik-*-windows-x86_64.msi build/windows/tavik.exe
}

stage_packages() {
    (cd build/release && cpack)
    (cd build/windows && cpack)
    python3 tests/check_packages.py build/release --architecture amd64 --windows build/windows
    lintian --fail-on error,warning build/release/tavik_*.deb
    echo "ok: lintian found no error and no warning"
    python3 tests/check_hardening.py --linux build/release amd64 --windows build/windows
    python3 tests/check_rpm.py build/release --architecture x86_64 --install
    bash tests/check_reproducible.sh build/release build/windows
}

# --- The scheduler -------------------------------------------------------

mkdir -p build/logs
declare -A state pid_stage started
for name in "${selected[@]}"; do state[$name]=waiting; done
running=0        # the weights of the stages running now
passed=() failed=() skipped=()
script_start=$SECONDS

share_of() { local w=${weight[$1]}; echo $((w < budget ? w : budget)); }

start_stage() {
    local name=$1 share
    share=$(share_of "$name")
    state[$name]=running
    started[$name]=$SECONDS
    running=$((running + share))
    printf '=== %s: %s (%d of %d jobs)\n' "$name" "${about[$name]}" "$share" "$budget"
    (set -euo pipefail; export TAVIK_JOBS=$share; "stage_$name") > "build/logs/$name.log" 2>&1 < /dev/null &
    pid_stage[$!]=$name
}

# Starts, in the listed order, each waiting stage whose needs have passed,
# while its share fits beside those running; skips those whose needs failed.
start_ready() {
    local name need ready
    for name in "${selected[@]}"; do
        [ "${state[$name]}" = waiting ] || continue
        ready=yes
        for need in ${needs[$name]}; do
            case ${state[$need]:-passed} in
                passed) ;;
                failed | skipped) ready=no; state[$name]=skipped; skipped+=("$name")
                    printf '=== %s: skipped, as %s did not pass\n' "$name" "$need"; break ;;
                *) ready=later ;;
            esac
        done
        [ "$ready" = yes ] || continue
        if [ "$running" -gt 0 ] && [ $((running + $(share_of "$name"))) -gt "$budget" ]; then
            return
        fi
        start_stage "$name"
    done
}

# What failed in a stage's log: each failed case with the problems under it
# (their first lines, not the screens they show), the tests ctest names as
# failed, and compiler errors; at most
# 200 lines, so that it can be shown again at the end.
failures_in() {
    awk '
        /^FAIL / { print; under = 20; next }
        under > 0 && /^  [^ ]/ { print; under--; next }
        under > 0 && /^   / { next }
        { under = 0 }
        /The following tests FAILED/ { print; listing = 1; next }
        listing && /^\t/ { print; next }
        { listing = 0 }
        /error:|Error [0-9]|\*\*\*Timeout|\*\*\*Exception/ { print }
    ' "$1" | head -n 200
}

start_ready
while [ "$running" -gt 0 ]; do
    status=0
    wait -n -p done_pid || status=$?
    name=${pid_stage[$done_pid]}
    running=$((running - $(share_of "$name")))
    took=$((SECONDS - started[$name]))
    if [ "$status" -eq 0 ]; then
        state[$name]=passed; passed+=("$name")
        printf 'ok   %s (%d s)\n' "$name" "$took"
        grep -hE '^[0-9]+% tests passed|^ok: ' "build/logs/$name.log" | sed 's/^/       /' || true
    else
        state[$name]=failed; failed+=("$name")
        printf 'FAIL %s (%d s, status %d); what failed:\n' "$name" "$took" "$status"
        failures_in "build/logs/$name.log" | sed 's/^/  ! /'
        printf '  its log, build/logs/%s.log, to its last 3000 lines:\n' "$name"
        tail -n 3000 "build/logs/$name.log" | sed 's/^/  | /'
    fi
    start_ready
done

printf '\n%d s in all\n' $((SECONDS - script_start))
for name in "${failed[@]}"; do
    printf 'FAIL %s, what failed:\n' "$name"
    failures_in "build/logs/$name.log" | sed 's/^/  ! /'
done
summary="stages: ${#passed[@]} passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then summary+=": ${failed[*]}"; fi
if [ ${#skipped[@]} -gt 0 ]; then summary+="; skipped, as a stage they need failed: ${skipped[*]}"; fi
echo "$summary"
[ ${#failed[@]} -eq 0 ] && [ ${#skipped[@]} -eq 0 ]
