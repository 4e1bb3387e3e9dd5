"""The preparation dialog for real: media files run under Wine and Xvfb in dialog mode, with a
stand-in runtime whose scripted JVM plays the Java side (runtime_homes: "main-delay" keeps main
busy, "main window" opens the Java side's first window, "main mark" writes 2 into the
per-process install-started value). The window helper reads what a person sees (the caption,
the message, the button, the progress bar over time) and acts as one would (Cancel, Enter,
Escape, the close box).

The runs show resource 103 as built into the stub, the dialog of class "MyDialogClass" centred
on the screen with its wide texts, the progress watcher's steps from each base (an installed
runtime 100, a runtime archive 200, a packed archive 300) up to 390 and the hide when the Java
side's window shows or its value turns 2, then the launch going on; the mode choice (no dialog
in quiet and direct mode, one with -q -splash); Cancel in all its forms (exit code 0, both
install-started values cleared); the worker thread's message boxes owned by the dialog; and,
once (about four minutes, a CTest test of its own), the time-out with key 20014 beside a run
with key 159 that keeps waiting. Screenshots go to the test's tmp dir (and to
$DIALOG_SHOTS_DIR when set)."""

import functools
import gzip
import os
import re
import shutil
import struct
import subprocess
import time
from pathlib import Path

import pytest

import launcher_harness as h
import runtime_homes as rh

MAIN_CLASS = "com.example.installer.Main"
RUNDLE_KEY = "HKCU\\SOFTWARE\\corvane\\rundle"
DIALOG_CLASS = "MyDialogClass"
PROGRESS = 1001
# Texts outside the ANSI code page of the prefix (1252): a narrow window would show "?".
CAPTION = "Einrichtung \u03a9\u03bc\u03b5\u03b3\u03b1 \u00e9"
PREPARING = ("Die Einrichtung wird vorbereitet \u2013 \u03c0\u03b1\u03c1\u03b1\u03ba\u03b1\u03bb\u03ce "
             "\u03c0\u03b5\u03c1\u03b9\u03bc\u03ad\u03bd\u03b5\u03c4\u03b5. Dies kann einige Minuten dauern, "
             "bitte schlie\u00dfen Sie dieses Fenster nicht.")
CANCEL = "Abbre\u0107i \u00e9"
TEXTS = {"caption": CAPTION, "preparing": PREPARING, "cancel_button": CANCEL,
         "java_timeout": "The Java side did not come up \u03a9.",
         "previous_run": "The last setup did not finish. Choose Java yourself?"}
# The watcher's positions for each progress base: a quarter of the rest every half second,
# at most 390.
WATCHER_STEPS = {100: [175, 250, 325, 390], 200: [250, 300, 350, 390], 300: [325, 350, 375, 390]}


def watcher_part(positions, base):
    """The positions from the watcher's first step on, checked against its steps from `base`:
    the bar passes the base only through them, in order, none missed or added. A sampler that
    started late (a loaded machine can hold it back for a second) has seen only their end; then
    at least the last two, with the step between them, must be there. Returns the index of the
    first of them in `positions`."""
    expected = WATCHER_STEPS[base]
    start = max((i + 1 for i, p in enumerate(positions) if p <= base), default=0)
    tail = positions[start:]
    if base in positions:
        assert tail == expected, (base, positions)
    else:
        assert len(tail) >= 2 and tail == expected[len(expected) - len(tail):], (base, positions)
    return start


# ---------------------------------------------------------------------------- helpers

def helper(*args, timeout=h.HELPER_TIMEOUT):
    code, lines, err = h._winhelper(*args, timeout=timeout)
    if code != 0:
        raise h.HarnessError(f"winhelper {args[0]} failed ({code}): {err}")
    return lines


def press_key(window, key):
    """A key press at the control that has the focus in the window's thread."""
    return helper("key", h._hwnd(window), key)[0]


def watch_progress(window, timeout):
    """The progress bar's positions and the dialog's visibility as they changed, sampled every
    10 ms, until the window is gone or `timeout` seconds have passed."""
    lines = helper("watch", h._hwnd(window), PROGRESS, "--timeout", int(timeout * 1000), timeout=timeout + 30)
    return [line for line in lines if "pos" in line], lines[-1]["end"]


def texts_of(window):
    """The caption and the controls by id. The caption is read twice, as stored
    (GetWindowTextW from outside) and through the window's procedure (WM_GETTEXT), which is
    where the caption bar gets it from; both must be the configured text."""
    stored = [w.title for w in h.find_windows() if w.hwnd == h._hwnd(window)]
    texts = h.box_texts(window)
    assert stored and stored[0] == texts.title, (stored, texts.title)
    return texts.title, {c["id"]: c for c in texts.controls}


def screen_size():
    out = subprocess.run(["xdpyinfo", "-display", os.environ["DISPLAY"]], capture_output=True, text=True,
                         timeout=30, check=True).stdout
    line = next(l for l in out.splitlines() if "dimensions:" in l)
    width, height = line.split()[1].split("x")
    return int(width), int(height)


def centre(rect):
    return (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2


def screenshot(tmp_path, name, window):
    """A picture of the screen once the window has painted itself (not black where it is)."""
    path = tmp_path / name
    for _ in range(20):
        time.sleep(0.3)
        # ImageMagick's import: xwd's picture of the root window stays black while a modal
        # dialog of another thread is up.
        subprocess.run(["import", "-display", os.environ["DISPLAY"], "-window", "root", str(path)], timeout=30,
                       check=True, capture_output=True)
        left, top, right, bottom = window.rect
        crop = f"{right - left}x{bottom - top}+{left}+{top}"
        mean = subprocess.run(["convert", str(path), "-crop", crop, "-format", "%[fx:mean]", "info:"],
                              capture_output=True, text=True, timeout=30, check=True).stdout
        if float(mean) > 0.2:
            break
    else:
        pytest.fail(f"the window never painted itself in {path}")
    shots = os.environ.get("DIALOG_SHOTS_DIR")
    if shots:
        Path(shots).mkdir(parents=True, exist_ok=True)
        shutil.copyfile(path, Path(shots) / name)
    return path


config = h.MediaConfig(MAIN_CLASS, texts=TEXTS, launcher_type=1, search_sequence="B.\\jre",
                       error_main_class="The launcher class is missing.")


def installed_app(make_media, script, texts=None, **settings):
    """A media file with a stand-in runtime in "jre" beside it; (media, jvm folder)."""
    media = make_media(config(texts, **settings))
    home = rh.make_runtime(media.parent / "jre")
    rh.jvm_script(home / "bin" / "client", *script)
    return media, home / "bin" / "client"


def archive_app(make_media, tmp_path, script, packed=False):
    """A media file that carries the stand-in runtime as "jre.tar.gz" (GNU tar) and nothing
    beside it; with `packed` its jars are packed (and key 153 asks for them to be restored)."""
    home = (rh.make_packed if packed else rh.make_runtime)(tmp_path / "archived" / "jre")
    rh.jvm_script(home / "bin" / "client", *script)
    archive = tmp_path / "archived" / "jre.tar.gz"
    subprocess.run(["tar", "-C", str(home), "-czf", str(archive), "."], check=True, capture_output=True)
    # Key 151: the archive's uncompressed size, which the unpacking phase of the bar spreads over.
    settings = {"search_sequence": "B.\\nowhere", "jre_tar_size": len(gzip.decompress(archive.read_bytes()))}
    if packed:
        settings["jre_packed"] = 1
    return make_media(config(**settings), files={"jre.tar.gz": archive.read_bytes()})


# Every run clears the variables the runtime search reads; the runs whose dialog a test
# works are started without -q.
launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES)
start = functools.partial(h.launch, quiet=False, clear=h.RUNTIME_VARIABLES, wait=False)


def running_log(process):
    """The log of a process that may still be running (its own TMP holds it), "\n" lines."""
    logs = sorted(process.tmp_dir.glob("vlk*"), key=lambda p: p.stat().st_mtime_ns)
    return logs[-1].read_bytes().decode("cp1252").replace("\r\n", "\n") if logs else ""


def per_process_values():
    listed = h.reg_list(RUNDLE_KEY)
    return [] if listed is None else [name for name in listed[1] if name.startswith("InstallStarted")]


@pytest.fixture(autouse=True)
def no_install_started():
    """A dialog-mode run asks about a previous run while "InstallStarted" is set, and a killed
    run leaves it set: removed (with every per-process value) around each test."""
    def clear():
        for name in per_process_values():
            h.reg_delete(RUNDLE_KEY, name)
    clear()
    yield
    clear()


# ---------------------------------------------------------------------------- the template

RT_ICON_GROUP, RT_DIALOG = 14, 5
WS_CHILD, WS_VISIBLE, WS_BORDER, WS_TABSTOP, WS_GROUP = 0x40000000, 0x10000000, 0x00800000, 0x00010000, 0x00020000
WS_POPUP, WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX = 0x80000000, 0x00C00000, 0x00080000, 0x00020000
DS_MODALFRAME, DS_3DLOOK, DS_FIXEDSYS, DS_SETFONT = 0x80, 0x4, 0x8, 0x40
SS_LEFT, SS_ICON, SS_NOPREFIX, BS_PUSHBUTTON, BS_DEFPUSHBUTTON = 0, 3, 0x80, 0, 1
WS_EX_APPWINDOW = 0x40000
CLASS_ORDINALS = {0x80: "Button", 0x81: "Edit", 0x82: "Static"}


def resources(exe):
    """{(type, id): bytes} of the PE file's resources (first language of each)."""
    data = Path(exe).read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
        spans.append((rva, max(virtual_size, raw_size), raw))

    def offset(address):
        return next(raw + address - rva for rva, size, raw in spans if rva <= address < rva + size)

    root = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, types in entries(root):
        for ident, names in entries(root + (types & 0x7FFFFFFF)):
            language, leaf = next(entries(root + (names & 0x7FFFFFFF)))
            rva, size = struct.unpack_from("<II", data, root + leaf)
            found[(kind, ident)] = data[offset(rva):offset(rva) + size]
    return found


def _sz_or_ord(data, at):
    first = struct.unpack_from("<H", data, at)[0]
    if first == 0:
        return None, at + 2
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def dialog_template(exe, ident):
    """An extended dialog template as a dict; its controls as a list of dicts."""
    data = resources(exe)[(RT_DIALOG, ident)]
    version, signature, _, exstyle, style, count, x, y, cx, cy = struct.unpack_from("<HHIIIHhhhh", data, 0)
    assert (version, signature) == (1, 0xFFFF), "not an extended template"
    menu, at = _sz_or_ord(data, 26)
    window_class, at = _sz_or_ord(data, at)
    title, at = _sz_or_ord(data, at)
    points, weight, italic, charset = struct.unpack_from("<HHBB", data, at)
    typeface, at = _sz_or_ord(data, at + 6)
    controls = []
    for _ in range(count):
        at = (at + 3) & ~3
        _, item_exstyle, item_style, ix, iy, icx, icy, item_id = struct.unpack_from("<IIIhhhhi", data, at)
        item_class, at = _sz_or_ord(data, at + 24)
        text, at = _sz_or_ord(data, at)
        extra = struct.unpack_from("<H", data, at)[0]
        at += 2 + extra
        # A predefined class by ordinal or by name (windres writes the name): the same class.
        item_class = CLASS_ORDINALS.get(item_class, item_class)
        controls.append({"id": item_id, "class": item_class.lower(), "text": text,
                         "style": item_style, "exstyle": item_exstyle, "rect": (ix, iy, icx, icy)})
    return {"style": style, "exstyle": exstyle, "rect": (x, y, cx, cy), "menu": menu, "class": window_class,
            "title": title, "font": (typeface, points), "controls": controls}


def icon_group_present(exe, ident=1001):
    return (RT_ICON_GROUP, ident) in resources(exe)


def test_resource_103_is_the_designed_template(launcher_exe):
    template = dialog_template(launcher_exe, 103)
    assert template["style"] == (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_3DLOOK |
                                 DS_FIXEDSYS | DS_SETFONT)
    assert template["exstyle"] == WS_EX_APPWINDOW
    assert template["rect"] == (22, 17, 233, 74)
    assert template["class"].upper() == "MYDIALOGCLASS" and template["menu"] is None
    assert template["title"] in ("", None)
    assert template["font"] == ("MS Shell Dlg", 8)
    visible_child = WS_CHILD | WS_VISIBLE
    by_id = {c["id"]: c for c in template["controls"]}
    assert sorted(by_id) == [-1, 2, 1001, 1002, 1003]
    expected = {
        1003: ("static", visible_child | SS_NOPREFIX, (46, 6, 176, 29)),
        1001: ("msctls_progress32", visible_child | WS_BORDER, (6, 56, 162, 10)),
        1002: ("static", WS_CHILD | SS_NOPREFIX, (6, 45, 154, 8)),
        2: ("button", visible_child | WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, (173, 54, 50, 14)),
    }
    for ident, (kind, style, rect) in expected.items():
        control = by_id[ident]
        assert (control["class"], control["style"], control["rect"], control["exstyle"]) == (kind, style, rect, 0), \
            (ident, control)
    icon = by_id[-1]
    assert (icon["class"], icon["style"], icon["rect"][:2], icon["text"]) == ("static", visible_child | SS_ICON,
                                                                             (13, 10), 1001), icon
    assert icon_group_present(launcher_exe)


# ---------------------------------------------------------------------------- dialog mode end to end

def test_dialog_mode_shows_the_dialog_moves_it_to_390_and_hides_it_for_the_java_window(make_media, tmp_path):
    media, jvm = installed_app(make_media, ["main-delay 3500", "main window 2500"])
    process = start(media)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    steps, end = watch_progress(dialog, timeout=40)
    result = process.wait(30)
    assert result.exit_code == 0, result.summary()

    # What a person sees: the caption, the message and the button, none narrowed.
    assert dialog.title == CAPTION
    assert end == "gone"
    # The bar ran through the check up to 100, then the watcher's steps; the dialog hid itself
    # at 390 when the Java side's window came and stayed hidden until the process ended.
    positions = [s["pos"] for s in steps if s["visible"]]
    watcher_part(positions, 100)
    hidden = [s for s in steps if not s["visible"]]
    assert hidden and hidden[0]["pos"] == 390 and all(not s["visible"] for s in steps[steps.index(hidden[0]):]), steps
    # The launch went on: main returned after its window closed and the JVM was destroyed.
    events = rh.jvm_events(jvm)
    assert events.index("window shown") < events.index("window closed") < events.index("destroyed"), events
    lines = result.log.split("\n")
    assert "Java window visible" in lines and "timeout" not in lines, result.log
    assert per_process_values() == [], "the watcher and the end clear both values"


def test_dialog_texts_centre_icon_and_picture(make_media, tmp_path):
    media, _ = installed_app(make_media, ["main-delay 30000"])
    process = start(media)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    title, controls = texts_of(dialog)
    assert title == CAPTION
    assert controls[1003]["text"] == PREPARING and controls[1003]["visible"]
    assert controls[2]["text"] == CANCEL and controls[2]["class"] == "Button" and controls[2]["visible"]
    assert controls[1002]["text"] == "" and not controls[1002]["visible"]
    assert controls[1001]["class"] == "msctls_progress32" and controls[1001]["visible"]
    assert controls[-1]["visible"], "the product icon"
    # Centred on the screen (no owner); the class is the launcher's own.
    width, height = screen_size()
    x, y = centre(dialog.rect)
    assert abs(x - width / 2) <= 1 and abs(y - height / 2) <= 1, dialog.rect
    assert dialog.cls == DIALOG_CLASS and dialog.owner == 0
    # The long message wraps inside its area, above the bar and left of the button.
    message, bar, button = controls[1003]["rect"], controls[1001]["rect"], controls[2]["rect"]
    assert message[3] <= button[1] and message[3] <= bar[1] and bar[2] <= button[0], controls
    screenshot(tmp_path, "preparation_dialog.png", dialog)
    process.kill()


# ---------------------------------------------------------------------------- the watcher per base

def test_watcher_steps_from_each_base(make_media, tmp_path):
    script = ["main-delay 3500", "main window 1500"]
    cases = {
        100: installed_app(make_media, script)[0],
        200: archive_app(make_media, tmp_path / "plain", script),
        300: archive_app(make_media, tmp_path / "packed", script, packed=True),
    }
    for base, media in cases.items():
        process = start(media)
        dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
        steps, _ = watch_progress(dialog, timeout=40)
        result = process.wait(30)
        assert result.exit_code == 0, result.summary()
        positions = [s["pos"] for s in steps if s["visible"]]
        # Before the watcher the bar never passes the base; from there on, the watcher's steps.
        first_step = watcher_part(positions, base)
        if base == 300:
            # The unpack ticker: 210, 220, ... while the packed jars are restored, at most 300
            # (paced by the archive's short extraction, faster than the samples).
            ticker = [p for p in positions[:first_step] if p > 200]
            assert ticker and ticker == sorted(set(ticker)) and all(p % 10 == 0 and p <= 300 for p in ticker), steps
        assert not steps[-1]["visible"] and "Java window visible" in result.log, result.summary()


def test_a_value_of_2_hides_the_dialog_without_a_window(make_media):
    media, jvm = installed_app(make_media, ["main-delay 1500", "main mark 3000"])
    process = start(media)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    steps, _ = watch_progress(dialog, timeout=40)
    result = process.wait(30)
    assert result.exit_code == 0, result.summary()
    assert "mark" in rh.jvm_events(jvm) and "window shown" not in rh.jvm_events(jvm)
    hidden = [s for s in steps if not s["visible"]]
    assert hidden, steps
    assert "Java window visible" in result.log and per_process_values() == []


# ---------------------------------------------------------------------------- mode choice

# arguments, settings, whether the preparation dialog exists while the Java window is up
MODE_CASES = {
    "dialog mode": ([], {}, True),
    "quiet": (["-q"], {}, False),
    "quiet with -splash": (["-q", "-splash"], {}, True),
    "direct mode (key 155), runtime found": ([], {"direct_mode": 1}, False),
}


@pytest.mark.parametrize("case", MODE_CASES.values(), ids=MODE_CASES.keys())
def test_mode_choice(make_media, case):
    args, settings, dialog_expected = case
    media, jvm = installed_app(make_media, ["main window 2500"], **settings)
    process = start(media, *args)
    java = process.wait_for_window(cls="StandinJavaWindow", timeout=20)
    classes = [w.cls for w in process.windows()]
    result = process.wait(30)
    assert result.exit_code == 0, result.summary()
    assert (DIALOG_CLASS in classes) == dialog_expected, classes
    assert java.visible
    assert ("Quiet installer." in result.log.split("\n")) == (args == ["-q"]), result.log


def test_without_a_desktop_the_launch_goes_on_without_the_dialog(make_media):
    """No display: the dialog cannot be made (DialogBoxParamA gives -1 at once). The launch runs
    without it instead of ending with 0 as if the user had cancelled."""
    media, jvm = installed_app(make_media, [])
    result = launch(media, quiet=False, env={"DISPLAY": None}, timeout=60)
    assert result.exit_code == 0, result.summary()
    assert any(line.startswith("ERROR: Could not show the preparation dialog") for line in result.log.split("\n"))
    assert any(e.startswith("main ") for e in rh.jvm_events(jvm)), rh.jvm_events(jvm)


# ---------------------------------------------------------------------------- cancel

def _cancel_button(process, dialog):
    h.press(dialog, 2)


def _escape(process, dialog):
    press_key(dialog, "escape")


def _enter(process, dialog):
    press_key(dialog, "enter")


def _close_box(process, dialog):
    h.close_window(dialog)


CANCELS = {"Cancel button": _cancel_button, "Escape": _escape, "Enter": _enter, "close box": _close_box}


@pytest.mark.parametrize("cancel", CANCELS.values(), ids=CANCELS.keys())
def test_cancel_ends_with_0_and_clears_both_values(make_media, cancel):
    media, jvm = installed_app(make_media, ["main-delay 60000"])
    process = start(media)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    # The JVM is up and waits: both values are set for this launch.
    deadline = time.monotonic() + 20
    while len(per_process_values()) < 2 and time.monotonic() < deadline:
        time.sleep(0.2)
    assert "InstallStarted" in per_process_values() and len(per_process_values()) == 2, per_process_values()
    cancel(process, dialog)
    result = process.wait(20)
    assert result.exit_code == 0, result.summary()
    assert "Canceled installer" in result.log.split("\n"), result.log
    assert per_process_values() == []
    # The run directory and its marker file go too, a moment after the process has ended.
    deadline = time.monotonic() + 15
    while os.listdir(result.tmp_dir) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert os.listdir(result.tmp_dir) == [] or all(h.LOG_PATTERN.match(n) for n in os.listdir(result.tmp_dir)), \
        os.listdir(result.tmp_dir)


VERSION_CANCELS = {name: CANCELS[name] for name in ("Cancel button", "Escape")}


@pytest.mark.parametrize("cancel", VERSION_CANCELS.values(), ids=VERSION_CANCELS.keys())
def test_cancel_while_the_version_check_runs_leaves_tmp_as_it_was(make_media, tmp_path, cancel):
    """The version check's output file (java.exe -version writes it) lies in TMP beside the run
    directory, not in it. Cancel while that child still runs (the stand-in prints its banner and
    waits): the child is ended and the file goes as the run directory does, so TMP holds what
    it held before the run, and the log that VELKIT_LOG asked for."""
    media = make_media(config())
    home = rh.make_runtime(media.parent / "jre", hang=True)
    java = home / "bin" / "java.exe"
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    (tmp / "not_of_the_run.txt").write_bytes(b"stays")
    before = sorted(os.listdir(tmp))
    process = start(media, env={"TMP": tmp, "TEMP": tmp})
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    # The check is under way: its child runs, and its file is there beside the run
    # directory's marker file (two names "rndXXXX.tmp").
    deadline = time.monotonic() + 20
    while not (h.processes(exe=java) and len(temp_file_names(tmp)) >= 2) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert h.processes(exe=java), "the version child did not start"
    assert len(temp_file_names(tmp)) >= 2, os.listdir(tmp)
    cancel(process, dialog)
    result = process.wait(20)
    assert result.exit_code == 0, result.summary()
    log = tmp_log(tmp)
    assert "Canceled installer" in log and "Exit Code" not in log, log
    # The run directory and its marker file go a moment after the process has ended.
    deadline = time.monotonic() + 15
    while left_in(tmp) != before and time.monotonic() < deadline:
        time.sleep(0.1)
    assert left_in(tmp) == before, os.listdir(tmp)
    assert h.processes(exe=java) == [], "the version child was ended"


def temp_file_names(folder):
    """Names that GetTempFileNameA made ("rndXXXX.tmp") in the folder."""
    return [n for n in os.listdir(folder) if re.fullmatch(r"rnd[0-9A-Fa-f]+\.tmp", n)]


def left_in(folder):
    """What a run left in the folder besides its kept log."""
    return sorted(n for n in os.listdir(folder) if not h.LOG_PATTERN.match(n))


def tmp_log(folder):
    logs = [p for p in Path(folder).iterdir() if h.LOG_PATTERN.match(p.name)]
    assert len(logs) == 1, logs
    return logs[0].read_bytes().decode("cp1252").replace("\r\n", "\n")


# ---------------------------------------------------------------------------- boxes of the worker

def test_a_message_box_of_the_launch_thread_is_owned_by_the_dialog(make_media):
    media, _ = installed_app(make_media, ["no-class com/rundle/runtime/WinLauncher"])
    process = start(media)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    box = process.wait_for_box(timeout=20)
    assert box.owner == dialog.hwnd, (box, dialog)
    assert h.box_texts(box).message.startswith("The launcher class is missing.")
    dialog_now = [w for w in process.windows() if w.hwnd == dialog.hwnd][0]
    assert not dialog_now.enabled, "the box is modal to the dialog"
    h.press(box, "OK")
    result = process.wait(20)
    assert result.exit_code == 1, result.summary()


# ---------------------------------------------------------------------------- the time-out (slow)

def test_java_window_timeout_with_key_20014_and_none_with_key_159(make_media):
    """About four minutes: the watcher gives up after 2400 pauses of 100 ms. Runs as a CTest
    test of its own (e2e_preparation_timeout), beside the rest."""
    waiting = ["main-delay 600000"]
    timing_out, _ = installed_app(make_media, waiting)
    patient, _ = installed_app(make_media, waiting, no_window_timeout=1)
    first = start(timing_out)
    first_dialog = first.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    # Quiet mode with a dialog asks no previous-run question, which the first run's value would bring.
    second = start(patient, "-q", "-splash")
    second_dialog = second.wait_for_window(cls=DIALOG_CLASS, timeout=20)

    box = first.wait_for_box(timeout=400)
    assert box.owner == first_dialog.hwnd
    assert h.box_texts(box).message.startswith(TEXTS["java_timeout"])
    assert "ERROR: no window of the Java side after 240000 ms" in running_log(first).split("\n")
    # The patient run's watcher has passed the same cycle (it started later by seconds):
    # it still waits, its dialog up at 390, no time-out.
    time.sleep(20)
    assert second.alive()
    assert [w.visible for w in second.windows() if w.hwnd == second_dialog.hwnd] == [True]
    assert h.progress(second_dialog, PROGRESS).pos == 390
    log = running_log(second).split("\n")
    assert "Starting work" in log and "timeout" not in log
    assert not [w for w in second.windows() if w.cls == "#32770"]

    h.press(box, "OK")
    result = first.wait(20)
    assert result.exit_code == 1, result.summary()
    assert "timeout" in result.log.split("\n")
    assert result.run_dirs == [], "the exit removes the run directory"
