#!/usr/bin/env bash
# Installs what is missing and builds both configurations: build/win (MinGW,
# Release: the launcher stub and the Win32 test programs) and build/native
# (clang 14 with sanitizers: the builder, unit tests, fuzzers, the test runner).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/win -j "$jobs"
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DLAUNCHER_SANITIZE=ON -DLAUNCHER_FUZZ=ON -DLAUNCHER_WIN_BUILD="$root/build/win"
cmake --build build/native -j "$jobs"
