#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a while, all at once:
#   zipex_fuzz            ZIP_Decompress over whole archives, FUZZ_SECONDS (default 60)
#   zipex_fuzz_central    the same through the tool's central-directory scan, FUZZ_SECONDS
#   zipex_fuzz_DECODER    one decoder over raw member data (stored, inflate, explode, unshrink,
#                         unreduce), FUZZ_DECODER_SECONDS each (default 30)
#   zipex_fuzz_METHOD     one of the tool's methods (bzip2, lzma, xz, zstd through their
#                         libraries, deflate64 through inflate's variant), FUZZ_DECODER_SECONDS
#                         each
#   zipex_fuzz_tables     inflate and explode, each input decoded with and without the trees'
#                         look-up tables and the two runs compared, FUZZ_DECODER_SECONDS
# FUZZ_TARGETS (default: all) picks some of them by name, e.g. "explode unshrink", "decompress"
# or "central".
# Seeds are made at run time (fuzz/make_seeds.py, fuzz/make_decoder_seeds.py); the legacy
# archives beside the project, when present, are read in place. Every target keeps what it
# found in build/fuzz/corpus/TARGET, so a later run goes on from there. Inputs that crash, leak
# or hang are kept in build/fuzz/artifacts/TARGET/; the exit code is then non-zero and the
# target's log is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-60}
decoder_seconds=${FUZZ_DECODER_SECONDS:-30}
decoders=(stored inflate explode unshrink unreduce tables bzip2 lzma xz zstd deflate64)
targets=(${FUZZ_TARGETS:-decompress central ${decoders[*]}})
jobs=$(nproc)

# The targets write a file or two per input; on a disk file system the flushes dominate.
if [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DZIPEX_FUZZ=ON -DZIPEX_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
programs=()
for target in "${targets[@]}"; do
    case $target in
        decompress) programs+=(zipex_fuzz) ;;
        *) programs+=("zipex_fuzz_$target") ;;
    esac
done
cmake --build "$build" -j "$jobs" --target "${programs[@]}"

seeds=$build/seeds
rm -rf "$seeds"
python3 "$root/fuzz/make_seeds.py" "$seeds/archives"
if [ -f "$root/samples/demo.zip" ]; then
    cp "$root/samples/demo.zip" "$seeds/archives/"
fi
# WinZip AES members with the fuzzer's password, for the tool's cipher, as 7-Zip writes them.
if command -v 7zz >/dev/null; then
    aes_source=$(mktemp -d)
    aes_seeds=$(cd "$seeds/archives" && pwd)
    for i in $(seq 1 60); do printf 'line %d of the AES seed\n' "$i"; done > "$aes_source/text.txt"
    printf 'hi\n' > "$aes_source/short.txt"
    for method in Copy Deflate; do
        (cd "$aes_source" && 7zz a -tzip -bso0 -bsp0 -mem=AES256 -mm=$method -ppassword \
            "$aes_seeds/aes-$method.zip" .)
    done
    rm -rf "$aes_source"
fi
legacy=$root/../shared/corpus
legacy_inputs=()
if [ -d "$legacy" ]; then
    legacy_inputs=("$legacy")
fi
python3 "$root/fuzz/make_decoder_seeds.py" "$seeds/decoders" "$seeds/archives" "${legacy_inputs[@]}"

# run TARGET PROGRAM SECONDS INPUT_FOLDER...
run() {
    local target=$1 program=$2 time=$3
    shift 3
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/bin/$program" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
        "$@" "$build/corpus/$target" >"$build/$target.log" 2>&1
}

pids=()
for target in "${targets[@]}"; do
    if [ "$target" = decompress ] || [ "$target" = central ]; then
        program=zipex_fuzz
        [ "$target" = central ] && program=zipex_fuzz_central
        echo "fuzz: running $program for ${seconds}s"
        run "$target" "$program" "$seconds" -dict="$root/fuzz/zip.dict" \
            "$seeds/archives" "${legacy_inputs[@]}" &
    else
        echo "fuzz: running zipex_fuzz_$target for ${decoder_seconds}s"
        run "$target" "zipex_fuzz_$target" "$decoder_seconds" "$seeds/decoders/$target" &
    fi
    pids+=($!)
done

failed=0
for index in "${!targets[@]}"; do
    target=${targets[$index]}
    if wait "${pids[$index]}"; then
        echo "fuzz: $target: $(grep -E '^stat::number_of_executed_units' "$build/$target.log" |
                               awk '{print $2}') inputs, no finding"
    else
        failed=1
        echo "fuzz: $target FAILED; its log:" >&2
        tail -n 60 "$build/$target.log" >&2
    fi
done
exit $failed
