#!/usr/bin/env bash
# Shows zipex at work: installs what the native build needs, builds the command-line tool,
# extracts samples/demo.zip (its encrypted member with the sample's password) into a
# temporary folder and lists what came out, with the compression method of each file: the
# demo holds a member of every method zipex decodes.
#
#   scripts/demo.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh --native
mkdir -p build
cmake -S . -B build/native >build/native.configure.log 2>&1 || { cat build/native.configure.log; exit 1; }
cmake --build build/native -j "$(nproc)" --target zipex_cli

out=$(mktemp -d "${TMPDIR:-/tmp}/zipex-demo.XXXXXX")
echo
echo "\$ zipex -P zipex-demo -d $out samples/demo.zip"
build/native/bin/zipex -P zipex-demo -d "$out" samples/demo.zip

# Each member's method as the archive's central directory gives it: the name, a tab, the method.
methods=$(python3 - samples/demo.zip <<'EOF'
import sys
import zipfile

for info in zipfile.ZipFile(sys.argv[1]).infolist():
    method = info.compress_type
    if method == 0:
        label = "stored"
    elif method == 1:
        label = "shrunk"
    elif 2 <= method <= 5:
        label = "reduced, factor %d" % (method - 1)
    elif method == 6:
        label = "imploded, %s window, %s" % ("8 KiB" if info.flag_bits & 2 else "4 KiB",
                                             "literal tree" if info.flag_bits & 4 else
                                             "plain literals")
    elif method == 8:
        label = "deflated"
    else:
        label = "method %d" % method
    if info.flag_bits & 1:
        label += ", encrypted"
    print("%s\t%s" % (info.filename, label))
EOF
)

echo
echo "Extracted into $out:"
(cd "$out" && find . -mindepth 1 | sort | while read -r entry; do
    name=${entry#./}
    if [ -d "$entry" ]; then
        printf '  %-32s  folder\n' "$name/"
    else
        method=$(printf '%s\n' "$methods" | awk -F '\t' -v name="$name" '$1 == name { print $2 }')
        printf '  %-32s  %5d bytes  %s  %s\n' "$name" "$(stat -c %s "$entry")" \
            "$(date -r "$entry" '+%Y-%m-%d %H:%M:%S')" "$method"
    fi
done)
