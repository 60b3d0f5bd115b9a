#!/usr/bin/env bash
# Installs a native build into a temporary prefix and checks what a consumer gets: the header,
# the library, the tool, and a tiny C program built once with CMake's find_package(zipex) and
# once with pkg-config, each of which extracts an archive made by Info-ZIP zip. The installed
# tree is then moved, to show that both packages find it where it lies.
#
#   scripts/check-install.sh [BUILD_DIR]      (default: build/native)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build/native}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zipex-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-install: $*" >&2
    exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install failed"
}
for file in include/zipex.h lib/libzipex.so bin/zipex lib/pkgconfig/zipex.pc \
            lib/cmake/zipex/zipexConfig.cmake lib/cmake/zipex/zipexConfigVersion.cmake \
            lib/cmake/zipex/zipexTargets.cmake share/man/man1/zipex.1; do
    [ -e "$prefix/$file" ] || fail "$file was not installed"
done
cmp -s "$root/cli/zipex.1" "$prefix/share/man/man1/zipex.1" ||
    fail "the installed manual page is not cli/zipex.1"
if command -v man >/dev/null; then
    MANPAGER=cat MANWIDTH=80 man -M "$prefix/share/man" zipex >/dev/null 2>&1 ||
        fail "man does not find the installed page below the prefix"
fi
"$prefix/bin/zipex" --version >/dev/null || fail "installed zipex --version failed"

# The consumer: fixed answers, a missing archive, then the archive named on the command line.
mkdir -p "$work/consumer"
cat >"$work/consumer/main.c" <<'C'
#include <zipex.h>
#include <stdio.h>

static int calls;

static uint16_t ZIPEX_CALL count(int32_t kind, int32_t value1, int32_t value2,
                                 const char *password) {
    (void)kind; (void)value1; (void)value2; (void)password;
    ++calls;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 3) return 100;
    if (ZipGetVersion() != 0x410) return 101;
    if (ZipRegister() != 0) return 102;
    ZipUnRegister();
    if (ZIP_Decompress("no-such-archive.zip", argv[2], count, NULL, 0) != ZR_OPEN_FAILED)
        return 103;
    if (calls != 0) return 104;
    uint16_t result = ZIP_Decompress(argv[1], argv[2], count, NULL, ZIPEX_KEEP_FOLDERS);
    printf("result %u after %d callbacks\n", (unsigned)result, calls);
    return result == ZR_OK && calls > 0 ? 0 : 105;
}
C
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(zipex_consumer C)
find_package(zipex 1 REQUIRED)
add_executable(consumer main.c)
target_compile_options(consumer PRIVATE -Wall -Wextra -Werror)
target_link_libraries(consumer PRIVATE zipex::zipex)
CMAKE

mkdir -p "$work/data/docs"
echo "installed and linked" >"$work/data/docs/note.txt"
(cd "$work/data" && zip -q -r "$work/sample.zip" docs)

# Runs a consumer on the sample archive and checks the extracted file.
run_consumer() {
    local program=$1 out=$2
    mkdir -p "$out"
    "$program" "$work/sample.zip" "$out" || fail "$program failed with $?"
    cmp -s "$work/data/docs/note.txt" "$out/docs/note.txt" ||
        fail "$program did not extract docs/note.txt"
}

check_packages() {
    local at=$1 tag=$2
    cmake -S "$work/consumer" -B "$work/build-$tag" -DCMAKE_PREFIX_PATH="$at" \
        >"$work/cmake-$tag.log" 2>&1 || { cat "$work/cmake-$tag.log" >&2; fail "find_package(zipex) failed"; }
    cmake --build "$work/build-$tag" >>"$work/cmake-$tag.log" 2>&1 ||
        { cat "$work/cmake-$tag.log" >&2; fail "consumer build with CMake failed"; }
    run_consumer "$work/build-$tag/consumer" "$work/out-cmake-$tag"

    local flags
    flags=$(PKG_CONFIG_PATH="$at/lib/pkgconfig" pkg-config --cflags --libs zipex) ||
        fail "pkg-config zipex failed"
    local include
    include=$(PKG_CONFIG_PATH="$at/lib/pkgconfig" pkg-config --variable=includedir zipex)
    [ "$(cd "$include" && pwd -P)" = "$(cd "$at/include" && pwd -P)" ] ||
        fail "pkg-config names $include, not the include folder below $at"
    # shellcheck disable=SC2086
    cc -Wall -Wextra -Werror -o "$work/consumer-pc-$tag" "$work/consumer/main.c" $flags ||
        fail "consumer build with pkg-config failed"
    LD_LIBRARY_PATH="$at/lib" run_consumer "$work/consumer-pc-$tag" "$work/out-pc-$tag"
    echo "check-install: find_package and pkg-config consumers work from $tag prefix"
}

check_packages "$prefix" installed
mv "$prefix" "$work/moved"
check_packages "$work/moved" moved
echo "check-install: passed"
