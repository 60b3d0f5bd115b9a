#!/usr/bin/env bash
# Shows zipex at work: installs what the native build needs, builds the command-line tool,
# extracts samples/demo.zip (its encrypted member with the sample's password) into a
# temporary folder and lists what came out.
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
echo
echo "Extracted into $out:"
(cd "$out" && find . -mindepth 1 | sort | while read -r entry; do
    if [ -d "$entry" ]; then
        printf '  %-40s  folder\n' "${entry#./}/"
    else
        printf '  %-40s  %6d bytes  %s\n' "${entry#./}" "$(stat -c %s "$entry")" \
            "$(date -r "$entry" '+%Y-%m-%d %H:%M:%S')"
    fi
done)
