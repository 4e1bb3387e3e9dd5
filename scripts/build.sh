#!/usr/bin/env bash
# Installs what is missing and builds the configurations: build/win (MinGW i686,
# Release: the launcher stub and the Win32 test programs), build/win64 (MinGW
# x86-64, Release: the 64-bit stub) and build/native (clang 14 with sanitizers:
# the builder, unit tests, fuzzers, the test runner).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/win -j "$jobs"
# The 64-bit stub, and the Win32 programs its tests need in 64-bit form: the
# registry tool (which writes the 64-bit registry view), load_runtime and the
# resource probe (which has the 64-bit loader relocate a media file).
cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
cmake --build build/win64 -j "$jobs" --target launcher regtool load_runtime resource_probe
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DLAUNCHER_SANITIZE=ON -DLAUNCHER_FUZZ=ON -DLAUNCHER_WIN_BUILD="$root/build/win" \
  -DLAUNCHER_WIN64_BUILD="$root/build/win64"
cmake --build build/native -j "$jobs"
