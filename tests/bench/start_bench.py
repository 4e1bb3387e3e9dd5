#!/usr/bin/env python3
"""Start-up of the launcher up to the JVM's creation, against a yardstick in the same run.

The launcher runs a small media file in quiet mode; its search sequence finds an installed
stand-in runtime whose version is already in the version cache, and the stand-in's
JNI_CreateJavaVM ends the process at once (script line "create-exit 0"). So a run measures
process start, the payload check and extraction, the search, the library load and the
option assembly: everything up to the JVM's creation. The yardstick is an empty program
with the launcher's imports (under Wine loading comctl32 alone costs about 0.2 s, so a bare
program would be no yardstick). start_parent.exe, inside one Wine session, starts the two
alternately and times each from CreateProcess to its end; each pair gives one difference.
Goal: median difference <= 15 ms. The runtime's java.exe records every start: after the
warm-up run (which fills the cache) no measured run may start it.

With --against OTHER_STUB, a media file built the same way on that stub (today's, say)
runs pair by pair against the launcher's as well, and the median difference is what the
launcher's start costs beyond it (figure only, no goal).

Exit status: 0 when the goal is met, 3 when it is missed, 1 on errors.

Usage: start_bench.py --launcher launcher.exe --mediabuild mediabuild --parent start_parent.exe
                      --yardstick empty_with_imports.exe --java java_standin.exe
                      --jvm jvm_standin.dll --work DIR [--runs N] [--against launcher_before.exe]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

from extraction_bench import prepare_prefix, summary, wine_env

GOAL_MS = 15.0


def windows_path(prefix, path):
    """The Windows form of a file below the prefix's drive_c."""
    drive_c = os.path.join(prefix, "drive_c")
    return "C:\\" + os.path.relpath(path, drive_c).replace(os.sep, "\\")


def main():
    p = argparse.ArgumentParser()
    for name in ("launcher", "mediabuild", "parent", "yardstick", "java", "jvm", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--runs", type=int, default=21)
    p.add_argument("--against")
    args = p.parse_args()

    work = os.path.abspath(args.work)
    prefix = os.path.join(work, "pfx")
    env = wine_env(prefix)
    prepare_prefix(prefix, env, r"C:\benchtmp")
    root = os.path.join(prefix, "drive_c", "startbench")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(prefix, "drive_c", "benchtmp"), exist_ok=True)

    # The media file, a runtime beside it, the programs.
    bin_dir = os.path.join(root, "jre", "bin")
    os.makedirs(os.path.join(bin_dir, "client"))
    shutil.copy(args.java, os.path.join(bin_dir, "java.exe"))
    shutil.copy(args.jvm, os.path.join(bin_dir, "client", "jvm.dll"))
    with open(os.path.join(bin_dir, "standin.script"), "wb") as f:
        f.write(b'exit 0\r\njava version "1.8.0_301"\r\n')
    with open(os.path.join(bin_dir, "client", "jvm.script"), "w") as f:
        f.write("create-exit 0\n")
    with open(os.path.join(root, "app.jar"), "wb") as f:
        f.write(os.urandom(64 * 1024))
    config = {"settings": {"main_class": "bench.Main", "launcher_type": 1, "search_sequence": "B.\\jre"},
              "files": [{"name": "app.jar", "source": "app.jar"}], "checksum": True}
    with open(os.path.join(root, "media.json"), "w") as f:
        json.dump(config, f)
    media = os.path.join(root, "setup.exe")
    other = os.path.join(root, "setup_other.exe")
    for stub, out in ((args.launcher, media), (args.against, other)):
        if stub:
            subprocess.run([args.mediabuild, "build", "--stub", stub, "--config", os.path.join(root, "media.json"),
                            "--out", out], check=True, stdout=subprocess.DEVNULL)
    parent = os.path.join(root, "start_parent.exe")
    yardstick = os.path.join(root, "empty_with_imports.exe")
    shutil.copy(args.parent, parent)
    shutil.copy(args.yardstick, yardstick)

    def starts():
        path = os.path.join(bin_dir, "standin.record")
        return open(path, encoding="utf-8", errors="replace").read().count("\n") if os.path.exists(path) else 0

    def creates():
        path = os.path.join(bin_dir, "client", "jvm.record")
        if not os.path.exists(path):
            return 0
        return sum(line.startswith("create ") for line in open(path, encoding="utf-8", errors="replace"))

    # Warm-up: learns the version (one java.exe start) and fills the cache.
    warm = subprocess.run(["wine", media, "-q"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    if warm.returncode != 0 or creates() != 1:
        sys.exit("warm-up run ended with %d after %d JVM creations, expected 0 after 1" % (warm.returncode, creates()))
    before = starts()

    def measure(command_b, creations):
        command_a = '"%s" -q' % windows_path(prefix, media)
        proc = subprocess.run(["wine", parent, str(args.runs), command_a, command_b], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if proc.returncode != 0:
            sys.exit("start_parent failed (%d): %s" % (proc.returncode, proc.stderr))
        pairs = [tuple(float(x) for x in line.split()[2:4])
                 for line in proc.stdout.splitlines() if line.startswith("pair")]
        if len(pairs) != args.runs:
            sys.exit("expected %d pairs, got: %s" % (args.runs, proc.stdout))
        if starts() != before:
            sys.exit("java.exe was started %d times during the measured runs: the version cache was not used"
                     % (starts() - before))
        if creates() != creations:
            sys.exit("%d JVM creations, expected %d" % (creates(), creations))
        return pairs

    if args.against:
        pairs = measure('"%s" -q' % windows_path(prefix, other), 1 + 2 * args.runs)
        differences = [a - b for a, b in pairs]
        print("launcher against the other stub (%s): median %.1f ms against %.1f ms; difference per pair: "
              "median %.1f ms (%.1f to %.1f)"
              % (os.path.basename(args.against), statistics.median(a for a, _ in pairs),
                 statistics.median(b for _, b in pairs), statistics.median(differences), min(differences),
                 max(differences)))
    pairs = measure('"%s"' % windows_path(prefix, yardstick), 1 + (3 if args.against else 1) * args.runs)

    launcher = [a for a, _ in pairs]
    empty = [b for _, b in pairs]
    differences = [a - b for a, b in pairs]
    print("launcher to JNI_CreateJavaVM, ms: %s" % summary(launcher, "%.1f"))
    print("empty program with the launcher's imports, ms: %s" % summary(empty, "%.1f"))
    median = statistics.median(differences)
    print("difference per pair, ms: %s; goal <= %.0f ms: %s"
          % (summary(differences, "%.1f"), GOAL_MS, "met" if median <= GOAL_MS else "MISSED"))
    return 0 if median <= GOAL_MS else 3


if __name__ == "__main__":
    sys.exit(main())
