#!/usr/bin/python3
"""Runs Win32 programs and end-to-end test suites in a private, throw-away Wine environment.

    wineenv.py run [--timeout S] [--cwd DIR] -- PROGRAM.exe ARGS...
    wineenv.py pytest [--timeout S] [PYTEST ARGS...]
    wineenv.py exec [--timeout S] -- COMMAND ARGS...
    wineenv.py template

Every invocation gets its own WINEPREFIX (a `cp -a` copy of a template prefix that is
built once per Wine version and architecture), its own persistent wineserver and its own
Xvfb, so that parallel CTest jobs never see each other's windows, named objects or registry.
At the end the prefix's processes are killed with `wineserver -k`, Xvfb by its pid, and the
prefix and the server's /tmp directory are removed.

`run` exits with the program's exit code (Wine passes only its low byte); `pytest` and
`exec` with the command's. A command that exceeds --timeout is killed and the exit code
is 124; a failed set-up gives 125. Run directories of a wineenv that died (SIGKILL) are
cleaned up, their processes killed, by the next invocation.

Environment:
    LAUNCHER_WINE_CACHE    where the template and the run directories live
                           (default: $XDG_CACHE_HOME/launcher-wine or ~/.cache/launcher-wine)
    LAUNCHER_WINE_ARCH     "win32" (default) or "win64": the prefix's architecture; a win64
                           prefix runs 64-bit programs beside 32-bit ones (its template is
                           kept apart from the win32 one, "template64-...")
    LAUNCHER_WINE_KEEP=1   keep the run directory (prefix, pytest temp dirs) for inspection
    LAUNCHER_WINE_VERBOSE=1  report the set-up steps and their timings on stderr
    LAUNCHER_WINEDEBUG     WINEDEBUG for the programs (default "-all")

Exported to the command: WINEPREFIX, WINEARCH (win32 or win64), WINEDEBUG, WINEDLLOVERRIDES, DISPLAY,
LAUNCHER_WINE_RUN (the run directory), WINETEST_TMP and WINETEST_TEMP (see below), and for
`pytest` and `exec` PYTHONPATH with this directory. Proxy variables are removed.

TMP and TEMP: Wine ignores the Unix TMP and TEMP and takes them from HKCU\\Environment. The
template sets those values to "%WINETEST_TMP%" and "%WINETEST_TEMP%", so every process takes
its TMP and TEMP from these two variables; they default to the run's tmp directory.
"""

import errno
import fcntl
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HARNESS_DIR = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"
PROXY_VARS = ("http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
              "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY")
TIMEOUT_EXIT = 124
TEMPLATE_REVISION = 2  # raise when build_template changes, so that caches rebuild
VERBOSE = os.environ.get("LAUNCHER_WINE_VERBOSE") == "1"
ARCHITECTURES = {"win32": "template", "win64": "template64"}  # the template directories' stems


class SetupError(Exception):
    pass


class Interrupted(Exception):
    def __init__(self, signum):
        super().__init__(f"signal {signum}")
        self.signum = signum


def wine_arch():
    arch = os.environ.get("LAUNCHER_WINE_ARCH") or "win32"
    if arch not in ARCHITECTURES:
        raise SystemExit(f"wineenv: LAUNCHER_WINE_ARCH must be one of {', '.join(ARCHITECTURES)}, not {arch!r}")
    return arch


def note(message):
    if VERBOSE:
        print(f"wineenv: {message}", file=sys.stderr, flush=True)


def cache_dir():
    explicit = os.environ.get("LAUNCHER_WINE_CACHE")
    if explicit:
        return Path(explicit).absolute()
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return (Path(base) / "launcher-wine").absolute()


def quiet(command, env, timeout, check=True):
    """Runs a Wine tool with every descriptor redirected: the wineserver and services.exe
    inherit the descriptors of the call that starts them and would hold a caller's pipes."""
    result = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, timeout=timeout)
    if check and result.returncode != 0:
        raise SetupError(f"{' '.join(command)} failed with {result.returncode}")
    return result.returncode


def base_env(prefix):
    env = dict(os.environ)
    for name in PROXY_VARS:
        env.pop(name, None)
    env.update(WINEPREFIX=str(prefix), WINEARCH=wine_arch(),
               WINEDEBUG=os.environ.get("LAUNCHER_WINEDEBUG", "-all"),
               WINEDLLOVERRIDES="winemenubuilder.exe=d")
    return env


def to_windows(path):
    """Z: maps the Unix root in every prefix."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


def server_tmpdir(prefix):
    """The directory this Wine build's server keeps its socket in: the prefix's "wineserver"
    file names it, relative to TMPDIR."""
    try:
        name = (Path(prefix) / "wineserver").read_text().strip()
    except OSError:
        return None
    if not re.fullmatch(r"wine-[A-Za-z0-9]{6}", name):
        return None
    return Path(os.environ.get("TMPDIR") or "/tmp") / name


def stop_server(env, prefix):
    quiet(["wineserver", "-k"], env, timeout=30, check=False)
    try:
        quiet(["wineserver", "-w"], env, timeout=30, check=False)
    except subprocess.TimeoutExpired:
        note("wineserver -w timed out")
    tmpdir = server_tmpdir(prefix)
    if tmpdir and tmpdir.is_dir():
        shutil.rmtree(tmpdir, ignore_errors=True)


# ---------------------------------------------------------------------------- template

def wine_version():
    out = subprocess.run(["wine", "--version"], capture_output=True, text=True, timeout=30,
                         stdin=subprocess.DEVNULL).stdout.strip()
    return re.sub(r"[^A-Za-z0-9.]+", "_", out) or "unknown"


def ensure_template(cache):
    """The template prefix of the architecture, built once per Wine version under a file lock
    so that parallel jobs wait for the first instead of building their own."""
    stem = ARCHITECTURES[wine_arch()]
    directory = cache / f"{stem}-{wine_version()}-r{TEMPLATE_REVISION}"
    prefix, stamp = directory / "pfx", directory / "complete"
    if stamp.exists():
        return prefix
    cache.mkdir(parents=True, exist_ok=True)
    with open(cache / f"{stem}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if stamp.exists():
            return prefix
        for old in cache.glob(f"{stem}-*"):  # other Wine versions or revisions of this architecture
            shutil.rmtree(old, ignore_errors=True)
        started = time.monotonic()
        build_template(directory, prefix)
        stamp.write_text(f"built in {time.monotonic() - started:.1f} s\n")
        note(f"template built in {time.monotonic() - started:.1f} s: {prefix}")
    return prefix


def build_template(directory, prefix):
    home = directory / "home"
    home.mkdir(parents=True)
    env = base_env(prefix)
    env.pop("DISPLAY", None)
    env["HOME"] = str(home)
    # No Mono or Gecko: without a display their installers would only fail slowly.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=d;winemenubuilder.exe=d"
    try:
        quiet(["wineboot", "-i"], env, timeout=180)
        # Fails when the server started by wineboot still runs; that one serves as well.
        quiet(["wineserver", "-p"], env, timeout=30, check=False)
        quiet(["wine", "wineboot"], env, timeout=120)
        settings = [
            ("HKCU\\Software\\Wine\\WineDbg", "ShowCrashDialog", "REG_DWORD", "0"),
            ("HKCU\\Environment", "TMP", "REG_EXPAND_SZ", "%WINETEST_TMP%"),
            ("HKCU\\Environment", "TEMP", "REG_EXPAND_SZ", "%WINETEST_TEMP%"),
            # Without a window manager, hiding a managed window waits 2 s for a state change
            # that never comes (every message box would take 2 s to return).
            ("HKCU\\Software\\Wine\\X11 Driver", "Managed", "REG_SZ", "N"),
        ]
        for key, name, kind, value in settings:
            quiet(["wine", "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f"], env, timeout=60)
    finally:
        stop_server(env, prefix)
    # The user's folders are links into $HOME; programs under test must not write there.
    for user in (prefix / "drive_c" / "users").iterdir():
        for link in user.rglob("*"):
            if link.is_symlink():
                link.unlink()
                link.mkdir()
    # Each copy starts its own server directory instead of sharing the template's.
    (prefix / "wineserver").unlink(missing_ok=True)


# ---------------------------------------------------------------------------- runs

def claim_run_dir(runs):
    """A new run directory holding a lock for the life of this process; a directory whose
    lock is free belongs to a process that died."""
    runs.mkdir(parents=True, exist_ok=True)
    run = Path(tempfile.mkdtemp(prefix=f"{os.getpid()}-", dir=runs))
    pending = run / "lock.new"
    lock = open(pending, "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    pending.rename(run / "lock")
    return run, lock


def remove_stale_runs(runs):
    if not runs.is_dir():
        return
    for run in runs.iterdir():
        if (run / "kept").exists():
            continue
        try:
            lock = open(run / "lock", "r")
        except OSError:
            try:  # a directory without a lock is either being claimed right now or debris
                if time.time() - run.stat().st_mtime > 3600:
                    shutil.rmtree(run, ignore_errors=True)
            except OSError:
                pass
            continue
        with lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                continue
            note(f"cleaning up stale run {run}")
            kill_processes_of(run)
            kill_xvfb_from_file(run / "xvfb.pid")
            if (run / "pfx").is_dir():
                stop_server(base_env(run / "pfx"), run / "pfx")
            shutil.rmtree(run, ignore_errors=True)


def kill_processes_of(run):
    """Kills what a dead run left running (its command, their Windows programs, its
    wineserver): every process whose environment names that run directory."""
    needle = f"LAUNCHER_WINE_RUN={run}".encode() + b"\0"
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if needle in environ.read():
                        os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass


def kill_xvfb_from_file(pid_file):
    try:
        pid = int(pid_file.read_text())
        cmdline = Path(f"/proc/{pid}/cmdline").read_bytes()
    except (OSError, ValueError):
        return
    if os.path.basename(cmdline.split(b"\0")[0]) == b"Xvfb":
        os.kill(pid, signal.SIGKILL)


def start_xvfb(run):
    read_end, write_end = os.pipe()
    log = open(run / "xvfb.log", "w")
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"],
                                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    finally:
        os.close(write_end)
        log.close()
    (run / "xvfb.pid").write_text(str(xvfb.pid))
    data = b""
    deadline = time.monotonic() + 20
    while not data.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
            break
        chunk = os.read(read_end, 64)
        if not chunk:
            break
        data += chunk
    os.close(read_end)
    if not data.strip().isdigit():
        xvfb.kill()
        xvfb.wait()
        raise SetupError(f"Xvfb did not report a display; see {run / 'xvfb.log'}")
    return xvfb, ":" + data.strip().decode()


class WineRun:
    """One private environment: prefix, wineserver and Xvfb."""

    def __init__(self):
        self.cache = cache_dir()
        self.run = self.lock = self.xvfb = None
        self.env = None
        self.keep = os.environ.get("LAUNCHER_WINE_KEEP") == "1"
        self.timings = {}

    def start(self):
        started = time.monotonic()
        template = ensure_template(self.cache)
        self.timings["template"] = time.monotonic() - started
        runs = self.cache / "runs"
        remove_stale_runs(runs)
        self.run, self.lock = claim_run_dir(runs)
        prefix = self.run / "pfx"

        started = time.monotonic()
        subprocess.run(["cp", "-a", "--", str(template), str(prefix)], check=True, timeout=300,
                       stdin=subprocess.DEVNULL)
        self.timings["copy"] = time.monotonic() - started

        started = time.monotonic()
        self.xvfb, display = start_xvfb(self.run)
        self.timings["xvfb"] = time.monotonic() - started

        tmp = self.run / "tmp"
        tmp.mkdir()
        env = base_env(prefix)
        env.update(DISPLAY=display, LAUNCHER_WINE_RUN=str(self.run),
                   WINETEST_TMP=to_windows(tmp), WINETEST_TEMP=to_windows(tmp))
        self.env = env

        started = time.monotonic()
        quiet(["wineserver", "-p"], env, timeout=30)
        quiet(["wine", "wineboot"], env, timeout=120)
        self.timings["server"] = time.monotonic() - started
        note("set-up: " + ", ".join(f"{k} {v:.2f} s" for k, v in self.timings.items())
             + f"; DISPLAY={display}; run {self.run}")

    def stop(self):
        started = time.monotonic()
        if self.env:
            stop_server(self.env, self.run / "pfx")
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        if self.run:
            if self.keep:
                (self.run / "kept").write_text("")
                print(f"wineenv: kept {self.run}", file=sys.stderr)
            else:
                shutil.rmtree(self.run, ignore_errors=True)
        if self.lock:
            self.lock.close()
        note(f"clean-up: {time.monotonic() - started:.2f} s")


def run_command(command, env, timeout, cwd=None, graceful=False):
    """Runs the command in its own process group; on timeout the group is killed (after a
    SIGINT and five seconds when graceful, so that pytest can report where it hung)."""
    child = subprocess.Popen(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        code = child.wait(timeout)
    except subprocess.TimeoutExpired:
        print(f"wineenv: timeout after {timeout} s, killing {command[0]}", file=sys.stderr, flush=True)
        if graceful:
            kill_group(child.pid, signal.SIGINT)
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                pass
        kill_group(child.pid, signal.SIGKILL)
        child.wait()
        return TIMEOUT_EXIT
    except BaseException:
        kill_group(child.pid, signal.SIGKILL)
        child.wait()
        raise
    kill_group(child.pid, signal.SIGKILL)  # stragglers left in the group
    return code if code >= 0 else 128 - code


def kill_group(pgid, signum):
    try:
        os.killpg(pgid, signum)
    except OSError as error:
        if error.errno != errno.ESRCH:
            raise


def on_signal(signum, frame):
    raise Interrupted(signum)


USAGE = """usage: wineenv.py run [--timeout S] [--cwd DIR] -- PROGRAM.exe ARGS...
       wineenv.py pytest [--timeout S] [PYTEST ARGS...]
       wineenv.py exec [--timeout S] [--cwd DIR] -- COMMAND ARGS...
       wineenv.py template"""


def parse_arguments(argv):
    """Options come first; everything after them (or after "--") belongs to the command,
    so pytest's own options pass through untouched."""
    if not argv or argv[0] not in ("run", "pytest", "exec", "template"):
        raise SystemExit(USAGE)
    mode, rest = argv[0], list(argv[1:])
    options = {"timeout": 300.0 if mode == "run" else 1800.0, "cwd": None}
    while rest and rest[0] in ("--timeout", "--cwd"):
        if len(rest) < 2:
            raise SystemExit(USAGE)
        name, value = rest[0][2:], rest[1]
        options[name] = float(value) if name == "timeout" else value
        del rest[:2]
    if rest[:1] == ["--"]:
        rest = rest[1:]
    if mode in ("run", "exec") and not rest:
        raise SystemExit(USAGE)
    return mode, options, rest


def main(argv):
    mode, options, rest = parse_arguments(argv)
    wine_arch()  # a wrong value stops here, before any set-up
    if mode == "template":
        print(ensure_template(cache_dir()))
        return 0
    if mode == "pytest":
        command = [PYTHON, "-m", "pytest", "-p", "no:cacheprovider"]
        if "conftest_plugin" not in rest:
            command += ["-p", "conftest_plugin"]
        command += rest
    elif mode == "run":
        command = ["wine"] + rest
    else:
        command = rest

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    wine = WineRun()
    try:
        wine.start()
        env = dict(wine.env)
        if mode != "run":
            env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(HARNESS_DIR), env.get("PYTHONPATH")]))
            env["PYTHONDONTWRITEBYTECODE"] = "1"
        if mode == "pytest":
            if not any(a.startswith("--basetemp") for a in rest):
                command.append(f"--basetemp={wine.run / 'pytest'}")
        started = time.monotonic()
        code = run_command(command, env, options["timeout"], cwd=options["cwd"], graceful=mode == "pytest")
        note(f"command: {time.monotonic() - started:.2f} s, exit code {code}")
        return code
    except (SetupError, subprocess.SubprocessError) as error:
        print(f"wineenv: set-up failed: {error}", file=sys.stderr)
        return 125
    except Interrupted as interrupted:
        return 128 + interrupted.signum
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        wine.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
