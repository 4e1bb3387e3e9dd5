#!/usr/bin/env bash
# Installs what is missing, builds everything, builds a demo media file from
# examples/demo and runs it under Wine in quiet mode, then prints its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh

out=build/demo
mkdir -p "$out"
mediabuild=build/native/tools/mediabuild/mediabuild
"$mediabuild" build --stub build/win/launcher/launcher.exe --config examples/demo/setup.json --out "$out/setup.exe"
"$mediabuild" inspect "$out/setup.exe"
echo
export LAUNCHER_WINE_CACHE="$root/build/native/wine-cache"
PYTHONPATH="$root/tests/harness" /usr/bin/python3 tests/harness/wineenv.py exec -- \
  /usr/bin/python3 scripts/demo_run.py "$out/setup.exe" -q
