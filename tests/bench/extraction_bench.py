#!/usr/bin/env python3
"""The launcher under Wine against yardsticks measured in the same run.

Time: verify + extraction of a 200 MiB media file by the launcher against the
floor (payload_copy_baseline.exe: reads the payload twice and writes it once,
with the launcher's DLL imports), run alternately, launcher then floor; each
pair gives one ratio. Goal: median ratio <= 1.15.

Memory: the peak resident set of the launcher for a 20 MiB and a 200 MiB media
file against an empty program with the launcher's imports
(empty_with_imports.exe), each wine process under /usr/bin/time -f %M so that
the figure is not inflated by this Python process (Linux carries a parent's
peak across fork and exec). Each launcher run is paired with a yardstick run
just before it. Goal: the launcher's peak above the yardstick does not grow
with the payload (by less than MEMORY_TOLERANCE_KIB from 20 to 200 MiB).

Exit status: 0 when the goals are met, 3 when a goal is missed, 1 on errors.

Usage: extraction_bench.py --launcher launcher.exe --mediabuild mediabuild
                           --baseline payload_copy_baseline.exe
                           --yardstick empty_with_imports.exe --work DIR [--runs N]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

MIB = 1 << 20
RATIO_GOAL = 1.15
# 180 MiB more payload; a buffer proportional to it would show as MiBs, while
# the same program's peak varies by a few hundred KiB from run to run.
MEMORY_TOLERANCE_KIB = 1024


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all")
    for name in ("RUNDLE_LOG", "VELKIT_LOG", "DISPLAY"):
        env.pop(name, None)
    # The files a run extracted are compared after it: the end-of-run cleanup keeps them
    # (its watcher still starts, as in every run, so its cost is measured).
    env["VELKIT_KEEP_TEMP"] = "yes"
    return env


def quiet(cmd, env):
    subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def prepare_prefix(prefix, env, tmp_windows):
    """The prefix and its persistent server; run.sh starts both once for all the benchmarks, so that
    every figure is measured in one Wine session (these calls then find them running)."""
    if not os.path.isdir(os.path.join(prefix, "drive_c")):
        quiet(["wineboot", "-i"], env)
    quiet(["wineserver", "-p"], env)
    quiet(["wine", "wineboot"], env)
    quiet(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
           "/t", "REG_DWORD", "/d", "0", "/f"], env)
    # Wine takes TMP from the registry, not from the Unix environment.
    quiet(["wine", "reg", "add", r"HKCU\Environment", "/v", "TMP", "/t", "REG_SZ", "/d", tmp_windows, "/f"], env)


class Runner:
    """Runs one wine process at a time under /usr/bin/time."""

    def __init__(self, time_tool, env, scratch):
        self.time_tool = time_tool
        self.env = env
        self.report = os.path.join(scratch, "time.out")

    def run(self, cmd):
        """Wall seconds, exit code and peak resident set (KiB) of `wine cmd...`."""
        if os.path.exists(self.report):
            os.remove(self.report)
        start = time.perf_counter()
        proc = subprocess.run([self.time_tool, "-f", "%M", "-o", self.report, "wine", *cmd], env=self.env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        with open(self.report) as f:
            # A non-zero exit adds a "Command exited with..." line before the figure.
            lines = [line.strip() for line in f if line.strip()]
        try:
            peak = int(lines[-1])
        except (IndexError, ValueError):
            sys.exit("no peak memory from %s: %r" % (self.time_tool, lines))
        return elapsed, proc.returncode, peak


def write_random(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 8 * MIB)
            f.write(os.urandom(n))
            left -= n


def build_media(args, directory, sizes):
    os.makedirs(directory, exist_ok=True)
    files = []
    for i, (name, size) in enumerate(sizes):
        source = "f%d.bin" % i
        write_random(os.path.join(directory, source), size)
        files.append({"name": name, "source": source})
    config = {"settings": {"main_class": "bench.Main", "launcher_type": 1}, "files": files, "checksum": True}
    config_path = os.path.join(directory, "media.json")
    with open(config_path, "w") as f:
        json.dump(config, f)
    media = os.path.join(directory, "media.exe")
    subprocess.run([args.mediabuild, "build", "--stub", args.launcher, "--config", config_path, "--out", media],
                   check=True, stdout=subprocess.DEVNULL)
    for i in range(len(sizes)):
        os.remove(os.path.join(directory, "f%d.bin" % i))
    return media, sizes


def clear(directory):
    for entry in os.listdir(directory):
        path = os.path.join(directory, entry)
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def extracted_sizes(tmp):
    """Relative name (with backslashes) -> size of every file the launcher left in tmp."""
    found = {}
    for entry in os.listdir(tmp):
        top = os.path.join(tmp, entry)
        if not os.path.isdir(top):
            continue
        for root, _, names in os.walk(top):
            for name in names:
                path = os.path.join(root, name)
                found[os.path.relpath(path, top).replace(os.sep, "\\")] = os.path.getsize(path)
    return found


def quartiles(values):
    """The first and third quartile (inclusive method), the spread around the median."""
    if len(values) < 2:
        return values[0], values[0]
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def summary(values, fmt):
    """Median, interquartile range and range: the figure with its spread."""
    low, high = quartiles(values)
    return ("median " + fmt + ", quartiles " + fmt + " to " + fmt + ", range " + fmt + " to " + fmt) % (
        statistics.median(values), low, high, min(values), max(values))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--launcher", required=True)
    p.add_argument("--mediabuild", required=True)
    p.add_argument("--baseline", required=True)
    p.add_argument("--yardstick", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--time-tool", default="/usr/bin/time")
    args = p.parse_args()
    if not os.access(args.time_tool, os.X_OK):
        sys.exit("%s is missing (Debian package time)" % args.time_tool)

    work = os.path.abspath(args.work)
    prefix = os.path.join(work, "pfx")
    os.makedirs(work, exist_ok=True)
    env = wine_env(prefix)
    prepare_prefix(prefix, env, r"C:\benchtmp")
    tmp = os.path.join(prefix, "drive_c", "benchtmp")
    os.makedirs(tmp, exist_ok=True)
    programs = {}
    for name, path in (("floor", args.baseline), ("yardstick", args.yardstick)):
        programs[name] = os.path.join(prefix, "drive_c", os.path.basename(path))
        shutil.copy(path, programs[name])
    runner = Runner(args.time_tool, env, work)

    # Three files, one of them in a folder: 200 MiB (and 20 MiB) of content in all.
    big = build_media(args, os.path.join(work, "m200"),
                      [("app.jar", 120 * MIB), ("data.bin", 50 * MIB), ("lib\\native.dat", 30 * MIB)])
    small = build_media(args, os.path.join(work, "m20"),
                        [("app.jar", 12 * MIB), ("data.bin", 5 * MIB), ("lib\\native.dat", 3 * MIB)])

    def run_launcher(media):
        path, sizes = media
        clear(tmp)
        result = runner.run([path, "-q"])
        if result[1] != 83:
            sys.exit("launcher ended with %d, expected 83 (no Java runtime found after extraction)" % result[1])
        # Exit 83 alone does not prove that it extracted: the files must be there, whole.
        found = extracted_sizes(tmp)
        for name, size in sizes:
            if found.get(name) != size:
                sys.exit("launcher left %s with %s bytes, expected %d" % (name, found.get(name), size))
        return result

    def run_floor(media):
        path, sizes = media
        clear(tmp)
        copy = os.path.join(tmp, "copy.bin")
        result = runner.run([programs["floor"], path, copy])
        if result[1] != 0:
            sys.exit("floor ended with %d" % result[1])
        content = sum(size for _, size in sizes)
        if not content <= os.path.getsize(copy) < os.path.getsize(path):
            sys.exit("floor copied %d bytes, expected the payload of %d" % (os.path.getsize(copy), content))
        return result

    def run_yardstick():
        result = runner.run([programs["yardstick"]])
        if result[1] != 0:
            sys.exit("yardstick ended with %d" % result[1])
        return result

    # Warm the page cache, the server and the desktop process first.
    for _ in range(2):
        run_launcher(big)
        run_floor(big)
        run_launcher(small)
        run_yardstick()

    # Time: launcher, floor, launcher, floor, ... one ratio per pair.
    t_launcher, t_floor = [], []
    for _ in range(args.runs):
        t_launcher.append(run_launcher(big)[0])
        t_floor.append(run_floor(big)[0])
    ratios = [a / b for a, b in zip(t_launcher, t_floor)]

    # Memory: yardstick, launcher 20 MiB, yardstick, launcher 200 MiB, ...
    peak = {"y20": [], "l20": [], "y200": [], "l200": []}
    t_yardstick = []
    for _ in range(args.runs):
        for size, media in (("20", small), ("200", big)):
            t, _, kib = run_yardstick()
            t_yardstick.append(t)
            peak["y" + size].append(kib)
            peak["l" + size].append(run_launcher(media)[2])
    above20 = [a - b for a, b in zip(peak["l20"], peak["y20"])]
    above200 = [a - b for a, b in zip(peak["l200"], peak["y200"])]
    clear(tmp)

    ratio_ok = statistics.median(ratios) <= RATIO_GOAL
    growth = statistics.median(above200) - statistics.median(above20)
    memory_ok = growth < MEMORY_TOLERANCE_KIB

    print("media file %.1f MiB; %d pairs; seconds" % (os.path.getsize(big[0]) / MIB, args.runs))
    print("  launcher -q (verify + extract)          %s" % summary(t_launcher, "%.3f"))
    print("  floor (read twice + write once)         %s" % summary(t_floor, "%.3f"))
    print("  yardstick (launcher's imports only)     %s" % summary(t_yardstick, "%.3f"))
    print("  per-pair ratios: %s" % " ".join("%.2f" % r for r in ratios))
    print("ratio launcher / floor: %s; goal <= %.2f: %s"
          % (summary(ratios, "%.2f"), RATIO_GOAL, "met" if ratio_ok else "MISSED"))
    print("peak memory, KiB (%d runs each):" % args.runs)
    print("  yardstick                               %s" % summary(peak["y20"] + peak["y200"], "%d"))
    print("  launcher, 20 MiB media                  %s" % summary(peak["l20"], "%d"))
    print("  launcher, 200 MiB media                 %s" % summary(peak["l200"], "%d"))
    print("  launcher above yardstick, 20 MiB        %s" % summary(above20, "%d"))
    print("  launcher above yardstick, 200 MiB       %s" % summary(above200, "%d"))
    print("growth from 20 to 200 MiB (medians above yardstick): %d KiB; goal < %d KiB: %s"
          % (growth, MEMORY_TOLERANCE_KIB, "met" if memory_ok else "MISSED"))
    return 0 if ratio_ok and memory_ok else 3


if __name__ == "__main__":
    sys.exit(main())
