#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12, as root, through apt-get.
#
#   scripts/install-deps.sh            everything: native, Windows cross build and Wine, fuzzing
#   scripts/install-deps.sh --native   only the native build and its tests
#
# Idempotent: when every package is already installed, apt is not touched at all.
set -euo pipefail

native_packages=(g++ make cmake pkg-config libgtest-dev libgmock-dev googletest zlib1g-dev
                 libbz2-dev liblzma-dev libzstd-dev libssl-dev
                 zip unzip 7zip libarchive-tools python3
                 golang-1.19-src libpython3.11-testsuite librust-zip-dev)
windows_packages=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 locales)
fuzz_packages=(clang libclang-rt-14-dev)
# The zstd command makes the seeds of the zstd fuzz target.
fuzz_packages+=(zstd)

packages=("${native_packages[@]}")
case "${1:-}" in
    --native) ;;
    "") packages+=("${windows_packages[@]}" "${fuzz_packages[@]}") ;;
    *) echo "usage: $0 [--native]" >&2; exit 2 ;;
esac

is_installed() {
    [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]
}

missing=()
for package in "${packages[@]}"; do
    is_installed "$package" || missing+=("$package")
done
# Wine takes its ANSI code page from the locale: LANG=ja_JP.UTF-8 gives code page 932 only
# when that locale has been generated.
ja_locale_ready() {
    locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'
}

make_ja_locale() {
    [ "${1:-}" = --native ] && return 0
    ja_locale_ready && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: the ja_JP.UTF-8 locale is missing; run as root to generate it" >&2
        return 1
    fi
    grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null || echo 'ja_JP.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
    ja_locale_ready || { echo "install-deps: ja_JP.UTF-8 could not be generated" >&2; return 1; }
    echo "install-deps: generated the ja_JP.UTF-8 locale"
}

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#packages[@]} packages present"
    make_ja_locale "${1:-}"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing ${missing[*]}; run as root to install them" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
needs_i386=no
for package in "${missing[@]}"; do
    case "$package" in *:i386) needs_i386=yes ;; esac
done
if [ $needs_i386 = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi

echo "install-deps: installing ${missing[*]}"
apt-get update -qq </dev/null
apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
for package in "${missing[@]}"; do
    if ! is_installed "$package"; then
        echo "install-deps: $package did not install" >&2
        exit 1
    fi
done
make_ja_locale "${1:-}"
echo "install-deps: done"
