#!/usr/bin/env bash
# Installs what is missing, builds everything, builds the demo application
# (examples/demo/app, javac) and a media file with it and the Java side from
# examples/demo/setup.json, then shows the whole road: under Wine the launcher
# runs the media file up to the JVM (a stand-in runtime; no Windows JVM here)
# and prints its log; then the same Java side and application run for real
# against Debian's OpenJDK with what the launcher handed its JVM.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/build.sh

jdk=$(sed -n 's/^JDK_HOME:PATH=//p' build/native/CMakeCache.txt)
out=build/demo
rm -rf "$out/classes"
mkdir -p "$out/classes"
"$jdk/bin/javac" --release 8 -encoding UTF-8 -Xlint:-options -cp build/native/javaside/javaside.jar \
  -d "$out/classes" examples/demo/app/com/example/greeting/Greeting.java
"$jdk/bin/jar" --create --file "$out/greeting.jar" -C "$out/classes" .

mediabuild=build/native/tools/mediabuild/mediabuild
"$mediabuild" build --stub build/win/launcher/launcher.exe --config examples/demo/setup.json --out "$out/setup.exe"
"$mediabuild" inspect "$out/setup.exe"
echo
export LAUNCHER_WINE_CACHE="$root/build/native/wine-cache"
export LAUNCHER_WIN_BUILD="$root/build/win"
PYTHONPATH="$root/tests/harness" /usr/bin/python3 tests/harness/wineenv.py exec -- \
  /usr/bin/python3 scripts/demo_run.py "$out/setup.exe" -q "Hello Wine" "Grüße 日本"
