#!/usr/bin/env bash
# The launcher's benchmarks. Every figure is compared with a yardstick measured in
# the same run, pair by pair, under Wine in one private prefix and one Wine
# session (its server started once, here, so that no figure pays for its
# start), everything pinned to two CPUs (PIN_CPUS, default the two idlest).
# Each ratio or difference is printed with its spread: median, quartiles, range.
#  0. Stub sizes: the 32-bit stub at most 160 KiB, the 64-bit one (WIN64_BUILD,
#     when built) within 15 % of it.
#  1. CRC-32: crcUpdate (i686, linked with MinGW zlib) against the plain
#     byte-wise table-driven loop over the same 200 MiB buffer, timed
#     alternately in one i686 process (bench_crc.cpp). Prints the per-pair
#     factor byte-wise time / crcUpdate time; goal: median >= 15.
#  2. Verify + extraction of a 200 MiB media file by the launcher against the
#     floor of reading its payload twice and writing it once
#     (payload_copy_baseline.cpp), both with the launcher's DLL imports, run
#     alternately; goal: median per-pair ratio <= 1.15 (extraction_bench.py).
#  3. Peak memory (/usr/bin/time -f %M around each wine run) of the launcher
#     for a 20 MiB and a 200 MiB media file against an empty program with the
#     launcher's imports (empty_with_imports.cpp); goal: the launcher's peak
#     above the yardstick does not grow with the payload.
#  4. Start-up: process start to the JNI_CreateJavaVM call (a stand-in runtime
#     found by the search, its version cached, its JVM ending the process at
#     creation) against the empty program with the launcher's imports, pair by
#     pair from a small parent inside one Wine session (start_parent.cpp);
#     goal: median difference <= 15 ms (start_bench.py). With AGAINST set to
#     another stub (today's, say), also the launcher against a media file built
#     on that stub, pair by pair: what this stub's start costs beyond it.
#  5. Runtime archive: a runtime-sized archive (about 150 MiB in 2,000 files,
#     GNU tar) unpacked by the launcher against inflate_floor.cpp (zlib's
#     inflate and the same files written) under Wine, pair by pair, and GNU tar
#     natively; goal: median ratio launcher / floor <= 1.15; and the launcher's
#     peak memory flat from a 15 to a 150 MiB archive (archive_bench.py).
# The yardstick and the floor must import the same DLLs as the launcher:
# checked below from the images (import and delay-import tables).
#
# Usage: tests/bench/run.sh [WORK_DIR]   (default build/bench)
# Environment: WIN_BUILD / NATIVE_BUILD name existing build directories with
# launcher.exe and mediabuild; otherwise both are built under WORK_DIR.
# WIN64_BUILD (default build/win64 of the source tree) holds the 64-bit stub.
# PARTS names the parts to run (default all: sizes crc extraction start archive).
# CRC_DIR is the folder of crc32.h / crc32.cpp (default media/).
# Needs about 2 GB of disk in WORK_DIR and takes a few minutes.
# Exit status: 0 when every goal is met, 3 when one is missed, other on errors.
set -euo pipefail

SRC="$(cd "$(dirname "$0")/../.." && pwd)"
BENCH="$SRC/tests/bench"
WORK="$(mkdir -p "${1:-$SRC/build/bench}" && cd "${1:-$SRC/build/bench}" && pwd)"
WIN_BUILD="${WIN_BUILD:-$WORK/win}"
NATIVE_BUILD="${NATIVE_BUILD:-$WORK/native}"
CRC_DIR="${CRC_DIR:-$SRC/media}"
RUNS="${RUNS:-9}"
PARTS="${PARTS:-sizes crc extraction start archive}"
wanted() { case " $PARTS " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

if [ ! -x /usr/bin/time ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends time >/dev/null
fi
if [ ! -f "$WIN_BUILD/launcher/launcher.exe" ]; then
  cmake -S "$SRC" -B "$WIN_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$SRC/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$WIN_BUILD" launcher >/dev/null
fi
if [ ! -x "$NATIVE_BUILD/tools/mediabuild/mediabuild" ]; then
  cmake -S "$SRC" -B "$NATIVE_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  ninja -C "$NATIVE_BUILD" mediabuild >/dev/null
fi
LAUNCHER="$WIN_BUILD/launcher/launcher.exe"
LAUNCHER64="${WIN64_BUILD:-$SRC/build/win64}/launcher/launcher.exe"

# The yardstick and the floor are built like the launcher: size-optimised,
# static runtime, GUI subsystem.
GXX=i686-w64-mingw32-g++
WINFLAGS=(-std=c++17 -Wall -Wextra -Os -DNDEBUG -static -s -mwindows -I"$BENCH")
"$GXX" "${WINFLAGS[@]}" "$BENCH/empty_with_imports.cpp" -o "$WORK/empty_with_imports.exe" -lcomctl32 -lcomdlg32
"$GXX" "${WINFLAGS[@]}" "$BENCH/payload_copy_baseline.cpp" -o "$WORK/payload_copy_baseline.exe" -lcomctl32 -lcomdlg32
"$GXX" "${WINFLAGS[@]}" "$BENCH/inflate_floor.cpp" -o "$WORK/inflate_floor.exe" -lz -lcomctl32 -lcomdlg32
"$GXX" -std=c++17 -Wall -Wextra -O2 -DNDEBUG -static -I"$SRC" -I"$CRC_DIR" "$BENCH/bench_crc.cpp" \
  "$CRC_DIR/crc32.cpp" -o "$WORK/bench_crc.exe" -lz
"$GXX" -std=c++17 -O2 -static -s "$BENCH/start_parent.cpp" -o "$WORK/start_parent.exe"
# The runtime stand-ins of the tests, built here as the tests' CMake builds them.
FIXTURES="$SRC/tests/fixtures/runtime"
JDK_INCLUDE="${JDK_INCLUDE:-/usr/lib/jvm/java-17-openjdk-amd64/include}"
"$GXX" -std=c++17 -O2 -static -s "$FIXTURES/java_standin.cpp" -o "$WORK/java_standin.exe"
"$GXX" -std=c++17 -O2 -static -s -shared -Wl,--kill-at -I"$SRC/cmake/jni_win32" -idirafter "$JDK_INCLUDE" \
  "$FIXTURES/jvm_standin.cpp" "$FIXTURES/jni_standin.cpp" -o "$WORK/jvm_standin.dll"

# The DLLs, whether resolved at load or at first call: the launcher loads those
# other than kernel32 and the C runtime at their first call (some only in the
# runs that need them), the yardstick and the floor load every one of them
# with the image, as the launcher did before.
imports() { python3 "$SRC/tests/build/pe_image.py" "$1" | awk '$1 == "load" || $1 == "delay" { print $2 }' | sort -u; }
expected="$(imports "$LAUNCHER")"
for exe in empty_with_imports.exe payload_copy_baseline.exe inflate_floor.exe; do
  if [ "$(imports "$WORK/$exe")" != "$expected" ]; then
    echo "$exe imports $(imports "$WORK/$exe" | tr '\n' ' ')but the launcher $(echo "$expected" | tr '\n' ' ')" >&2
    echo "adjust tests/bench/launcher_imports.h" >&2
    exit 1
  fi
done
echo "== imports of launcher, yardstick and floor: $(echo "$expected" | tr '\n' ' ')"

status=0
if wanted sizes; then
  echo "== stub sizes"
  size32=$(stat -c %s "$LAUNCHER")
  if [ "$size32" -le $((160 * 1024)) ]; then verdict=met; else verdict=MISSED; status=3; fi
  echo "32-bit stub: $size32 bytes; goal <= $((160 * 1024)): $verdict"
  if [ -f "$LAUNCHER64" ]; then
    size64=$(stat -c %s "$LAUNCHER64")
    ratio=$(awk -v a="$size64" -v b="$size32" 'BEGIN { printf "%.3f", a / b }')
    if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.15) }'; then verdict=met; else verdict=MISSED; status=3; fi
    echo "64-bit stub: $size64 bytes, $ratio times the 32-bit one; goal <= 1.15: $verdict"
  fi
fi

# Pinned: moving between CPUs of a shared machine disturbs the figures more
# than anything measured. The server and every program below inherit the set.
# Without PIN_CPUS: the two CPUs that were idlest over one second.
idlest_cpus() {
  python3 - <<'PY'
import time
def idle():
    out = {}
    for line in open("/proc/stat"):
        f = line.split()
        if f[0].startswith("cpu") and f[0] != "cpu":
            v = list(map(int, f[1:]))
            out[int(f[0][3:])] = (v[3] + v[4], sum(v))
    return out
a = idle(); time.sleep(1); b = idle()
share = {c: (b[c][0] - a[c][0]) / max(1, b[c][1] - a[c][1]) for c in a if c in b}
print(",".join(str(c) for c in sorted(sorted(share, key=share.get, reverse=True)[:2])))
PY
}
PIN=()
if command -v taskset >/dev/null; then
  PIN_CPUS="${PIN_CPUS:-$(idlest_cpus)}"
  PIN=(taskset -c "$PIN_CPUS")
  echo "== pinned to CPUs $PIN_CPUS; load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
fi

export WINEPREFIX="$WORK/run/pfx" WINEARCH=win32 WINEDEBUG=-all
unset DISPLAY
mkdir -p "$WORK/run"
# Server and services started here, once for every benchmark, with every
# descriptor redirected: whatever starts them hands them its stdout, and they keep it open.
[ -d "$WINEPREFIX/drive_c" ] || "${PIN[@]}" wineboot -i </dev/null >/dev/null 2>&1
"${PIN[@]}" wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
"${PIN[@]}" wine wineboot </dev/null >/dev/null 2>&1 || true

if wanted crc; then
  echo "== CRC-32 under Wine (i686): crcUpdate against the byte-wise table loop, 200 MiB, $RUNS pairs"
  rc=0
  "${PIN[@]}" wine "$WORK/bench_crc.exe" "$RUNS" </dev/null >"$WORK/crc.txt" 2>&1 || rc=$?
  tr -d '\r' <"$WORK/crc.txt"
  [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || exit "$rc"
  [ "$rc" -eq 0 ] || status=3
fi

if wanted extraction; then
  echo "== verify + extraction and peak memory under Wine"
  rc=0
  "${PIN[@]}" python3 "$BENCH/extraction_bench.py" --launcher "$LAUNCHER" \
    --mediabuild "$NATIVE_BUILD/tools/mediabuild/mediabuild" --baseline "$WORK/payload_copy_baseline.exe" \
    --yardstick "$WORK/empty_with_imports.exe" --work "$WORK/run" --runs "$RUNS" || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || exit "$rc"
  [ "$rc" -eq 0 ] || status=3
fi

if wanted start; then
  echo "== start-up to the JVM's creation under Wine"
  rc=0
  (cd "$BENCH" && "${PIN[@]}" python3 start_bench.py --launcher "$LAUNCHER" \
    --mediabuild "$NATIVE_BUILD/tools/mediabuild/mediabuild" --parent "$WORK/start_parent.exe" \
    --yardstick "$WORK/empty_with_imports.exe" --java "$WORK/java_standin.exe" --jvm "$WORK/jvm_standin.dll" \
    --work "$WORK/run" --runs "$((RUNS * 2 + 1))" ${AGAINST:+--against "$AGAINST"}) || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || exit "$rc"
  [ "$rc" -eq 0 ] || status=3
fi

if wanted archive; then
  echo "== runtime archive: unpacking and peak memory under Wine"
  rc=0
  (cd "$BENCH" && "${PIN[@]}" python3 archive_bench.py --launcher "$LAUNCHER" \
    --mediabuild "$NATIVE_BUILD/tools/mediabuild/mediabuild" --floor "$WORK/inflate_floor.exe" \
    --yardstick "$WORK/empty_with_imports.exe" --java "$WORK/java_standin.exe" --jvm "$WORK/jvm_standin.dll" \
    --work "$WORK/run" --runs "$RUNS") || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 3 ] || exit "$rc"
  [ "$rc" -eq 0 ] || status=3
fi
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"
exit "$status"
