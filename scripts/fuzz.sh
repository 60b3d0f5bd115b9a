#!/usr/bin/env bash
# Builds the libFuzzer target over ZIP_Decompress with clang in build/fuzz and runs it for a
# while: FUZZ_SECONDS (default 60). Seeds are made at run time (fuzz/make_seeds.py); the legacy
# archives beside the project, when present, are read as a further seed folder in place.
# Inputs that crash, leak or hang are kept in build/fuzz/artifacts/; the exit code is non-zero.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc)

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DZIPEX_FUZZ=ON -DZIPEX_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
cmake --build "$build" -j "$jobs" --target zipex_fuzz

seeds=$build/seeds
corpus=$build/corpus
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"
rm -rf "$seeds"
python3 "$root/fuzz/make_seeds.py" "$seeds"
if [ -f "$root/samples/demo.zip" ]; then
    cp "$root/samples/demo.zip" "$seeds/"
fi
inputs=("$corpus" "$seeds")
legacy=$root/../shared/corpus
if [ -d "$legacy" ]; then
    inputs+=("$legacy")
fi

echo "fuzz: running zipex_fuzz for ${seconds}s"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
"$build/bin/zipex_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -dict="$root/fuzz/zip.dict" -print_final_stats=1 -artifact_prefix="$artifacts/" "${inputs[@]}"
