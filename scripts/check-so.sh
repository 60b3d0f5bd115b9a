#!/usr/bin/env bash
# Checks that libzipex.so defines exactly the four public functions in its dynamic symbol
# table, with C linkage.
#
#   scripts/check-so.sh [build/native/lib/libzipex.so]
set -euo pipefail

lib=${1:-build/native/lib/libzipex.so}
want=$(printf '%s\n' ZIP_Decompress ZipGetVersion ZipRegister ZipUnRegister | sort)

if [ ! -f "$lib" ]; then
    echo "check-so: $lib not found" >&2
    exit 1
fi
# Symbols the library defines itself (section index not UND), functions or otherwise.
have=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort)
if [ "$have" != "$want" ]; then
    echo "check-so: dynamic symbols of $lib differ:" >&2
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$have") >&2 || true
    exit 1
fi
types=$(nm -D --defined-only "$lib" | awk '{ print $2 }' | sort -u)
if [ "$types" != "T" ]; then
    echo "check-so: expected four functions (T), found symbol types: $types" >&2
    exit 1
fi
echo "check-so: exports:" $have
