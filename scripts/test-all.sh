#!/usr/bin/env bash
# The whole check, as CI runs it: dependencies; the native suite built with GCC, with Clang,
# and with the CRC-32's table path only (no carry-less multiplication); the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer; the Windows suite under Wine, with the DLL's
# export and import tables (the ctest zipex_dll_tables); the installed packages; and a short run
# of every fuzz target.
#
#   scripts/test-all.sh
#
# Every suite runs even when an earlier one failed; the exit code is non-zero when any failed.
# The last line counts the suites: "test-all: N passed, N failed".
# FUZZ_SECONDS and FUZZ_DECODER_SECONDS set the length of the fuzzing runs (scripts/fuzz.sh).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

passed=0
failed=0
summary=()

# Runs one suite and records its outcome and duration.
suite() {
    local name=$1
    shift
    local start=$SECONDS
    echo
    echo "=== $name"
    if "$@"; then
        passed=$((passed + 1))
        summary+=("passed  $name ($((SECONDS - start)) s)")
    else
        failed=$((failed + 1))
        summary+=("FAILED  $name ($((SECONDS - start)) s)")
    fi
}

configure_and_build() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -DZIPEX_TESTS=ON "$@" >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j "$jobs"
}

# The tests of ZIP64 archives of sparse files (ctest label zip64) read gigabytes; the code they
# run is the same in every build, so the native suite alone runs them.
native_suite() {
    configure_and_build build/native &&
        ctest --test-dir build/native -j "$jobs" --timeout 600
}

clang_suite() {
    CC=clang CXX=clang++ configure_and_build build/clang &&
        ctest --test-dir build/clang -j "$jobs" --timeout 600 -LE zip64
}

crc_tables_suite() {
    configure_and_build build/crc-tables -DZIPEX_CRC_FOLDING=OFF &&
        ctest --test-dir build/crc-tables -j "$jobs" --timeout 600 -LE zip64
}

asan_suite() {
    configure_and_build build/asan -DZIPEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug &&
        ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build/asan -j "$jobs" --timeout 900 -LE zip64
}

win32_suite() {
    local status=0
    configure_and_build build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" &&
        ctest --test-dir build/win32 -j "$jobs" --timeout 600 || status=1
    # Nothing of Wine may outlive the run.
    if [ -d build/win32/wineprefix ]; then
        WINEPREFIX="$root/build/win32/wineprefix" wineserver -k 2>/dev/null || true
    fi
    return $status
}

mkdir -p build
suite "dependencies (scripts/install-deps.sh)" bash scripts/install-deps.sh
suite "native build and tests, GCC (build/native)" native_suite
suite "native build and tests, Clang (build/clang)" clang_suite
suite "native build and tests, CRC-32 by tables only (build/crc-tables)" crc_tables_suite
suite "sanitizer build and tests (build/asan)" asan_suite
suite "Windows build and tests under Wine (build/win32)" win32_suite
suite "installed packages (scripts/check-install.sh)" bash scripts/check-install.sh build/native
suite "fuzzing ZIP_Decompress and every decoder (scripts/fuzz.sh)" bash scripts/fuzz.sh

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "test-all: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
