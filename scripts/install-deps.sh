#!/usr/bin/env bash
# Installs every Debian package the build and the tests need; skips what is present.
set -euo pipefail
pkgs=(cmake ninja-build g++ clang-14 libclang-rt-14-dev googletest libgtest-dev nlohmann-json3-dev
      g++-mingw-w64-i686 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev zlib1g-dev
      wine wine32:i386 wine64 xvfb xauth x11-apps imagemagick python3 python3-pytest tar gzip
      openjdk-17-jdk-headless)
pkgs+=(osslsigncode openssl)  # signing media files in the tests
pkgs+=(libarchive-tools)  # bsdtar: archives the runtime archive reader is checked against
pkgs+=(openjdk-17-jre)  # AWT for the Java side's first-window tests
pkgs+=(icoutils)  # wrestool: reads back the icon, version and manifest resources the builder writes
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
