#!/usr/bin/env bash
# Installs what is missing, builds the Windows and the native configuration
# and runs every test (unit, Win32 under Wine, fuzzers, end-to-end).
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
ctest --test-dir build/native -j "$jobs" --output-on-failure "$@"
