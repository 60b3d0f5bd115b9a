#!/usr/bin/env bash
# Runs a Windows program under Wine and returns its exit code.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
#
# The Wine prefix lives in the build folder that holds the program (the nearest folder above
# it with a CMakeCache.txt), as BUILD/wineprefix, unless WINEPREFIX is already set. The first
# start creates the prefix (about 15 s); a lock keeps parallel test runs from creating it twice.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

find_build_dir() {
    local dir
    dir=$(cd "$(dirname "$1")" 2>/dev/null && pwd) || return 1
    while [ "$dir" != "/" ]; do
        if [ -f "$dir/CMakeCache.txt" ]; then
            echo "$dir"
            return 0
        fi
        dir=$(dirname "$dir")
    done
    return 1
}

if [ -z "${WINEPREFIX:-}" ]; then
    build_dir=$(find_build_dir "$1") || build_dir=$(find_build_dir "$PWD/.") || {
        echo "wine-run: no build folder above $1; set WINEPREFIX" >&2
        exit 2
    }
    export WINEPREFIX="$build_dir/wineprefix"
fi
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs when the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

prepare_prefix() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/system.reg" ]; then
            # A 32-bit prefix: the programs are 32-bit, and it starts faster.
            WINEARCH=win32 wineboot --init >/dev/null 2>&1 </dev/null
            wineserver -w
        fi
    ) 9>"$WINEPREFIX.lock"
}

prepare_prefix
exec wine "$@"
