#!/usr/bin/env bash
# Builds tavik in every tested configuration and runs every test; warnings are
# errors. Installs missing Debian packages first. Exits non-zero when any
# build or test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tests/install_dependencies.sh

# Every build here stamps its packages with the commit's time, so that two
# builds of one commit give the same bytes.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH

generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
jobs=$(nproc 2>/dev/null || echo 2)

stages=0
stage() { stages=$((stages + 1)); printf '\n=== %s ===\n' "$*"; }

build_and_test() {
    local dir=$1; shift
    cmake -S . -B "$dir" "${generator[@]}" -DTAVIK_WARNINGS_AS_ERRORS=ON -DTAVIK_BUILD_TESTS=ON "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

stage "release build: unit, transcript, terminal and robustness tests"
build_and_test build/release -DCMAKE_BUILD_TYPE=Release -DTAVIK_BUILD_BENCHMARKS=ON

stage "the README's first command where the test tools are missing (hidden from CMake)"
bare=build/bare
mkdir -p "$bare"
cmake -S . -B "$bare" -DTAVIK_WARNINGS_AS_ERRORS=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON | tee "$bare/configure.log"
grep -q "^-- Left out the end-to-end tests" "$bare/configure.log" || { echo "configure did not say what it left out"; exit 1; }
cmake --build "$bare" -j "$jobs"
keys='\n1\n4\n17\n5\n\n'
# shellcheck disable=SC2059  # the keys are a printf format on purpose
printf "$keys" | "$bare/tavik" > "$bare/run.out"
# shellcheck disable=SC2059
printf "$keys" | build/release/tavik | cmp - "$bare/run.out"
echo "ok: the calculator built and ran a scripted division, exit status 0"

stage "sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer): every test again"
build_and_test build/sanitize -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAVIK_SANITIZE=address,undefined

stage "libc++ build (Clang): every test on a second standard library"
build_and_test build/libcxx -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
    -DCMAKE_BUILD_TYPE=Release -DTAVIK_GTEST_SOURCE_DIR=/usr/src/googletest

stage "fuzzers: built alone and with sanitizers, each seed corpus, then ${TAVIK_FUZZ_SECONDS:=60} s of fuzzing each"
# The option alone with Clang builds; with GCC, configure stops and names Clang.
cmake -S . -B build/fuzz-plain "${generator[@]}" -DTAVIK_WARNINGS_AS_ERRORS=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DTAVIK_BUILD_FUZZER=ON -DTAVIK_BUILD_TESTS=OFF
cmake --build build/fuzz-plain -j "$jobs"
for fuzzer in whole_run number_reader; do
    "build/fuzz-plain/fuzz/${fuzzer}_fuzzer" -runs=0 "fuzz/${fuzzer}_corpus"
done
if cmake -S . -B build/fuzz-gcc -DCMAKE_CXX_COMPILER=g++ -DTAVIK_BUILD_FUZZER=ON > build/fuzz-gcc.log 2>&1 ||
    ! grep -q "needs Clang" build/fuzz-gcc.log; then
    cat build/fuzz-gcc.log; echo "a GCC configure with TAVIK_BUILD_FUZZER=ON did not stop naming Clang"; exit 1
fi
echo "ok: with GCC, configure stops: $(grep -m1 -o 'TAVIK_BUILD_FUZZER needs Clang.*' build/fuzz-gcc.log)"
cmake -S . -B build/fuzz "${generator[@]}" -DTAVIK_WARNINGS_AS_ERRORS=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_BUILD_FUZZER=ON -DTAVIK_SANITIZE=address,undefined \
    -DTAVIK_BUILD_TESTS=OFF
cmake --build build/fuzz -j "$jobs"
for fuzzer in whole_run number_reader; do
    findings=build/fuzz/findings/$fuzzer
    rm -rf "$findings" && mkdir -p "$findings/corpus"
    "build/fuzz/fuzz/${fuzzer}_fuzzer" -runs=0 "fuzz/${fuzzer}_corpus"
    "build/fuzz/fuzz/${fuzzer}_fuzzer" -max_total_time="$TAVIK_FUZZ_SECONDS" -max_len=256 -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$findings/corpus" "fuzz/${fuzzer}_corpus"
done

stage "CP949 build: the transcript table, its bytes those iconv makes of the UTF-8 build's"
build_and_test build/cp949 -DCMAKE_BUILD_TYPE=Release -DTAVIK_TEXT_ENCODING=CP949 \
    -DTAVIK_UTF8_REFERENCE="$PWD/build/release/tavik"

stage "Windows build (mingw-w64): the unit tests and the transcript table under Wine, and typed into Wine's console"
build_and_test build/windows -DCMAKE_BUILD_TYPE=Release --toolchain cmake/mingw-w64-x86_64.cmake

stage "Windows build with UTF-8 texts: the same tests"
build_and_test build/windows-utf8 -DCMAKE_BUILD_TYPE=Release -DTAVIK_TEXT_ENCODING=UTF-8 \
    --toolchain cmake/mingw-w64-x86_64.cmake

stage "packages: contents, architecture and modes, lintian on the .deb, and a build from git archive byte for byte the same"
(cd build/release && cpack)
(cd build/windows && cpack)
python3 tests/check_packages.py build/release --architecture amd64 --windows build/windows
lintian --fail-on error,warning build/release/tavik_*.deb
echo "ok: lintian found no error and no warning"
bash tests/check_reproducible.sh build/release build/windows

stage "other processors (arm64, armhf, i386, big-endian s390x, riscv64, ppc64el) under qemu: unit, transcript and decimal tests, packages, lintian"
# Configured with the flags Debian's cmake helper passes when it cross-builds;
# they run side by side, each into a log that is shown when it fails.
cross_build() { # cross_build DEBIAN_ARCH CMAKE_SYSTEM_PROCESSOR GNU_TRIPLET
    local dir=build/cross-$1
    cmake -S . -B "$dir" "${generator[@]}" -DTAVIK_WARNINGS_AS_ERRORS=ON -DTAVIK_BUILD_TESTS=ON \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$2" \
        -DCMAKE_CXX_COMPILER="$3-g++"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
    (cd "$dir" && cpack)
    python3 tests/check_packages.py "$dir" --architecture "$1"
    lintian --fail-on error,warning "$dir"/tavik_*.deb
}
cross_targets=("arm64 aarch64 aarch64-linux-gnu" "armhf arm arm-linux-gnueabihf" "i386 i686 i686-linux-gnu"
               "s390x s390x s390x-linux-gnu" "riscv64 riscv64 riscv64-linux-gnu"
               "ppc64el ppc64le powerpc64le-linux-gnu")
pids=()
mkdir -p build
for target in "${cross_targets[@]}"; do
    read -r arch processor triplet <<<"$target"
    (set -e; cross_build "$arch" "$processor" "$triplet") > "build/cross-$arch.log" 2>&1 &
    pids+=($!)
done
# arm64 once more through the repository's toolchain file: it must give the same bytes.
(set -e
 cmake -S . -B build/cross-arm64-toolchain "${generator[@]}" -DTAVIK_WARNINGS_AS_ERRORS=ON -DTAVIK_BUILD_TESTS=OFF \
     -DCMAKE_BUILD_TYPE=Release --toolchain cmake/debian-cross.cmake -DTAVIK_CROSS_TRIPLET=aarch64-linux-gnu
 cmake --build build/cross-arm64-toolchain -j "$jobs"
 cd build/cross-arm64-toolchain && cpack) > build/cross-arm64-toolchain.log 2>&1 &
toolchain_pid=$!
cross_failed=0
for i in "${!cross_targets[@]}"; do
    read -r arch _ <<<"${cross_targets[$i]}"
    if wait "${pids[$i]}"; then
        echo "ok: $arch: $(grep -E '^[0-9]+% tests passed' "build/cross-$arch.log"), packages checked, lintian clean"
    else
        echo "FAIL: $arch; its log, build/cross-$arch.log:"
        cat "build/cross-$arch.log"
        cross_failed=1
    fi
done
toolchain_status=0
wait "$toolchain_pid" || toolchain_status=$?
[ "$cross_failed" -eq 0 ]
if [ "$toolchain_status" -ne 0 ]; then
    cat build/cross-arm64-toolchain.log; echo "FAIL: the arm64 build with cmake/debian-cross.cmake"; exit 1
fi
deb=$(cd build/cross-arm64 && echo tavik_*_arm64.deb)
for file in tavik "$deb"; do
    cmp "build/cross-arm64/$file" "build/cross-arm64-toolchain/$file"
done
echo "ok: arm64 through the toolchain file: the same executable and .deb as with Debian's flags"

stage "static analysis (clang-tidy, every check's warning an error)"
run-clang-tidy -quiet -p build/release
run-clang-tidy -quiet -p build/fuzz fuzz/
# The Windows platform layer and the console test's launcher, from the UTF-8
# Windows build's compile commands, parsed for the mingw-w64 target with that
# compiler's C++ headers.
windows_tidy=(-extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-nostdinc++)
while read -r dir; do
    case $dir in */include/c++*) windows_tidy+=("-extra-arg=-isystem$dir") ;; esac
done < <(x86_64-w64-mingw32-g++-posix -x c++ -E -v /dev/null 2>&1 | sed -n '/<...> search starts here/,/End of search/p')
run-clang-tidy -quiet -p build/windows-utf8 "${windows_tidy[@]}" src/console/platform_windows.cpp \
    tests/console_keys_launcher.cpp

# Any failure above has ended the script already.
printf '\nstages: %d passed, 0 failed\n' "$stages"
