#!/usr/bin/env bash
# Installs everything both builds and all tests need on a Debian machine.
# Safe to run again: each step skips what is already in place.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
# A Debian installed with a root password has no sudo: say so where root is needed.
no_sudo() {
  echo "setup: installing needs root: run scripts/setup.sh as root, or install sudo" >&2
  exit 1
}
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
  command -v sudo >/dev/null || sudo=no_sudo
fi

packages=(
  build-essential cmake ninja-build pkg-config clang-format dpkg-dev
  nlohmann-json3-dev libutf8proc-dev libgtest-dev libgmock-dev zlib1g-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  libz-mingw-w64-dev
  wine64 curl nodejs npm chromium wrk nginx-light
  clang libclang-rt-dev lld
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# npm comes with the nodejs package where NodeSource provides it.
if [ ${#missing[@]} -gt 0 ] && command -v npm >/dev/null; then
  missing=("${missing[@]/npm/}")
fi
needed=()
for p in "${missing[@]}"; do [ -n "$p" ] && needed+=("$p"); done

# apt-get source needs deb-src entries for the machine's own suites.
add_deb_src() {
  local list=/etc/apt/sources.list.d/tessaview-deb-src.sources
  [ -e "$list" ] || [ -e "${list%.sources}.list" ] && return 0
  if grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources; then return 0; fi
  if grep -qs '^deb-src ' /etc/apt/sources.list; then return 0; fi
  local tmp
  tmp=$(mktemp)
  if [ -e /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$tmp"
    $sudo install -m 644 "$tmp" "$list"
  else
    grep '^deb ' /etc/apt/sources.list | grep -v 'packages.cloud.google.com' |
      sed 's/^deb /deb-src /' >"$tmp"
    $sudo install -m 644 "$tmp" "${list%.sources}.list"
  fi
  rm -f "$tmp"
  echo "updated"
}

# cpp-httplib comes from Debian 13 (trixie) whatever the machine's own release:
# its server reads bodies of every method and bounds headers and bodies in ways
# Debian 12's 0.11.4 does not. Source entries only: no package is installed
# from trixie.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
httplib_version=0.18.7
add_trixie_src() {
  local list=/etc/apt/sources.list.d/tessaview-trixie-src.sources
  [ "$codename" = trixie ] && return 0
  [ -e "$list" ] && return 0
  local tmp
  tmp=$(mktemp)
  cat >"$tmp" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie trixie-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: trixie-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $sudo install -m 644 "$tmp" "$list"
  rm -f "$tmp"
  echo "updated"
}
httplib_current() {
  grep -qs "#define CPPHTTPLIB_VERSION \"$httplib_version\"" "$deps/cpp-httplib/httplib.h"
}

need_update=0
[ ${#needed[@]} -gt 0 ] && need_update=1
httplib_current && [ -e "$deps/utf8proc/utf8proc.c" ] || {
  [ -n "$(add_deb_src)" ] && need_update=1
  [ -n "$(add_trixie_src)" ] && need_update=1
  httplib_current || need_update=1
}

if [ $need_update -eq 1 ]; then
  echo "setup: installing packages: ${needed[*]:-(none, updating package lists)}"
  $sudo apt-get update -qq
  if [ ${#needed[@]} -gt 0 ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${needed[@]}" >/dev/null
  fi
fi

# From Debian's source packages: cpp-httplib's single header, which the build
# splits into a header and a library of its own (Debian's binary package's
# library is built with TLS and compression), and utf8proc
# for the Windows build (Debian has no mingw build of it).
# An older fetched version is replaced.
fetch_source() {
  local pkg=$1 dir=$2 current=$3
  $current && return 0
  local tmp
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get source -qq "$pkg" >/dev/null 2>&1) || {
    echo "setup: apt-get source $pkg failed" >&2
    rm -rf "$tmp"
    return 1
  }
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  mv "$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$dir"
  rm -rf "$tmp"
}
utf8proc_present() { [ -e "$deps/utf8proc/utf8proc.c" ]; }
fetch_source cpp-httplib "$deps/cpp-httplib" httplib_current
# The machine's own release, like the Linux build's libutf8proc-dev, so both
# builds share one Unicode version.
fetch_source "utf8proc${codename:+/$codename}" "$deps/utf8proc" utf8proc_present
httplib_current || {
  echo "setup: $deps/cpp-httplib is not cpp-httplib $httplib_version" >&2
  exit 1
}

# Browser tests: playwright-core from the committed lock file, installed again
# when what is there differs from it (a checkout that changed the pin).
browser="$root/tests/browser"
if [ -e "$browser/package-lock.json" ] &&
  ! { [ -d "$browser/node_modules" ] && (cd "$browser" && npm ls --all >/dev/null 2>&1); }; then
  (cd "$browser" && npm ci --loglevel=error --no-audit --no-fund)
fi
