#!/usr/bin/env bash
# One stage of the test matrix, with TAVIK_JOBS processors, from the
# repository's root:
#   stages.sh NAME                  the stage's function below, stage_NAME
#   stages.sh NAME --workflow PRESET  a preset's workflow: configure, build, its tests
#   stages.sh NAME --cross DEBIAN   an architecture of cmake/architectures.txt under qemu
#   stages.sh --functions           the stages that have a function, one a line
# tests/matrix/CMakeLists.txt declares the stages: which of these each runs,
# what it needs, its weight, its labels. A stage's output goes to
# build/logs/NAME.log; when it fails, it prints what failed first (the
# command and line it stopped at, the failed cases of the JUnit reports
# written meanwhile, compiler errors: failures.py), then the log's end.
# Every command that fails stops its stage, inside a command substitution
# too (inherit_errexit); so a substitution's status is never lost in a
# test, each is taken into a variable first.
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/../.."
: "${TAVIK_JOBS:=2}" "${TAVIK_FUZZ_SECONDS:=60}"
export TAVIK_JOBS TAVIK_FUZZ_SECONDS
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    # Every build stamps its packages with the commit's time, so that two
    # builds of one commit give the same bytes.
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
if [ -z "${CMAKE_GENERATOR:-}" ] && command -v ninja >/dev/null; then export CMAKE_GENERATOR=Ninja; fi
# Commands with some tools replaced by stand-ins, from any folder, and the
# stand-ins.
with_stand_ins=$PWD/tests/matrix/with_stand_ins.sh
stand_ins=$PWD/tests/matrix/stand-ins

# Stops the stage when a value read from a file came out empty (the line it
# comes from is missing), naming what is missing.
required() { # required WHAT VALUE
    [ -n "$2" ] || { echo "$1: none found"; return 1; }
}

# Stops the stage unless it runs as root, saying why the stage needs it.
needs_root() { # needs_root WHY
    local user
    user=$(id -u)
    [ "$user" -eq 0 ] || { echo "the $name stage needs root ($1)"; return 1; }
}

# Configures, builds and runs the tests of a preset: its workflow, with
# this stage's jobs.
build_and_test() {
    CMAKE_BUILD_PARALLEL_LEVEL=$TAVIK_JOBS CTEST_PARALLEL_LEVEL=$TAVIK_JOBS cmake --workflow --preset "$1"
}

# The files of a compile database that match a pattern (compiled_files.py).
compiled_files() { # compiled_files BUILD_DIR REGEX
    python3 tests/matrix/compiled_files.py "$1" "$PWD" "$2"
}

stage_tidy() {
    # Only the compile commands are needed: three configurations of its own.
    local preset files list
    for preset in release fuzz windows-utf8; do
        cmake --preset "$preset" -B "build/tidy/$preset" > /dev/null
    done
    # The program's own files of each database: the sources, tests,
    # benchmarks and fuzzers, never GoogleTest's. Each list is taken whole
    # before it is used, so that a list that fails (or finds nothing) stops
    # the stage.
    list=$(compiled_files build/tidy/release '^(src|tests|bench)/')
    mapfile -t files <<<"$list"
    run-clang-tidy -quiet -j "$TAVIK_JOBS" -p build/tidy/release "${files[@]}"
    list=$(compiled_files build/tidy/fuzz '^fuzz/')
    mapfile -t files <<<"$list"
    run-clang-tidy -quiet -j "$TAVIK_JOBS" -p build/tidy/fuzz "${files[@]}"
    # The Windows platform layer and the console test's launcher, parsed for
    # the mingw-w64 target with that compiler's C++ headers.
    local windows_tidy=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++) dir search
    search=$(x86_64-w64-mingw32-g++-posix -x c++ -E -v /dev/null 2>&1 | sed -n '/<...> search starts here/,/End of search/p')
    while read -r dir; do
        case $dir in */include/c++*) windows_tidy+=("-extra-arg=-isystem$dir") ;; esac
    done <<<"$search"
    list=$(compiled_files build/tidy/windows-utf8 '^(src/console/platform/platform_windows\.cpp|tests/console_keys_launcher\.cpp)$')
    mapfile -t files <<<"$list"
    [ "${#files[@]}" -eq 2 ] || { echo "the Windows build compiles no platform_windows.cpp or launcher"; return 1; }
    run-clang-tidy -quiet -j "$TAVIK_JOBS" -p build/tidy/windows-utf8 "${windows_tidy[@]}" "${files[@]}"
    echo "ok: clang-tidy found nothing in ${#files[@]} Windows files and the release and fuzz builds' own"
}

stage_fuzz-gcc() {
    if cmake --preset fuzz-gcc > build/fuzz-gcc.log 2>&1 || ! grep -q "needs Clang" build/fuzz-gcc.log; then
        cat build/fuzz-gcc.log; echo "a GCC configure with TAVIK_BUILD_FUZZER=ON did not stop naming Clang"; return 1
    fi
    local said
    said=$(grep -m1 -o 'TAVIK_BUILD_FUZZER needs Clang.*' build/fuzz-gcc.log)
    echo "ok: with GCC, configure stops: $said"
}

# Line and branch coverage of src/, per file, from the quick tier on a gcov
# build: figures for maintainers to read, not a gate. The counters of an
# earlier run are dropped first, so the figures are this run's.
stage_coverage() {
    if [ -d build/coverage ]; then find build/coverage -name '*.gcda' -delete; fi
    build_and_test coverage
    local report=(gcovr --root . --filter 'src/' --exclude-throw-branches --exclude-unreachable-branches build/coverage)
    "${report[@]}"
    "${report[@]}" --branches
    local summary
    summary=$("${report[@]}" --print-summary 2>/dev/null | grep -E '^(lines|branches)' | tr '\n' ' ')
    echo "ok: coverage of src/ from the quick tier: $summary"
}

# How many packed relative relocations (DT_RELR) an executable has: 0 or 1.
relr_tags() {
    local tags
    tags=$(readelf -dW "$1")
    grep -c '(RELR)' <<<"$tags" || true
}

stage_bare() {
    # With CMake's own default generator, as the README's command has it on
    # a fresh machine, not the matrix's Ninja.
    local bare=build/bare
    rm -rf "$bare"
    mkdir -p "$bare"
    env -u CMAKE_GENERATOR cmake --preset bare | tee "$bare/configure.log"
    grep -q "^-- Left out the end-to-end tests" "$bare/configure.log" || { echo "configure did not say what it left out"; return 1; }
    cmake --build --preset bare -j "$TAVIK_JOBS"
    scripted tests/test_installed.py --build build/release --installed "$bare/tavik"
    # Hardened as the release build, whose packing the packages stage holds
    # against what the linker can do.
    local bare_packing release_packing
    bare_packing=$(relr_tags "$bare/tavik")
    release_packing=$(relr_tags build/release/tavik)
    [ "$bare_packing" = "$release_packing" ] ||
        { echo "the README's build packs its relocations otherwise than the release build"; return 1; }
    echo "ok: the calculator built and ran a scripted division, exit status 0, its relocations packed as the release build's"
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
    # CONTRIBUTING's fuzzer command, as written: it must stop by itself and
    # leave the seed corpus and the tree's top as they were.
    local by_hand parts part words tree tree_after
    by_hand=$(grep -m1 'build/fuzz/fuzz/whole_run_fuzzer ' CONTRIBUTING.md)
    parts=$(sed 's/ && /\n/g' <<<"$by_hand")
    tree=$(git status --porcelain --ignored --untracked-files=all -- fuzz; ls)
    rm -rf build/fuzz/new_inputs
    while read -r part; do
        read -ra words <<<"$part"
        timeout 300 "${words[@]}" > build/fuzz/by_hand.log 2>&1 ||
            { tail -n 20 build/fuzz/by_hand.log; echo "CONTRIBUTING's command failed or did not stop: $part"; return 1; }
    done <<<"$parts"
    tree_after=$(git status --porcelain --ignored --untracked-files=all -- fuzz; ls)
    [ "$tree_after" = "$tree" ] ||
        { echo "CONTRIBUTING's fuzzer command changed the tree"; git status --short --ignored -- fuzz; return 1; }
    local new_inputs
    new_inputs=$(find build/fuzz/new_inputs -type f | wc -l)
    echo "ok: CONTRIBUTING's fuzzer command stopped by itself, its $new_inputs new inputs in build/fuzz/new_inputs"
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

# A pytest file or two of tests/ on a build's packages or executables, its
# JUnit report where failures.py finds it.
scripted() {
    mkdir -p "build/logs/junit/$name"
    pytest-3 -q -p no:cacheprovider --junitxml="build/logs/junit/$name/$((++scripted_runs)).xml" "$@"
}
scripted_runs=0

# An architecture of the table, cross-built through cmake/debian-cross.cmake
# (the cross preset), its tests under qemu, then its packages checked.
cross_stage() { # cross_stage DEBIAN_ARCH
    local dir=build/cross-$1
    cmake --preset cross -B "$dir" -DTAVIK_CROSS_ARCHITECTURE="$1"
    cmake --build "$dir" -j "$TAVIK_JOBS"
    ctest --test-dir "$dir" -j "$TAVIK_JOBS" --output-on-failure --no-tests=error --output-junit junit/ctest.xml
    (cd "$dir" && cpack)
    scripted tests/test_packages.py tests/test_hardening.py tests/test_rpm.py --build "$dir"
    lintian --fail-on error,warning "$dir"/tavik_*.deb
    echo "ok: $1: packages checked, lintian and rpmlint clean, hardened"
}

# arm64 configured with the flags Debian's cmake helper passes when it
# cross-builds, against the cross-arm64 stage's build through the toolchain file.
stage_cross-arm64-flags() {
    local dir=build/cross-arm64-flags
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTAVIK_WARNINGS_AS_ERRORS=ON -DTAVIK_BUILD_TESTS=OFF \
        -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++
    cmake --build "$dir" -j "$TAVIK_JOBS"
    (cd "$dir" && cpack)
    local deb file
    deb=$(cd build/cross-arm64 && echo tavik_*_arm64.deb)
    for file in tavik "$deb"; do
        cmp "build/cross-arm64/$file" "$dir/$file"
    done
    echo "ok: arm64 with Debian's flags: the same executable and .deb as through the toolchain file"
}

# The dispatched power loop on emulated processors: the level each one gets,
# every level's result against the plain loop, and the largest count.
stage_cpu-levels() {
    local cpu level keys='\n2\n5\n3\n2147483647\n\n' expected emulated
    # shellcheck disable=SC2059  # the keys are a printf format on purpose
    expected=$(printf "$keys" | build/release/tavik | od -c)
    for cpu in core2duo:baseline Nehalem:sse4.1 Haswell:avx2; do
        level=${cpu#*:} cpu=${cpu%%:*}
        qemu-x86_64-static -cpu "$cpu" build/release/tests/unit_tests --gtest_filter='power_loop.*' > "build/cpu-$cpu.log" 2>&1 ||
            { cat "build/cpu-$cpu.log"; return 1; }
        grep -qx "power level chosen: $level" "build/cpu-$cpu.log" ||
            { cat "build/cpu-$cpu.log"; echo "$cpu: not the $level level"; return 1; }
        # shellcheck disable=SC2059
        emulated=$(printf "$keys" | qemu-x86_64-static -cpu "$cpu" build/release/tavik 2>/dev/null | od -c)
        [ "$emulated" = "$expected" ] ||
            { echo "$cpu: 3 to the 2147483647th differs from the native run"; return 1; }
        echo "ok: $cpu: the $level level, its results and the largest count as on this processor"
    done
}

stage_msi() {
    cmake --build --preset windows --target msi
    scripted -rA tests/test_msi.py --build build/windows
}

# Runs a command as an Arch system would have the maintainers' tools: a
# clang-format of another version than 14 and no git (stand-ins from the
# folder FAKES, in a mount namespace of its own: with_stand_ins.sh).
as_on_arch() { # as_on_arch FAKES COMMAND...
    local fakes=$1
    shift
    bash "$with_stand_ins" --missing "$fakes" git
    bash "$with_stand_ins" --as "$fakes" "$stand_ins/clang-format-18" clang-format clang-format-14
    bash "$with_stand_ins" "$fakes" "$@"
}

# The release tarball and the Arch Linux package built from it, as an Arch
# user would: makepkg as an unprivileged user (nobody: makepkg refuses root),
# the first time with the maintainers' tools as Arch has them (as_on_arch),
# the package installed into a scratch root with pacman, run, verified and
# removed. Nothing outside build/arch changes but the scratch folder.
stage_arch() {
    local dist=build/release/dist arch=$PWD/build/arch version packager first second
    # makepkg refuses root and pacman installs as root: the stage runs as
    # root and hands nobody a scratch folder for the build, under /tmp, as
    # the checkout may sit in a folder nobody cannot enter (a home folder).
    needs_root "as the test script's installs do"
    cmake --build --preset release --target dist
    version=$(sed -n 's/^pkgver=//p' "$dist/PKGBUILD")
    required "the PKGBUILD's pkgver" "$version"
    packager=$(sed -n 's/^# Maintainer: //p' "$dist/PKGBUILD")
    required "the PKGBUILD's Maintainer line" "$packager"
    first=$(cat "$dist/tavik-$version.tar.gz.sha256")
    cmake --build --preset release --target dist > /dev/null
    second=$(cat "$dist/tavik-$version.tar.gz.sha256")
    [ "$second" = "$first" ] || { echo "a second tarball differs: $first"; return 1; }
    echo "ok: the tarball, twice the same: $first"
    rm -rf "$arch" && mkdir -p "$arch"
    local scratch work build package sum sums=() environment left
    scratch=$(mktemp -d /tmp/tavik-arch.XXXXXX)
    # shellcheck disable=SC2064  # the folder is known now
    trap "rm -rf '$scratch'" EXIT
    chmod 0755 "$scratch"
    work=$scratch/work
    for build in 1 2; do
        rm -rf "$work" && mkdir -p "$work"
        cp "$dist/PKGBUILD" "$dist/tavik-$version.tar.gz" "$work/"
        chown -R nobody:nogroup "$scratch"
        environment=()
        if [ "$build" = 1 ]; then
            mkdir -p "$scratch/fakes"
            environment=(as_on_arch "$scratch/fakes")
        fi
        # The build from the tarball alone, and its quick tests in check().
        (cd "$work" && "${environment[@]}" setpriv --reuid=nobody --regid=nogroup --clear-groups \
            env -i PATH="$PATH" HOME="$scratch" SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" MAKEFLAGS="-j$TAVIK_JOBS" \
            PACKAGER="$packager" makepkg --nodeps --noconfirm)
        package=$(cd "$work" && echo tavik-"$version"-*.pkg.tar*)
        sum=$(cd "$work" && sha256sum "$package")
        sums+=("$sum")
        cp "$work/$package" "$arch/$package.$build"
    done
    cp "$work/$package" "$arch/$package"
    echo "ok: build() and check() passed with clang-format 18 and no git, and again with Debian's tools"
    echo "built twice in $scratch: ${sums[0]} / ${sums[1]}"
    [ "${sums[0]}" = "${sums[1]}" ] || { echo "the second package differs"; return 1; }
    local root=$arch/root
    mkdir -p "$root/var/lib/pacman"
    printf '[options]\nSigLevel = Never\nLocalFileSigLevel = Never\n' > "$arch/pacman.conf"
    pacman_here() { pacman --config "$arch/pacman.conf" --root "$root" --dbpath "$root/var/lib/pacman" --noconfirm "$@"; }
    pacman_here -U "$arch/$package"
    scripted tests/test_installed.py --build build/release --installed "$root/usr/bin/tavik"
    pacman_here -Qkk tavik | tee "$arch/check.out"
    grep -q " 0 altered files" "$arch/check.out" || { echo "pacman -Qkk found altered files"; return 1; }
    pacman_here -R tavik
    # Every file of the package is under /usr: nothing may be left there
    # (pacman may have removed the folder itself).
    left=
    if [ -d "$root/usr" ]; then left=$(find "$root/usr" -mindepth 1); fi
    [ -z "$left" ] || { echo "left after pacman -R:"; echo "$left"; return 1; }
    echo "ok: the Arch package built twice the same, installed, run, verified and removed, nothing left"
}

# The RPM built from the release tarball with the spec beside it, as a
# Fedora packager would: the README's rpmbuild command, with the macros a
# Fedora machine has and Debian's rpm lacks (CMake's, the build flags, the
# debugging packages: fedora.macros), the quick tests in %check, and the
# tools the spec does not declare replaced by stand-ins that say they are
# missing (with_stand_ins.sh); --nodeps, as Debian's RPM database knows none
# of what the spec requires. Then what it made: the executable linked
# against the shared C and C++ libraries, its debugging information in
# -debuginfo, and the packages and the spec linted.
stage_rpm() {
    local dist=build/release/dist rpm=$PWD/build/rpm log found count packages requires debug_files
    needs_root "its stand-ins are mounted"
    cmake --build --preset release --target dist
    rm -rf "$rpm" && mkdir -p "$rpm"
    bash "$with_stand_ins" --missing "$rpm/stand-ins" \
        git clang-format clang-format-14 groff mandoc dpkg-query tmux wine lintian
    log=$rpm/rpmbuild.log
    bash "$with_stand_ins" "$rpm/stand-ins" \
        env -i PATH="$PATH" HOME="$rpm" SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" TAVIK_JOBS="$TAVIK_JOBS" \
        rpmbuild -ba --nodeps --load "$PWD/tests/matrix/fedora.macros" --define "_topdir $rpm/top" \
        --define "_sourcedir $PWD/$dist" --define "_smp_build_ncpus $TAVIK_JOBS" "$dist/tavik.spec" \
        > "$log" 2>&1 || { tail -n 60 "$log"; echo "rpmbuild failed"; return 1; }
    grep -E "^100% tests passed" "$log" || { echo "%check ran no tests"; return 1; }
    found=$(find "$rpm/top/RPMS" "$rpm/top/SRPMS" -name '*.rpm')
    count=$(wc -l <<<"$found")
    [ "$count" -eq 4 ] || { echo "rpmbuild made no package, -debuginfo, -debugsource and source package: $found"; return 1; }
    mapfile -t packages <<<"$found"
    requires=$(rpm -qpR "$rpm"/top/RPMS/*/tavik-[0-9]*.rpm)
    grep -qE '^libstdc\+\+\.so\.6' <<<"$requires" || { echo "tavik is not linked against libstdc++: $requires"; return 1; }
    debug_files=$(rpm -qpl "$rpm"/top/RPMS/*/tavik-debuginfo-*.rpm)
    grep -qE '^/usr/lib/debug/usr/bin/tavik-.*\.debug$' <<<"$debug_files" ||
        { echo "-debuginfo holds no debugging information of tavik: $debug_files"; return 1; }
    rpmlint --config packaging/rpmlint.toml "${packages[@]}" "$dist/tavik.spec"
    echo "ok: rpmbuild built the RPM from the release tarball with Fedora's macros: tavik linked against the shared libraries, its -debuginfo and -debugsource, its quick tests passed in %check, rpmlint found nothing"
}

stage_packages() {
    (cd build/release && cpack)
    (cd build/windows && cpack)
    scripted tests/test_packages.py tests/test_hardening.py tests/test_rpm.py \
        --build build/release --windows-build build/windows --install
    lintian --fail-on error,warning build/release/tavik_*.deb
    echo "ok: lintian found no error and no warning"
    bash tests/check_reproducible.sh build/release build/windows
}

if [ "${1:-}" = "--functions" ]; then
    declare -F | sed -n 's/^declare -f stage_//p'
    exit 0
fi
name=${1:?usage: stages.sh STAGE [--workflow PRESET | --cross DEBIAN_ARCH]}
case ${2:-} in
    --workflow) body=(build_and_test "${3:?a preset}") ;;
    --cross) body=(cross_stage "${3:?an architecture}") ;;
    "") declare -F "stage_$name" >/dev/null || { echo "no stage function stage_$name"; exit 2; }
        body=("stage_$name") ;;
    *) echo "stages.sh: unknown $2"; exit 2 ;;
esac
mkdir -p build/logs
log=build/logs/$name.log
rm -f "build/logs/$name.failures"
echo "=== $name: ${TAVIK_STAGE_ABOUT:-} ($TAVIK_JOBS jobs)"
started=$(date +%s)
status=0
# In the background, so that errexit holds inside it: bash ignores it in a
# subshell whose status is tested with || or if. The ERR trap, inherited by
# every function and subshell (-E), names the command that stopped it and
# its line, whether or not that command printed anything.
(
    set -eEuo pipefail
    trap 'echo "stage stopped at ${BASH_SOURCE[0]}:$LINENO (status $?): $BASH_COMMAND"' ERR
    "${body[@]}"
) > "$log" 2>&1 < /dev/null &
wait $! || status=$?
if [ "$status" -eq 0 ]; then
    grep -hE '^[0-9]+% tests passed|^ok: |^=+ .*(passed|failed).* in [0-9.]+s' "$log" || true
    exit 0
fi
python3 tests/matrix/failures.py "$log" "$started" > "build/logs/$name.failures" || true
echo "FAIL $name (status $status); what failed:"
sed 's/^/  ! /' "build/logs/$name.failures"
echo "  its log, $log, to its last 300 lines:"
tail -n 300 "$log" | sed 's/^/  | /'
exit "$status"
