"""End-to-end test harness: builds media files, runs them under Wine, and inspects what they
leave behind (exit code, output, diagnostic log, temporary directories, windows, registry).

Runs inside the environment that `wineenv.py pytest` sets up (WINEPREFIX, DISPLAY, ...).
Paths of the programs come from the environment:

    LAUNCHER_EXE     the launcher stub (default $LAUNCHER_WIN_BUILD/launcher/launcher.exe)
    WINHELPER_EXE    window helper (default $LAUNCHER_WIN_BUILD/tests/winhelper/winhelper.exe)
    REGTOOL_EXE      registry helper (default $LAUNCHER_WIN_BUILD/tests/winhelper/regtool.exe)
    MEDIABUILD_EXE   the native media-file builder

Windows process ids are not Linux pids. Every window function takes Windows pids, and a
process started here can be found by its executable path (`Process.windows()`), which is
unique because every media file lives in its own directory.
"""

import copy
import json
import os
import re
import signal
import subprocess
import tempfile
import time
import uuid
from dataclasses import dataclass, field
from pathlib import Path, PureWindowsPath

DEFAULT_TIMEOUT = 30.0
HELPER_TIMEOUT = 30.0
LOG_PATTERN = re.compile(r"^vlk", re.IGNORECASE)  # "vlkt_nlog_N"; Wine's _tempnam makes "vlkXXXX.tmp"
RUN_DIR_PATTERN = re.compile(r"^rnd.*_dir", re.IGNORECASE)  # GetTempFileName keeps 3 prefix chars
MARKER_VARIABLE = "WINETEST_PROCESS"
WINE_PROGRAMS = {"explorer.exe", "services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "rpcss.exe"}

_started_processes = []  # since the last kill_all(); their children may outlive them
_recent_results = []
_media_dirs = set()


class HarnessError(Exception):
    pass


class WineTimeout(HarnessError):
    """The program did not end in time and was killed; `result` holds what it left."""

    def __init__(self, result):
        super().__init__(f"{result.exe.name} did not exit within {result.timeout} s and was killed")
        self.result = result


# ---------------------------------------------------------------------------- environment

def _from_win_build(variable, *relative):
    explicit = os.environ.get(variable)
    if explicit:
        return Path(explicit)
    build = os.environ.get("LAUNCHER_WIN_BUILD")
    return Path(build, *relative) if build else None


def launcher_exe():
    return _from_win_build("LAUNCHER_EXE", "launcher", "launcher.exe")


def winhelper_exe():
    return _from_win_build("WINHELPER_EXE", "tests", "winhelper", "winhelper.exe")


def regtool_exe():
    return _from_win_build("REGTOOL_EXE", "tests", "winhelper", "regtool.exe")


def mediabuild_exe():
    explicit = os.environ.get("MEDIABUILD_EXE")
    return Path(explicit) if explicit else None


def require(path, what):
    if path is None or not Path(path).is_file():
        raise HarnessError(f"{what} not found ({path}); set its environment variable or build it")
    return Path(path)


def wine_prefix():
    prefix = os.environ.get("WINEPREFIX")
    if not prefix or not os.environ.get("LAUNCHER_WINE_RUN"):
        raise HarnessError("not inside a wineenv environment: run the tests through `wineenv.py pytest`")
    return Path(prefix)


def _scratch_root():
    return Path(os.environ.get("LAUNCHER_WINE_RUN") or tempfile.gettempdir()) / "harness"


# ---------------------------------------------------------------------------- paths

def to_windows(path):
    """The Windows form of a Linux path: C:\\... inside the prefix's drive_c, else Z:\\..."""
    path = Path(os.path.abspath(path))
    prefix = os.environ.get("WINEPREFIX")
    if prefix:
        drive_c = Path(os.path.abspath(prefix)) / "drive_c"
        try:
            relative = path.relative_to(drive_c)
            return "C:\\" + str(relative).replace("/", "\\") if str(relative) != "." else "C:\\"
        except ValueError:
            pass
    return "Z:" + str(path).replace("/", "\\")


def to_linux(windows_path):
    """The Linux path of a Windows path with a drive letter (the prefix's dosdevices links),
    matching names case-insensitively as Wine does; other forms go through winepath."""
    text = str(windows_path)
    for lead in ("\\\\?\\", "\\??\\"):
        if text.startswith(lead):
            text = text[len(lead):]
    if not re.match(r"^[A-Za-z]:", text):
        out = subprocess.run(["winepath", "-u", text], capture_output=True, text=True, timeout=HELPER_TIMEOUT,
                             stdin=subprocess.DEVNULL)
        if out.returncode != 0 or not out.stdout.strip():
            raise HarnessError(f"winepath cannot translate {text!r}")
        return Path(out.stdout.strip())
    base = Path(os.path.realpath(wine_prefix() / "dosdevices" / (text[0].lower() + ":")))
    for part in PureWindowsPath(text).parts[1:]:
        candidate = base / part
        if not candidate.exists() and base.is_dir():
            folded = part.casefold()
            candidate = next((entry for entry in base.iterdir() if entry.name.casefold() == folded), candidate)
        base = candidate
    return base


# ---------------------------------------------------------------------------- helper programs

def _helper(exe, args, timeout=HELPER_TIMEOUT):
    """Runs a helper exe; arguments go hex-encoded so that no locale can mangle them.

    Output goes through files, not pipes: the first process that needs the desktop starts
    explorer.exe, which inherits its stderr and keeps a pipe open long after the helper ended."""
    command = ["wine", str(exe), "--hexargs"] + [str(a).encode("utf-8").hex() for a in args]
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run(command, stdout=out, stderr=err, timeout=timeout, stdin=subprocess.DEVNULL)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    lines = [json.loads(line) for line in stdout.decode("utf-8").splitlines() if line.strip()]
    return done.returncode, lines, stderr.decode("utf-8", "replace")


def _winhelper(*args, timeout=HELPER_TIMEOUT):
    return _helper(require(winhelper_exe(), "winhelper.exe"), args, timeout)


def _regtool(*args):
    return _helper(require(regtool_exe(), "regtool.exe"), args)


# ---------------------------------------------------------------------------- windows

@dataclass
class Window:
    hwnd: int
    pid: int
    cls: str
    title: str
    visible: bool
    iconic: bool
    enabled: bool
    exe: str
    rect: tuple
    owner: int = 0

    @classmethod
    def from_json(cls, data):
        return cls(hwnd=data["hwnd"], pid=data["pid"], cls=data["class"], title=data["title"],
                   visible=data["visible"], iconic=data["iconic"], enabled=data["enabled"], exe=data["exe"],
                   rect=tuple(data["rect"]), owner=data.get("owner", 0))


@dataclass
class BoxTexts:
    title: str
    message: str            # the texts of the static controls, one per line
    buttons: list           # button texts in window order, "&" kept
    controls: list          # every descendant: dicts with hwnd, id, class, text, visible, enabled

    def control(self, control_id):
        return next(c for c in self.controls if c["id"] == control_id)


@dataclass
class Progress:
    pos: int
    min: int
    max: int


def _filters(pid=None, title=None, cls=None, exe=None, title_part=None):
    args = []
    for option, value in (("--pid", pid), ("--title", title), ("--class", cls), ("--exe", exe),
                          ("--title-part", title_part)):
        if value is not None:
            args += [option, to_windows(value) if option == "--exe" and isinstance(value, Path) else value]
    return args


def find_windows(pid=None, title=None, cls=None, exe=None, title_part=None, visible=None):
    """Top-level windows, filtered by Windows pid, exact title, class, image path or part of
    the title."""
    code, lines, err = _winhelper("list", *_filters(pid, title, cls, exe, title_part))
    if code != 0:
        raise HarnessError(f"winhelper list failed: {err}")
    windows = [Window.from_json(line) for line in lines]
    return [w for w in windows if visible is None or w.visible == visible]


def wait_for_window(pid=None, title=None, cls=None, exe=None, title_part=None, timeout=10.0):
    """The first visible top-level window that matches; HarnessError after the timeout."""
    args = ["wait", *_filters(pid, title, cls, exe, title_part), "--timeout", str(int(timeout * 1000))]
    code, lines, err = _winhelper(*args, timeout=timeout + HELPER_TIMEOUT)
    if code == 0 and lines:
        return Window.from_json(lines[0])
    visible = [f"{w.cls} {w.title!r} pid {w.pid}" for w in find_windows(visible=True)]
    raise HarnessError(f"no window matching pid={pid} title={title!r} class={cls!r} exe={exe} "
                       f"within {timeout} s; visible windows: {visible} {err}")


def wait_for_box(pid=None, title=None, exe=None, title_part=None, timeout=10.0, cls="#32770"):
    """A dialog or message box (class "#32770" unless told otherwise)."""
    return wait_for_window(pid=pid, title=title, cls=cls, exe=exe, title_part=title_part, timeout=timeout)


def _hwnd(window):
    return window.hwnd if isinstance(window, Window) else int(window)


def box_texts(window):
    code, lines, err = _winhelper("texts", _hwnd(window))
    if code != 0 or not lines:
        raise HarnessError(f"winhelper texts failed: {err}")
    controls = lines[1:]
    statics = [c["text"] for c in controls if c["class"].lower() == "static" and c["text"]]
    buttons = [c["text"] for c in controls if c["class"].lower() == "button"]
    return BoxTexts(title=lines[0]["text"], message="\n".join(statics), buttons=buttons, controls=controls)


def press(window, button, command=False):
    """Clicks a button given by control id or text ("&" optional): BM_CLICK, or with command
    a WM_COMMAND to its parent. Returns the pressed button's id."""
    code, lines, err = _winhelper("press", _hwnd(window), button, *(["--command"] if command else []))
    if code != 0:
        raise HarnessError(f"cannot press {button!r}: {err}")
    return lines[0]["id"]


def progress(window, control_id):
    code, lines, err = _winhelper("progress", _hwnd(window), control_id)
    if code != 0:
        raise HarnessError(f"winhelper progress failed: {err}")
    return Progress(pos=lines[0]["pos"], min=lines[0]["min"], max=lines[0]["max"])


def _window_action(action, window):
    code, lines, err = _winhelper(action, _hwnd(window))
    if code == 2:
        raise HarnessError(f"winhelper {action} failed: {err}")
    return bool(lines and lines[0]["done"])


def minimize(window):
    return _window_action("minimize", window)


def close_window(window):
    return _window_action("close", window)


def activate(window):
    return _window_action("activate", window)


def foreground():
    code, lines, err = _winhelper("foreground")
    if code != 0:
        raise HarnessError(f"winhelper foreground failed: {err}")
    return Window.from_json(lines[0]) if lines and lines[0]["hwnd"] else None


def processes(exe=None):
    """Running Windows processes: dicts with pid, ppid, name and exe (full image path)."""
    code, lines, err = _winhelper("procs", *(["--exe", to_windows(exe) if isinstance(exe, Path) else exe]
                                             if exe is not None else []))
    if code != 0:
        raise HarnessError(f"winhelper procs failed: {err}")
    return lines


def screenshot(path):
    """Saves the whole Xvfb screen as PNG (needs xwd and ImageMagick's convert)."""
    display = os.environ["DISPLAY"]
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True, timeout=30,
                         check=True)
    subprocess.run(["convert", "xwd:-", str(path)], input=xwd.stdout, timeout=30, check=True)
    return Path(path)


# ---------------------------------------------------------------------------- registry

@dataclass
class RegValue:
    type: str
    value: object


def reg_query(key, name):
    """RegValue of KEY\\NAME ("HKCU\\Software\\...", "" for the default value), or None."""
    code, lines, err = _regtool("query", key, name)
    if code == 2:
        return None
    if code != 0:
        raise HarnessError(f"regtool query failed: {err}")
    value = lines[0]["value"]
    if lines[0]["type"] == "REG_BINARY":
        value = bytes.fromhex(value)
    return RegValue(lines[0]["type"], value)


def reg_get(key, name, default=None):
    found = reg_query(key, name)
    return default if found is None else found.value


def reg_set(key, name, value, type=None):
    """Sets a value; the type follows the Python type unless given: int REG_DWORD, str REG_SZ,
    bytes REG_BINARY, list REG_MULTI_SZ."""
    if type is None:
        type = {int: "REG_DWORD", str: "REG_SZ", bytes: "REG_BINARY", list: "REG_MULTI_SZ"}[value.__class__]
    if isinstance(value, bytes):
        values = [value.hex()]
    elif isinstance(value, list):
        values = [str(v) for v in value]
    else:
        values = [str(value)]
    code, _, err = _regtool("set", key, name, type, *values)
    if code != 0:
        raise HarnessError(f"regtool set failed: {err}")


def reg_delete(key, name=None):
    """Deletes a value, or with name None the key and everything below it. False when missing."""
    code, _, err = _regtool("delete", key, *([] if name is None else [name]))
    if code not in (0, 2):
        raise HarnessError(f"regtool delete failed: {err}")
    return code == 0


def reg_list(key):
    """(subkey names, {value name: RegValue}) of a key, or None when it does not exist."""
    code, lines, err = _regtool("list", key)
    if code == 2:
        return None
    if code != 0:
        raise HarnessError(f"regtool list failed: {err}")
    subkeys = [line["subkey"] for line in lines if "subkey" in line]
    values = {line["name"]: RegValue(line["type"], line["value"]) for line in lines if "name" in line}
    return subkeys, values


# ---------------------------------------------------------------------------- media files

DEFAULT_MAIN_CLASS = "test.Main"


def build_media(tmp_path, config, files=None, java_data=None, stub=None, name="media.exe", builder=None):
    """Builds a media file from a config dict and {name in the media: content} and returns its
    path, alone in a fresh directory (so that logs and single-instance objects of different
    tests never meet). Sources are written next to the config and named by absolute path."""
    builder = require(builder or mediabuild_exe(), "mediabuild")
    stub = require(stub or launcher_exe(), "launcher stub")
    media_dir = Path(tempfile.mkdtemp(prefix="media-", dir=tmp_path))
    source_dir = media_dir.with_name(media_dir.name + "-src")
    source_dir.mkdir()
    config = copy.deepcopy(config)
    # The builder refuses a configuration without a main class; a test that does not care
    # about it gets one that no class path holds.
    if "main_class" not in config.get("settings", {}) and "122" not in config.get("keys", {}):
        config.setdefault("settings", {})["main_class"] = DEFAULT_MAIN_CLASS
    for index, (inside, content) in enumerate((files or {}).items()):
        source = source_dir / "files" / f"{index}_{PureWindowsPath(inside).name}"
        source.parent.mkdir(exist_ok=True)
        source.write_bytes(content)
        config.setdefault("files", []).append({"name": inside, "source": str(source)})
    config_path = source_dir / "config.json"
    config_path.write_text(json.dumps(config, indent=2, ensure_ascii=False), encoding="utf-8")
    output = media_dir / name
    command = [str(builder), "build", "--stub", str(stub), "--config", str(config_path), "--out", str(output)]
    if java_data is not None:
        java_path = source_dir / "java_data.bin"
        java_path.write_bytes(java_data)
        command += ["--java-data", str(java_path)]
    done = subprocess.run(command, cwd=source_dir, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    if done.returncode != 0 or not output.is_file():
        raise HarnessError(f"mediabuild failed ({done.returncode}): {done.stderr.decode(errors='replace')}"
                           f"{done.stdout.decode(errors='replace')}")
    _media_dirs.add(media_dir)
    return output


class MediaConfig:
    """The configuration that a test file's media files share, and each one's made from it.

    MediaConfig(main_class, texts={...}, sections={...}, **settings) holds the file's defaults:
    the main class and further settings, the texts, and top-level sections ("languages",
    "icon", "keys", ...). Calling it gives one media file's configuration, a fresh dict: its
    keyword arguments replace or add settings, texts= replaces or adds texts and sections=
    top-level sections; the defaults stay as they are.

        config = h.MediaConfig("com.example.Main", texts={"caption": "Setup"}, launcher_type=1)
        media = make_media(config(error_internal="Internal error {0}."), files={"a.txt": b"x"})
    """

    def __init__(self, main_class=DEFAULT_MAIN_CLASS, texts=None, sections=None, **settings):
        self.settings = {"main_class": main_class, **settings}
        self.texts = dict(texts or {})
        self.sections = dict(sections or {})

    def __call__(self, texts=None, sections=None, **settings):
        config = {"settings": {**self.settings, **settings}}
        all_texts = {**self.texts, **(texts or {})}
        if all_texts:
            config["texts"] = all_texts
        config.update(self.sections)
        config.update(sections or {})
        return copy.deepcopy(config)


def inspect_media(media, builder=None):
    builder = require(builder or mediabuild_exe(), "mediabuild")
    done = subprocess.run([str(builder), "inspect", str(media), "--json"], capture_output=True, timeout=60,
                          stdin=subprocess.DEVNULL, check=True)
    return json.loads(done.stdout)


# ---------------------------------------------------------------------------- running

def _decode(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


@dataclass
class Result:
    exe: Path
    args: list
    exit_code: object          # int, or None when killed after the timeout
    stdout: bytes
    stderr: bytes
    timed_out: bool
    timeout: float
    duration: float
    tmp_dir: Path              # the run's TMP directory (Linux path)
    tmp_dir_win: str
    log_paths: list            # diagnostic logs found after the run, oldest first
    run_dirs: list             # "rnd*_dir*" directories left in tmp_dir
    tmp_entries: list          # every name left in tmp_dir
    run_root: Path = field(repr=False, default=None)

    @property
    def out(self):
        return _decode(self.stdout)

    @property
    def err(self):
        return _decode(self.stderr)

    @property
    def log_path(self):
        return self.log_paths[-1] if self.log_paths else None

    @property
    def log_bytes(self):
        return self.log_path.read_bytes() if self.log_path else b""

    @property
    def log(self):
        """Text of the newest log with CRLF as "\\n"; "" when there is none."""
        return _decode(self.log_bytes).replace("\r\n", "\n")

    def summary(self, limit=2000):
        parts = [f"{self.exe} {self.args}: exit {self.exit_code}{' (timed out)' if self.timed_out else ''}"
                 f" in {self.duration:.2f} s; TMP {self.tmp_dir}"]
        for title, text in (("stdout", self.out), ("stderr", self.err), (f"log {self.log_path}", self.log)):
            if text:
                parts.append(f"--- {title}\n{text[-limit:]}")
        return "\n".join(parts)


def log_lines(result):
    """The lines of a run's newest log ("" lines included)."""
    return result.log.split("\n")


def assert_in_order(lines, *expected, what="log"):
    """Each expected entry (a whole line, or a compiled pattern that matches a whole line)
    occurs after the one before it."""
    at = 0
    for entry in expected:
        for index in range(at, len(lines)):
            line = lines[index]
            if entry.fullmatch(line) if isinstance(entry, re.Pattern) else line == entry:
                at = index + 1
                break
        else:
            raise AssertionError(f"{entry!r} is not in the {what} after line {at}:\n" + "\n".join(lines))


def _drive_c_logs():
    root = wine_prefix() / "drive_c"
    return {p: p.stat().st_mtime_ns for p in root.iterdir() if LOG_PATTERN.match(p.name) and p.is_file()}


def _kill_marked(marker):
    """Kills the Linux processes whose environment carries the marker: Wine gives every
    Windows child its own session, so the process group alone does not reach them. The
    prefix's own programs (the desktop's explorer.exe is started by whichever process first
    needs it, and inherits its environment) are left alone."""
    needle = f"{MARKER_VARIABLE}={marker}".encode() + b"\0"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if needle not in environ.read():
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                program = cmdline.read().split(b"\0")[0].decode("utf-8", "replace").lower()
            if program.startswith("c:\\windows\\") and PureWindowsPath(program).name in WINE_PROGRAMS:
                continue
            os.kill(int(entry), signal.SIGKILL)
        except OSError:
            pass


class Process:
    """A program started under Wine; see start()."""

    def __init__(self, exe, args=(), env=None, log=True, cwd=None, stdin=None, run_root=None, hold_cleanup=False):
        if hold_cleanup:
            env = {"VELKIT_KEEP_TEMP": "yes", **(env or {})}
        wine_prefix()
        self.exe = Path(exe).absolute()
        self.args = [str(a) for a in args]
        root = Path(run_root) if run_root else (
            self.exe.parent.with_name(self.exe.parent.name + "-runs") if self.exe.parent in _media_dirs
            else _scratch_root())
        root.mkdir(parents=True, exist_ok=True)
        self.run_root = Path(tempfile.mkdtemp(prefix="run-", dir=root))
        self.tmp_dir = self.run_root / "tmp"
        self.tmp_dir.mkdir()
        self.marker = uuid.uuid4().hex
        self.env = self._environment(env or {}, log)
        self._logs_before = _drive_c_logs()
        self._stdout = open(self.run_root / "stdout", "wb+")
        self._stderr = open(self.run_root / "stderr", "wb+")
        self.result = None
        self.started = time.monotonic()
        self.popen = subprocess.Popen(["wine", str(self.exe), *self.args], env=self.env,
                                      cwd=str(cwd or self.exe.parent),
                                      stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                      stdout=self._stdout, stderr=self._stderr, start_new_session=True)
        if stdin is not None:
            self.popen.stdin.write(stdin)
            self.popen.stdin.close()
        _started_processes.append(self)

    def _environment(self, overrides, log):
        env = dict(os.environ)
        tmp = to_windows(self.tmp_dir)
        env.update(WINETEST_TMP=tmp, WINETEST_TEMP=tmp)
        env[MARKER_VARIABLE] = self.marker
        if log:
            env["VELKIT_LOG"] = "yes"
        else:
            env.pop("VELKIT_LOG", None)
            env.pop("RUNDLE_LOG", None)
        for name, value in overrides.items():
            if isinstance(value, Path):
                value = to_windows(value)
            if name.upper() in ("TMP", "TEMP"):
                # Windows takes these from the registry, which points at the WINETEST_ variables.
                env["WINETEST_" + name.upper()] = "" if value is None else value
            elif value is None:
                env.pop(name, None)
            else:
                env[name] = str(value)
        return env

    @property
    def windows_exe(self):
        return to_windows(self.exe)

    def alive(self):
        return self.popen.poll() is None

    def windows(self, **filters):
        return find_windows(exe=self.windows_exe, **filters)

    def wait_for_window(self, timeout=10.0, **filters):
        try:
            return wait_for_window(exe=self.windows_exe, timeout=timeout, **filters)
        except HarnessError as error:
            raise HarnessError(f"{error}\n{self._state()}") from None

    def wait_for_box(self, timeout=10.0, **filters):
        try:
            return wait_for_box(exe=self.windows_exe, timeout=timeout, **filters)
        except HarnessError as error:
            raise HarnessError(f"{error}\n{self._state()}") from None

    def _state(self, limit=3000):
        """Whether the program still runs, and its log so far: what a window that never came
        leaves to go on."""
        code = self.popen.poll()
        state = "still running" if code is None else f"ended with {code}"
        logs = sorted((p for p in self.tmp_dir.iterdir() if LOG_PATTERN.match(p.name)),
                      key=lambda p: p.stat().st_mtime_ns) if self.tmp_dir.is_dir() else []
        text = _decode(logs[-1].read_bytes())[-limit:] if logs else "(no log)"
        return f"the program is {state}; its log so far:\n{text}"

    def windows_pids(self):
        """Windows ids of the running processes of this executable."""
        return [p["pid"] for p in processes(exe=self.windows_exe)]

    def kill(self):
        """Kills the program and every Windows process it started."""
        if self.alive():
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except OSError:
                pass
        _kill_marked(self.marker)

    def wait(self, timeout=DEFAULT_TIMEOUT, raise_on_timeout=True):
        """Waits for the exit and returns the Result; after the timeout the program is killed
        and WineTimeout raised (or the Result returned with timed_out set)."""
        if self.result is None:
            timed_out = False
            try:
                code = self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                timed_out = True
                self.kill()
                self.popen.wait()
                code = None
            self.result = self._collect(code, timed_out, timeout)
            _recent_results.append(self.result)
        if self.result.timed_out and raise_on_timeout:
            raise WineTimeout(self.result)
        return self.result

    def _collect(self, code, timed_out, timeout):
        duration = time.monotonic() - self.started
        outputs = []
        for stream in (self._stdout, self._stderr):
            stream.seek(0)
            outputs.append(stream.read())
            stream.close()
        if code is not None and code < 0:
            code = 128 - code
        entries = sorted(os.listdir(self.tmp_dir)) if self.tmp_dir.is_dir() else []
        logs = [self.tmp_dir / name for name in entries if LOG_PATTERN.match(name)]
        logs += [p for p, mtime in _drive_c_logs().items() if self._logs_before.get(p) != mtime]
        logs.sort(key=lambda p: p.stat().st_mtime_ns)
        return Result(exe=self.exe, args=self.args, exit_code=code, stdout=outputs[0], stderr=outputs[1],
                      timed_out=timed_out, timeout=timeout, duration=duration, tmp_dir=self.tmp_dir,
                      tmp_dir_win=to_windows(self.tmp_dir), log_paths=logs,
                      run_dirs=[self.tmp_dir / n for n in entries if RUN_DIR_PATTERN.match(n)],
                      tmp_entries=entries, run_root=self.run_root)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        self.wait(timeout=10, raise_on_timeout=False)


def start(exe, args=(), env=None, log=True, cwd=None, stdin=None, run_root=None, hold_cleanup=False):
    """Starts a program (a media file) under Wine and returns the Process.

    hold_cleanup sets VELKIT_KEEP_TEMP=yes: the launcher's end-of-run cleanup leaves the run
    directory and its marker file as the run left them.

    env adds or (with None) removes variables; "TMP" and "TEMP" set the Windows TMP and TEMP
    (a Path is translated; None makes them empty). By default TMP and TEMP are a fresh,
    empty directory of this run and VELKIT_LOG=yes; log=False drops VELKIT_LOG and RUNDLE_LOG.
    The working directory defaults to the executable's directory; stdin takes bytes."""
    return Process(exe, args, env, log, cwd, stdin, run_root, hold_cleanup)


def run(exe, args=(), env=None, timeout=DEFAULT_TIMEOUT, log=True, cwd=None, stdin=None, run_root=None,
        raise_on_timeout=True, hold_cleanup=False):
    """Runs a program to its end and returns its Result (see start() for the arguments)."""
    return start(exe, args, env, log, cwd, stdin, run_root, hold_cleanup).wait(timeout, raise_on_timeout)


# Variables by which a run would find a runtime other than the one its test laid out.
RUNTIME_VARIABLES = ("JAVA_HOME", "JDK_HOME", "RUNDLE_JAVA_HOME", "VELKIT_JAVA_HOME", "WINEPATH")


def launch(media, *args, quiet=True, clear=(), env=None, wait=True, **options):
    """Runs a media file the way most tests do and returns its Result; with wait=False the
    started Process instead (run() or start() get the remaining options: timeout, cwd, log,
    hold_cleanup, ...).

    quiet puts "-q" before args. clear names variables removed from the run's environment
    (RUNTIME_VARIABLES, say, for a test that lays out its own runtime); env then adds or
    removes variables as for start(). A test file binds what all its runs share once:

        launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES, hold_cleanup=True)
        result = launch(media, "-manual", env={"TMP": tmp_path})
    """
    arguments = (["-q"] if quiet else []) + list(args)
    environment = {**dict.fromkeys(clear), **(env or {})}
    if not wait:
        return start(media, arguments, env=environment, **options)
    return run(media, arguments, env=environment, **options)


def kill_all():
    """Kills every process started since the last call and whatever they started (the plugin
    does it after each test)."""
    while _started_processes:
        process = _started_processes.pop()
        process.kill()
        process.wait(timeout=10, raise_on_timeout=False)


def take_recent_results():
    results = list(_recent_results)
    _recent_results.clear()
    return results
