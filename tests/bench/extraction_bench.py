#!/usr/bin/env python3
"""Verify-and-extract of a ~200 MiB media file under Wine against the floor of
reading its payload twice and writing it once, plus the launcher's peak RSS for
a 20 MiB and a 200 MiB media file (memory must not grow with the payload).

Usage: extraction_bench.py --launcher launcher.exe --mediabuild mediabuild
                           --baseline payload_copy_baseline.exe --work DIR [--runs N]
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


def wine_env(prefix):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all")
    for name in ("RUNDLE_LOG", "VELKIT_LOG", "DISPLAY"):
        env.pop(name, None)
    return env


def quiet(cmd, env):
    subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def prepare_prefix(prefix, env, tmp_windows):
    if not os.path.isdir(os.path.join(prefix, "drive_c")):
        quiet(["wineboot", "-i"], env)
    quiet(["wineserver", "-p"], env)
    quiet(["wine", "wineboot"], env)
    quiet(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
           "/t", "REG_DWORD", "/d", "0", "/f"], env)
    # Wine takes TMP from the registry, not from the Unix environment.
    quiet(["wine", "reg", "add", r"HKCU\Environment", "/v", "TMP", "/t", "REG_SZ", "/d", tmp_windows, "/f"], env)


def timed(cmd, env):
    """Wall time, exit code and peak RSS (KiB) of one process tree."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    return elapsed, proc.returncode, usage.ru_maxrss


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
    return media


def clear(directory):
    for entry in os.listdir(directory):
        path = os.path.join(directory, entry)
        if os.path.isdir(path):
            shutil.rmtree(path)
        else:
            os.remove(path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--launcher", required=True)
    p.add_argument("--mediabuild", required=True)
    p.add_argument("--baseline", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=9)
    args = p.parse_args()

    work = os.path.abspath(args.work)
    prefix = os.path.join(work, "pfx")
    os.makedirs(work, exist_ok=True)
    env = wine_env(prefix)
    prepare_prefix(prefix, env, r"C:\benchtmp")
    tmp = os.path.join(prefix, "drive_c", "benchtmp")
    os.makedirs(tmp, exist_ok=True)
    baseline = os.path.join(prefix, "drive_c", "payload_copy_baseline.exe")
    shutil.copy(args.baseline, baseline)

    # Three files, one of them in a folder: 200 MiB of content in all.
    big = build_media(args, os.path.join(work, "m200"),
                      [("app.jar", 120 * MIB), ("data.bin", 50 * MIB), ("lib\\native.dat", 30 * MIB)])
    small = build_media(args, os.path.join(work, "m20"),
                        [("app.jar", 12 * MIB), ("data.bin", 5 * MIB), ("lib\\native.dat", 3 * MIB)])

    # A few KiB: what starting each program costs, to be taken off the figures above.
    tiny = build_media(args, os.path.join(work, "m0"), [("a.txt", 4096)])

    def run_launcher(media, *options):
        clear(tmp)
        result = timed(["wine", media, "-q", *options], env)
        if result[1] != 83:
            sys.exit("launcher ended with %d, expected 83" % result[1])
        return result

    def run_baseline(media):
        clear(tmp)
        result = timed(["wine", baseline, media, os.path.join(tmp, "copy.bin")], env)
        if result[1] != 0:
            sys.exit("baseline ended with %d" % result[1])
        return result

    # Warm the page cache and the server first.
    run_launcher(big)
    run_baseline(big)
    times = {key: [] for key in ("launcher", "nocheck", "baseline", "launcher0", "baseline0")}
    rss_big, rss_small = [], []
    for _ in range(args.runs):
        t, _, rss = run_launcher(big)
        times["launcher"].append(t)
        rss_big.append(rss)
        times["baseline"].append(run_baseline(big)[0])
        times["nocheck"].append(run_launcher(big, "-nocheck")[0])
        times["launcher0"].append(run_launcher(tiny)[0])
        times["baseline0"].append(run_baseline(tiny)[0])
        rss_small.append(run_launcher(small)[2])
    clear(tmp)
    quiet(["wineserver", "-k"], env)

    med = {key: statistics.median(values) for key, values in times.items()}
    low = {key: min(values) for key, values in times.items()}
    print("media file: %.1f MiB; %d interleaved runs of each; seconds as median (min)"
          % (os.path.getsize(big) / MIB, args.runs))
    for key, label in (("launcher", "launcher -q (verify + extract)"), ("nocheck", "launcher -q -nocheck (extract)"),
                       ("baseline", "read twice + write once"), ("launcher0", "launcher -q, 4 KiB media"),
                       ("baseline0", "baseline, 4 KiB media")):
        print("  %-32s %.3f (%.3f)" % (label, med[key], low[key]))
    print("ratio launcher/baseline, whole processes: %.2f (min %.2f); goal <= 1.5"
          % (med["launcher"] / med["baseline"], low["launcher"] / low["baseline"]))
    net_launcher = med["launcher"] - med["launcher0"]
    net_baseline = med["baseline"] - med["baseline0"]
    print("ratio without process start (4 KiB runs subtracted): %.2f" % (net_launcher / net_baseline))
    print("peak RSS: 20 MiB media %d KiB, 200 MiB media %d KiB (max over runs), growth %d KiB"
          % (max(rss_small), max(rss_big), max(rss_big) - max(rss_small)))


if __name__ == "__main__":
    main()
