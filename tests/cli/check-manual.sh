#!/usr/bin/env bash
# The manual page against the tool's own help: every option that --help prints (in its usage
# lines and in its list of options) and every exit status, with its meaning, appear in the
# page as man renders it, and man renders it without a warning. Skipped (77) when neither man
# nor groff is installed.
#
#   check-manual.sh TOOL PAGE
set -euo pipefail

tool=$1
page=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zipex-manual.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-manual: $*" >&2
    exit 1
}

# Renders the page as plain text, wide enough that no line of the help's wraps; warnings go
# to the second file.
render() {
    if command -v man >/dev/null; then
        LC_ALL=C.UTF-8 MANWIDTH=200 MANPAGER=cat man --warnings -l "$page" >"$1" 2>"$2"
    elif command -v groff >/dev/null; then
        LC_ALL=C.UTF-8 groff -man -ww -Tutf8 -rLL=200n "$page" 2>"$2" | col -b >"$1"
    else
        echo "check-manual: neither man nor groff is installed, skipped"
        exit 77
    fi
}

"$tool" --help >"$work/help"
render "$work/page" "$work/warnings" || fail "the page could not be rendered"
[ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "rendering the page warns"; }

# The options: every -x and --word in the usage lines and at the start of the option list's
# lines ("  -h, --help   ...").
{
    sed -n '1,/^$/p' "$work/help" | grep -oE '(^|[^-A-Za-z0-9])--?[A-Za-z][-A-Za-z]*' |
        sed -E 's/^[^-]//'
    grep -E '^  +-' "$work/help" | sed -E 's/^ +//; s/   .*//; s/ [A-Z]+$//' | tr ',' '\n' |
        sed -E 's/^ +//; s/ .*//'
} | sort -u >"$work/options"
[ -s "$work/options" ] || fail "no options found in --help"
while read -r option; do
    grep -qE -- "(^|[^-A-Za-z0-9])${option}([^-A-Za-z0-9]|$)" "$work/page" ||
        fail "option $option of --help is not in the page"
done <"$work/options"

# The exit statuses, each with the help's words for it, in the page's EXIT STATUS section.
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$work/page" | tr -s ' \t' ' ' >"$work/statuses"
grep -E '^ +[0-9]+  ' "$work/help" >"$work/help-statuses" || fail "no exit statuses in --help"
while read -r code meaning; do
    grep -qE "^ ?${code} " "$work/statuses" || fail "exit status $code is not in the page"
    grep -qF -- "$meaning" "$work/statuses" || fail "exit status $code: \"$meaning\" is not in the page"
done <"$work/help-statuses"
echo "check-manual: passed"
