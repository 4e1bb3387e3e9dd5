#!/usr/bin/env bash
# Reproduces the payload benchmarks:
#  1. crcUpdate against zlib's crc32 over the same 200 MiB in memory (native,
#     Google Benchmark; goal: throughput ratio >= 0.9);
#  2. verify + extraction of a ~200 MiB media file by the launcher under Wine
#     against reading its payload twice and writing it once (goal: <= 1.5x),
#     and the launcher's peak RSS for 20 MiB and 200 MiB media files.
#
# Usage: tests/bench/run.sh [WORK_DIR]   (default build/bench)
# Environment: WIN_BUILD / NATIVE_BUILD name existing build directories with
# launcher.exe and mediabuild; otherwise both are built under WORK_DIR.
# Needs about 1.5 GB of disk in WORK_DIR and takes a few minutes.
set -euo pipefail

SRC="$(cd "$(dirname "$0")/../.." && pwd)"
WORK="$(mkdir -p "${1:-$SRC/build/bench}" && cd "${1:-$SRC/build/bench}" && pwd)"
WIN_BUILD="${WIN_BUILD:-$WORK/win}"
NATIVE_BUILD="${NATIVE_BUILD:-$WORK/native}"

if [ ! -f "$WIN_BUILD/launcher/launcher.exe" ]; then
  cmake -S "$SRC" -B "$WIN_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$WIN_BUILD" launcher >/dev/null
fi
if [ ! -x "$NATIVE_BUILD/tools/mediabuild/mediabuild" ]; then
  cmake -S "$SRC" -B "$NATIVE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$NATIVE_BUILD" mediabuild >/dev/null
fi

# The benchmark programs themselves: optimised, without sanitizers.
CXX="${CXX:-clang++-14}"
"$CXX" -std=c++17 -O2 -DNDEBUG -I"$SRC" "$SRC/tests/bench/bench_crc.cpp" "$SRC/media/crc32.cpp" \
  -o "$WORK/bench_crc" -lbenchmark -lz -lpthread
i686-w64-mingw32-g++ -std=c++17 -Os -static -I"$SRC" "$SRC/tests/bench/payload_copy_baseline.cpp" \
  "$SRC/media/pe_layout.cpp" -o "$WORK/payload_copy_baseline.exe"

echo "== CRC-32 throughput, 200 MiB in memory (fastest of 10 interleaved repetitions, one CPU)"
# Pinned: moving between CPUs of a shared machine disturbs the figures more than anything measured.
PIN=(); command -v taskset >/dev/null && PIN=(taskset -c "$(( $(nproc) - 1 ))")
"${PIN[@]}" "$WORK/bench_crc" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json --benchmark_out="$WORK/crc.json" \
  --benchmark_out_format=json >/dev/null 2>&1
python3 - "$WORK/crc.json" <<'EOF'
import json, sys
rows = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "min"}
for piece in ("16384", "209715200"):
    ours, zlib = rows["BM_crcUpdate/" + piece], rows["BM_zlibCrc32/" + piece]
    mib = 200.0
    t_ours, t_zlib = ours["real_time"] / 1000.0, zlib["real_time"] / 1000.0
    label = "16384-byte pieces" if piece == "16384" else "one call"
    print("%-18s crcUpdate %7.0f MiB/s  zlib crc32 %7.0f MiB/s  ratio %.2f (goal >= 0.9)"
          % (label, mib / t_ours, mib / t_zlib, t_zlib / t_ours))
EOF

echo "== verify + extraction under Wine"
python3 "$SRC/tests/bench/extraction_bench.py" --launcher "$WIN_BUILD/launcher/launcher.exe" \
  --mediabuild "$NATIVE_BUILD/tools/mediabuild/mediabuild" --baseline "$WORK/payload_copy_baseline.exe" \
  --work "$WORK/run"
