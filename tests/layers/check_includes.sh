#!/usr/bin/env bash
# Refuses an #include whose path climbs out of a folder ("../engine/x.h", "stream/../cli/x.h")
# or starts at the file system's root. The compiler resolves such a path from the including
# file's own folder or from nowhere, never through the layer's include root, so it would let a
# layer reach the headers of a layer above it.
#
#   tests/layers/check_includes.sh SOURCE_DIR LAYER...
#
# Scans the sources of each layer's folder that exists; lists every offending line as
# file:line: text and fails when there is one.
set -euo pipefail

root=$1
shift
folders=()
for layer in "$@"; do
    if [ -d "$root/$layer" ]; then
        folders+=("$layer")
    fi
done
if [ ${#folders[@]} -eq 0 ]; then
    echo "check-includes: no layer folder found below $root" >&2
    exit 1
fi

cd "$root"
# An include line, with the path in quotes or angle brackets, that holds ".." or begins with
# "/" or a drive letter.
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*\.\.|/|[A-Za-z]:)'
sources=(--include='*.[ch]' --include='*.[ch]pp' --include='*.cc' --include='*.cxx'
         --include='*.hh' --include='*.inc' --include='*.inl' --include='*.in')
status=0
offending=$(grep -rnE "${sources[@]}" "$pattern" "${folders[@]}") || status=$?
if [ $status -eq 0 ]; then
    echo "check-includes: includes that bypass the layers' include roots:" >&2
    echo "$offending" >&2
    exit 1
elif [ $status -ne 1 ]; then
    echo "check-includes: grep failed" >&2
    exit 1
fi
echo "check-includes: no include climbs out of its folder in:" "${folders[@]}"
