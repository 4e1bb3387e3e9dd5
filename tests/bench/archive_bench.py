#!/usr/bin/env python3
"""Unpacking the runtime archive under Wine, against floors measured in the same run.

A runtime-sized tree (about 150 MiB in some 2,000 files: jars that do not compress, text and
binaries that do, a stand-in runtime in bin) is packed by GNU tar (-czf, names sorted) and
unpacked, pair by pair, by

  - the launcher: a media file carrying it as jre.tar.gz, run with -q -nocheck; the tree's
    stand-in JVM ends the process at its creation, so the run directory stays for checking;
  - the floor, inflate_floor.exe under Wine: zlib's inflate straight into its buffers and the
    same files written with CreateFileA and WriteFile (Wine's own floor);
  - GNU tar xzf natively (-m: the files keep their write times).

The launcher's unpacking is one phase of its run (after the payload copy, before the runtime
check), so it is timed as the floor is, from the files it writes: from the modification time
of the archive's first file (a tiny one) to the latest modification time of any file. The
floor's whole process is timed too. Goal: median per-pair ratio launcher / floor <= 1.15.
The ratio launcher / native tar is reported.

Memory: the peak resident set (/usr/bin/time -f %M around each wine process) of the launcher
for a 15 MiB and a 150 MiB archive of the same files, each run paired with the empty program
with the launcher's imports just before it. Goal: the launcher's peak above the yardstick
does not grow with the archive's size (by less than MEMORY_TOLERANCE_KIB).

Exit status: 0 when the goals are met, 3 when a goal is missed, 1 on errors.

Usage: archive_bench.py --launcher launcher.exe --mediabuild mediabuild --floor inflate_floor.exe
                        --yardstick empty_with_imports.exe --java java_standin.exe
                        --jvm jvm_standin.dll --work DIR [--runs N]
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

from extraction_bench import MEMORY_TOLERANCE_KIB, Runner, clear, prepare_prefix, summary, wine_env

MIB = 1 << 20
RATIO_GOAL = 1.15
FILES = 2000
RECORDS = {"standin.record", "jvm.record"}
BANNER = b'exit 0\r\njava version "1.8.0_301"\r\nJava(TM) SE Runtime Environment (build 1.8.0_301-b09)\r\n'


def content(rng, size):
    """Half incompressible bytes, half repeated text: about what a runtime's files give gzip."""
    noise = rng.randbytes(size // 2)
    text = (b"public final class Example%d { int field; }\n" % rng.randrange(1000)) * (size // 80 + 1)
    return noise + text[:size - len(noise)]


def make_tree(home, scale, java, jvm):
    """The tree and {relative path: size} of its files. scale 1 gives some 150 MiB."""
    rng = random.Random(20240601)
    sizes = {}

    def put(name, data):
        path = os.path.join(home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        sizes[name] = len(data)

    put("AAA-first.txt", b"first")
    put("bin/java.exe", open(java, "rb").read())
    put("bin/standin.script", BANNER)
    put("bin/client/jvm.dll", open(jvm, "rb").read())
    put("bin/client/jvm.script", b"create-exit 0\n")
    put("lib/rt.jar", rng.randbytes(int(60 * MIB * scale)))
    put("lib/modules", content(rng, int(30 * MIB * scale)))
    put("lib/tools.jar", rng.randbytes(int(10 * MIB * scale)))
    folders = ["lib/ext", "lib/security/policy", "include/win32", "legal/java.base", "legal/java.desktop",
               "lib/fonts", "lib/images/cursors", "demo/jfc/Font2DTest/src", "sample/nio/server", "man/ja/man1"]
    left = int(50 * MIB * scale)
    for i in range(FILES - len(sizes)):
        size = min(left, int(rng.expovariate(1 / (25000 * scale))))
        left -= size
        put("%s/file%04d.%s" % (rng.choice(folders), i, rng.choice(["class", "txt", "properties", "dll"])),
            content(rng, size))
    os.makedirs(os.path.join(home, "lib", "empty"), exist_ok=True)
    return sizes


def tar_gz(home, out):
    subprocess.run(["tar", "--sort=name", "-C", home, "-czf", out, "."], check=True)


def build_media(args, directory, archive, tar_size):
    config = {"settings": {"main_class": "bench.Main", "jre_tar_size": tar_size},
              "files": [{"name": "jre.tar.gz", "source": archive}]}
    config_path = os.path.join(directory, "media.json")
    with open(config_path, "w") as f:
        json.dump(config, f)
    media = os.path.join(directory, "media.exe")
    subprocess.run([args.mediabuild, "build", "--stub", args.launcher, "--config", config_path, "--out", media],
                   check=True, stdout=subprocess.DEVNULL)
    return media


def written(root, sizes, what):
    """Checks that root holds exactly the tree's files; returns the unpacking phase in seconds
    (first file's modification time to the latest one)."""
    found, latest = {}, 0
    for folder, _, names in os.walk(root):
        for name in names:
            if name in RECORDS:
                continue
            path = os.path.join(folder, name)
            stat = os.stat(path)
            found[os.path.relpath(path, root)] = stat.st_size
            latest = max(latest, stat.st_mtime_ns)
    if found != sizes:
        missing = sorted(set(sizes) - set(found))[:3]
        sys.exit("%s left %d files (%d expected), e.g. missing %s" % (what, len(found), len(sizes), missing))
    return (latest - os.stat(os.path.join(root, "AAA-first.txt")).st_mtime_ns) / 1e9


def main():
    p = argparse.ArgumentParser()
    for name in ("launcher", "mediabuild", "floor", "yardstick", "java", "jvm", "work"):
        p.add_argument("--" + name, required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--time-tool", default="/usr/bin/time")
    args = p.parse_args()
    if not os.access(args.time_tool, os.X_OK):
        sys.exit("%s is missing (Debian package time)" % args.time_tool)

    work = os.path.abspath(os.path.join(args.work, "archive"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prefix = os.path.abspath(os.path.join(args.work, "pfx"))
    env = wine_env(prefix)
    prepare_prefix(prefix, env, r"C:\benchtmp")
    tmp = os.path.join(prefix, "drive_c", "benchtmp")
    os.makedirs(tmp, exist_ok=True)
    floor_exe = os.path.join(prefix, "drive_c", "inflate_floor.exe")
    yardstick = os.path.join(prefix, "drive_c", "empty_with_imports.exe")
    shutil.copy(args.floor, floor_exe)
    shutil.copy(args.yardstick, yardstick)
    runner = Runner(args.time_tool, env, work)

    cases = {}
    for label, scale in (("big", 1.0), ("small", 0.1)):
        home = os.path.join(work, label, "home")
        sizes = make_tree(home, scale, args.java, args.jvm)
        archive = os.path.join(prefix, "drive_c", "jre-%s.tar.gz" % label)
        tar_gz(home, archive)
        tar_size = sum((size + 511) // 512 * 512 + 512 for size in sizes.values())
        media = build_media(args, os.path.join(work, label), archive, tar_size)
        shutil.rmtree(home)
        cases[label] = (media, archive, sizes)
    big_media, big_archive, big_sizes = cases["big"]

    def run_launcher(label):
        media, _, sizes = cases[label]
        clear(tmp)
        seconds, code, kib = runner.run([media, "-q", "-nocheck"])
        if code != 0:
            sys.exit("launcher ended with %d, expected 0 from the stand-in JVM's creation" % code)
        runs = [e for e in os.listdir(tmp) if e.lower().startswith("rnd") and "_dir" in e]
        if len(runs) != 1:
            sys.exit("launcher left %s in its TMP" % runs)
        return written(os.path.join(tmp, runs[0], "jre"), sizes, "launcher"), seconds, kib

    def run_floor():
        clear(tmp)
        seconds, code, _ = runner.run([floor_exe, big_archive, r"C:\benchtmp\jre"])
        if code != 0:
            sys.exit("floor ended with %d" % code)
        return written(os.path.join(tmp, "jre"), big_sizes, "floor"), seconds

    def run_tar():
        clear(tmp)
        target = os.path.join(tmp, "jre")
        os.makedirs(target)
        start = time.perf_counter()
        subprocess.run(["tar", "-m", "-xzf", big_archive, "-C", target], check=True)
        seconds = time.perf_counter() - start
        written(target, big_sizes, "tar")
        return seconds

    def run_yardstick():
        seconds, code, kib = runner.run([yardstick])
        if code != 0:
            sys.exit("yardstick ended with %d" % code)
        return kib

    # Warm the page cache, the server, the version cache and the desktop process first.
    for _ in range(2):
        run_launcher("big")
        run_floor()
        run_tar()

    phase_l, phase_f, wall_l, wall_f, wall_t = [], [], [], [], []
    for _ in range(args.runs):
        phase, seconds, _ = run_launcher("big")
        phase_l.append(phase)
        wall_l.append(seconds)
        phase, seconds = run_floor()
        phase_f.append(phase)
        wall_f.append(seconds)
        wall_t.append(run_tar())
    ratios = [a / b for a, b in zip(phase_l, phase_f)]
    native = [a / b for a, b in zip(phase_l, wall_t)]

    peak = {"ysmall": [], "lsmall": [], "ybig": [], "lbig": []}
    for _ in range(args.runs):
        for label in ("small", "big"):
            peak["y" + label].append(run_yardstick())
            peak["l" + label].append(run_launcher(label)[2])
    above_small = [a - b for a, b in zip(peak["lsmall"], peak["ysmall"])]
    above_big = [a - b for a, b in zip(peak["lbig"], peak["ybig"])]
    clear(tmp)

    ratio_ok = statistics.median(ratios) <= RATIO_GOAL
    growth = statistics.median(above_big) - statistics.median(above_small)
    memory_ok = growth < MEMORY_TOLERANCE_KIB
    total = sum(big_sizes.values())
    print("archive %.1f MiB gzip, %.1f MiB in %d files; %d runs each; seconds"
          % (os.path.getsize(big_archive) / MIB, total / MIB, len(big_sizes), args.runs))
    print("  launcher, unpacking phase               %s" % summary(phase_l, "%.3f"))
    print("  floor (inflate + write), same measure   %s" % summary(phase_f, "%.3f"))
    print("  GNU tar xzf natively, wall              %s" % summary(wall_t, "%.3f"))
    print("  launcher -q -nocheck, whole run         %s" % summary(wall_l, "%.3f"))
    print("  floor, whole process                    %s" % summary(wall_f, "%.3f"))
    print("  per-pair ratios launcher / floor: %s" % " ".join("%.2f" % r for r in ratios))
    print("ratio launcher / floor: %s; goal <= %.2f: %s"
          % (summary(ratios, "%.2f"), RATIO_GOAL, "met" if ratio_ok else "MISSED"))
    print("ratio launcher / native tar: %s" % summary(native, "%.2f"))
    print("peak memory, KiB (%d runs each):" % args.runs)
    print("  yardstick                               %s" % summary(peak["ysmall"] + peak["ybig"], "%d"))
    print("  launcher, %5.1f MiB archive             %s" % (os.path.getsize(cases["small"][1]) / MIB,
                                                            summary(peak["lsmall"], "%d")))
    print("  launcher, %5.1f MiB archive             %s" % (os.path.getsize(big_archive) / MIB,
                                                            summary(peak["lbig"], "%d")))
    print("growth from the small to the big archive (medians above yardstick): %d KiB; goal < %d KiB: %s"
          % (growth, MEMORY_TOLERANCE_KIB, "met" if memory_ok else "MISSED"))
    return 0 if ratio_ok and memory_ok else 3


if __name__ == "__main__":
    sys.exit(main())
