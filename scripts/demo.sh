#!/usr/bin/env bash
# Installs what is missing, builds everything, builds a demo media file from
# examples/demo and runs it under Wine in quiet mode, then prints its log.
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

out=build/demo
mkdir -p "$out"
mediabuild=build/native/tools/mediabuild/mediabuild
"$mediabuild" build --stub build/win/launcher/launcher.exe --config examples/demo/setup.json --out "$out/setup.exe"
"$mediabuild" inspect "$out/setup.exe"
echo
export LAUNCHER_WINE_CACHE="$root/build/wine-cache"
PYTHONPATH="$root/tests/harness" /usr/bin/python3 tests/harness/wineenv.py exec -- \
  /usr/bin/python3 scripts/demo_run.py "$out/setup.exe" -q
