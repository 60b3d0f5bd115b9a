#!/usr/bin/env bash
# Checks the tables of zipex.dll: the export table holds exactly the four decorated __stdcall
# names, and the import table names only system DLLs (the runtimes are linked in).
#
#   scripts/check-dll.sh [build/win32/bin/zipex.dll]
set -euo pipefail

dll=${1:-build/win32/bin/zipex.dll}
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
expected_exports="_ZIP_Decompress@20 _ZipGetVersion@0 _ZipRegister@0 _ZipUnRegister@0"
allowed_imports="kernel32.dll user32.dll msvcrt.dll"

if [ ! -f "$dll" ]; then
    echo "check-dll: $dll not found" >&2
    exit 1
fi
tables=$("$objdump" -p "$dll")

# The names listed under "[Ordinal/Name Pointer] Table", one per line, sorted.
exports=$(printf '%s\n' "$tables" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
         inside && /^[ \t]*$/ { inside = 0 }
         inside && /^\t\[ *[0-9]+\]/ { print $NF }' | sort)
imports=$(printf '%s\n' "$tables" | awk '/^\tDLL Name:/ { print tolower($3) }' | sort -u)

status=0
want=$(printf '%s\n' $expected_exports | sort)
if [ "$exports" != "$want" ]; then
    echo "check-dll: export table of $dll differs:" >&2
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$exports") >&2 || true
    status=1
fi
for dll_name in $imports; do
    case " $allowed_imports " in
        *" $dll_name "*) ;;
        *) echo "check-dll: $dll imports $dll_name, which is not a system DLL" >&2; status=1 ;;
    esac
done
if [ -z "$imports" ]; then
    echo "check-dll: no import table found in $dll" >&2
    status=1
fi

if [ $status -eq 0 ]; then
    echo "check-dll: exports:" $exports
    echo "check-dll: imports:" $imports
fi
exit $status
