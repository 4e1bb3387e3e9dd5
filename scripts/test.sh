#!/usr/bin/env bash
# Installs what is missing, builds the Windows and the native configuration
# and runs every test (unit, Win32 under Wine, fuzzers, end-to-end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh
ctest --test-dir build/native -j "$(nproc)" --output-on-failure "$@"
