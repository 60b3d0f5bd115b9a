#!/usr/bin/env bash
# Refuses an #include whose path climbs out of a folder ("../engine/x.h", "stream/../cli/x.h")
# or starts at the file system's root. The compiler resolves such a path from the including
# file's own folder or from nowhere, never through the layer's include root, so it would let a
# layer reach the headers of a layer above it. With --forbid LAYER=FOLDER it also refuses an
# include of FOLDER's headers in LAYER's sources, for a layer that must reach a lower one only
# through another (the cli reaches the engine only through the tool).
#
#   tests/layers/check_includes.sh [--forbid LAYER=FOLDER]... SOURCE_DIR LAYER...
#
# Scans the sources of each layer's folder that exists; lists every offending line as
# file:line: text and fails when there is one.
set -euo pipefail

forbidden=()
while [ "${1:-}" = "--forbid" ]; do
    forbidden+=("$2")
    shift 2
done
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
if [ $status -gt 1 ]; then
    echo "check-includes: grep failed" >&2
    exit 1
fi
# An include, in the user layer's folder, of a header of the forbidden folder.
for rule in "${forbidden[@]}"; do
    user=${rule%%=*}
    folder=${rule#*=}
    [ -d "$user" ] || continue
    seam='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'"$folder"'/'
    status=0
    more=$(grep -rnE "${sources[@]}" "$seam" "$user") || status=$?
    if [ $status -gt 1 ]; then
        echo "check-includes: grep failed" >&2
        exit 1
    fi
    if [ $status -eq 0 ]; then
        offending+=${offending:+$'\n'}$more
    fi
done
if [ -n "$offending" ]; then
    echo "check-includes: includes that bypass the layers' include roots or a forbidden seam:" >&2
    echo "$offending" >&2
    exit 1
fi
echo "check-includes: no include climbs out of its folder in:" "${folders[@]}"
