"""Runs a media file under Wine (inside `wineenv.py exec`) with a stand-in Java runtime and
prints its exit code, output, diagnostic log and what its JVM received; then runs the same
String[] and launcher properties through the real Java side and application against
Debian's OpenJDK (tests/javaside/javaside_run) and prints what the application printed.

    demo_run.py MEDIA [ARGUMENT...]
"""

import os
import shutil
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path[:0] = [str(ROOT / "tests" / "harness"), str(ROOT / "tests" / "e2e"), str(ROOT / "tests" / "javaside")]

import launcher_harness as harness  # noqa: E402
import runtime_homes  # noqa: E402

NATIVE = ROOT / "build" / "native"
DEFAULTS = {
    "JAVASIDE_RUN": NATIVE / "tests" / "javaside" / "javaside_run",
    "JAVASIDE_JAR": NATIVE / "javaside" / "javaside.jar",
    "MEDIABUILD": NATIVE / "tools" / "mediabuild" / "mediabuild",
    # The JVM takes SIGSEGV and friends for itself; javaside_run is built with AddressSanitizer.
    "ASAN_OPTIONS": "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0",
}
for name, value in DEFAULTS.items():
    os.environ.setdefault(name, str(value))

import javaside_harness  # noqa: E402


def section(title):
    print(f"\n===== {title} =====")


media = Path(sys.argv[1]).resolve()
arguments = sys.argv[2:]

# A stand-in runtime (java.exe and a scripted jvm.dll), found through RUNDLE_JAVA_HOME.
home = media.parent / "jre"
shutil.rmtree(home, ignore_errors=True)
runtime_homes.make_runtime(home)
jvm_dir = home / "bin" / "client"

section("under Wine: the launcher, up to the JVM")
result = harness.run(media, arguments, timeout=120, env={"RUNDLE_JAVA_HOME": harness.to_windows(home)})
print(f"exit code: {result.exit_code}")
if result.out:
    print(f"standard output:\n{result.out}")
if result.err:
    print(f"standard error:\n{result.err}")
print(f"diagnostic log ({result.log_path}):\n{result.log}")
print(f"left in TMP: {result.tmp_entries}")

options = runtime_homes.jvm_options(jvm_dir)
parameters = runtime_homes.main_params(jvm_dir)
section("what the launcher handed its JVM")
for option in options:
    print(f"option: {option}")
calls = [e for e in runtime_homes.jvm_events(jvm_dir) if e.startswith(("findclass ", "method ", "main "))]
for call in calls:
    print(f"call:   {call}")
for index, parameter in enumerate(parameters):
    print(f"main[{index}]: {parameter}")
if result.exit_code != 0 or not parameters:
    sys.exit(f"the launch under Wine did not reach main (exit code {result.exit_code})")

section("natively: the same Java side and application on Debian's OpenJDK")
work = media.parent / "native-run"
shutil.rmtree(work, ignore_errors=True)
replay = javaside_harness.replay_launch(work, media, options, parameters)
print(f"exit code: {replay.exit_code}")
print(f"the application printed:\n{replay.out}")
if replay.err:
    print(f"standard error:\n{replay.err}")
sys.exit(0 if replay.exit_code == 0 else 1)
