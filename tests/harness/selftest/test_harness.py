"""Self-tests of the Wine test infrastructure, driven through harness_fixture.exe."""

import json
import os
import re
import shutil
import subprocess
import sys
import time
import uuid
from pathlib import Path

import pytest

import launcher_harness as h

HARNESS_DIR = Path(__file__).resolve().parent.parent
WINEENV = HARNESS_DIR / "wineenv.py"
MB_OKCANCEL = 1
MB_YESNOCANCEL = 3


def fixture_path():
    explicit = os.environ.get("HARNESS_FIXTURE_EXE")
    if explicit:
        return Path(explicit)
    build = os.environ.get("LAUNCHER_WIN_BUILD")
    return Path(build, "tests", "harness", "selftest", "harness_fixture.exe") if build else None


@pytest.fixture
def app(tmp_path):
    """A copy of the fixture alone in its own directory, as a media file would be, so that its
    image path identifies its processes."""
    directory = tmp_path / f"app-{uuid.uuid4().hex[:8]}"
    directory.mkdir()
    target = directory / "fixture.exe"
    shutil.copy(h.require(fixture_path(), "harness_fixture.exe"), target)
    return target


def unique(text):
    return f"{text} {uuid.uuid4().hex[:6]}"


@pytest.mark.parametrize("code, expected", [(0, 0), (1, 1), (83, 83), (300, 44)])
def test_exit_code_keeps_the_low_byte(app, code, expected):
    assert h.run(app, ["exit", str(code)]).exit_code == expected


def test_stdout_and_stderr_are_captured_exactly(app):
    result = h.run(app, ["out", "Grüße ☃", "err", "Fehler ü", "out", "zwei"])
    # The fixture writes in text mode, as the launcher does: line ends become CRLF.
    assert result.stdout == "Grüße ☃\r\nzwei\r\n".encode()
    assert result.err == "Fehler ü\r\n"
    assert result.exit_code == 0


@pytest.mark.parametrize("log, velkit", [(True, "VELKIT_LOG=yes"), (False, "VELKIT_LOG unset")])
def test_each_run_has_its_own_tmp_with_log_and_run_dirs(app, log, velkit):
    first = h.run(app, ["env", "TMP", "env", "TEMP", "env", "VELKIT_LOG", "log", "Zeile 1", "rundir"], log=log)
    lines = first.out.splitlines()
    assert lines[:3] == [f"TMP={first.tmp_dir_win}", f"TEMP={first.tmp_dir_win}", velkit]
    assert h.to_linux(lines[3]) == first.log_path and first.log_path.parent == first.tmp_dir
    assert first.log == "Zeile 1\n"
    assert first.run_dirs == [h.to_linux(lines[4])] and first.run_dirs[0].is_dir()
    second = h.run(app, ["log", "other"])
    assert second.tmp_dir != first.tmp_dir and second.log == "other\n" and second.run_dirs == []


def test_log_outside_a_missing_tmp_is_found_on_drive_c(app, tmp_path):
    result = h.run(app, ["env", "TMP", "log", "fallback"], env={"TMP": tmp_path / "missing"})
    try:
        assert result.out.splitlines()[0] == "TMP=" + h.to_windows(tmp_path / "missing")
        assert result.log_path.parent == h.wine_prefix() / "drive_c"
        assert result.log == "fallback\n"
    finally:
        if result.log_path:
            result.log_path.unlink()


def test_paths_translate_both_ways(app, tmp_path):
    target = tmp_path / "dir with space" / "Ünïcode ☃.txt"
    target.parent.mkdir()
    windows = h.to_windows(target)
    assert windows.startswith("Z:\\") and "/" not in windows
    assert h.to_linux(windows) == target
    winepath = subprocess.run(["winepath", "-w", str(target.parent)], capture_output=True, text=True,
                              timeout=30).stdout.strip()
    assert winepath == h.to_windows(target.parent)
    assert h.run(app, ["write", windows, "inhalt ✓"]).exit_code == 0
    assert target.read_text(encoding="utf-8") == "inhalt ✓"
    system32 = h.wine_prefix() / "drive_c" / "windows" / "system32"
    assert h.to_linux("c:\\WINDOWS\\System32") == system32
    assert h.to_windows(system32) == "C:\\windows\\system32"


@pytest.mark.parametrize("button, command, expected", [
    (6, False, 6),            # IDYES by id
    ("&No", False, 7),        # by text
    ("Cancel", True, 2),      # by text, as WM_COMMAND
])
def test_message_box_is_found_read_and_answered(app, button, command, expected):
    caption = unique("Frage ☃")
    process = h.start(app, ["box", caption, "Wirklich löschen?", str(MB_YESNOCANCEL)])
    box = process.wait_for_box(title=caption)
    assert box.pid in process.windows_pids()
    assert [w.hwnd for w in h.find_windows(pid=box.pid, cls="#32770")] == [box.hwnd]
    texts = h.box_texts(box)
    assert (texts.title, texts.message, texts.buttons) == (caption, "Wirklich löschen?", ["&Yes", "&No", "Cancel"])
    h.press(box, button, command=command)
    assert process.wait(10).exit_code == expected


# A dialog acts on WM_KEYDOWN and may be gone before the key's WM_CHAR and WM_KEYUP are posted
# (on a busy machine the helper can be paused between two posts): the key was taken, not lost.
@pytest.mark.parametrize("key, expected", [("escape", 2), ("enter", 1)])
def test_key_taken_by_a_box_that_closes_before_the_key_is_released(app, key, expected):
    caption = unique("Taste")
    process = h.start(app, ["box", caption, "Escape oder Enter", str(MB_OKCANCEL)])
    box = process.wait_for_box(title=caption)
    code, lines, err = h._winhelper("key", h._hwnd(box), key, "--pause", 500)
    assert code == 0, (code, lines, err)
    assert lines[0]["taken_at_once"] and lines[0]["posted"], lines
    assert process.wait(10).exit_code == expected


def test_a_window_that_never_comes_reports_the_program_state(app):
    process = h.start(app, ["exit", "3"])
    process.wait(10)
    with pytest.raises(h.HarnessError, match="the program is ended with 3"):
        process.wait_for_window(title=unique("nie"), timeout=1)


def test_window_progress_label_minimize_and_button(app):
    title = unique("Fortschritt")
    process = h.start(app, ["window", title])
    window = process.wait_for_window(title=title)
    assert h.progress(window, 100) == h.Progress(pos=42, min=10, max=200)
    assert h.box_texts(window).control(101)["text"] == "Schritt 2 von 3 – äöü"
    assert h.activate(window) and h.foreground().hwnd == window.hwnd
    assert h.minimize(window) and process.windows(title=title)[0].iconic
    h.press(window, "Fertig")
    assert process.wait(10).exit_code == 9


def test_concurrent_processes_are_told_apart(app, tmp_path):
    other = tmp_path / "second" / "fixture.exe"
    other.parent.mkdir()
    shutil.copy(app, other)
    caption = unique("Gleich")
    first = h.start(app, ["box", caption, "eins", str(MB_YESNOCANCEL)])
    second = h.start(other, ["box", caption, "zwei", str(MB_YESNOCANCEL)])
    boxes = {p: p.wait_for_box(title=caption) for p in (first, second)}
    assert boxes[first].pid != boxes[second].pid
    assert h.box_texts(boxes[second]).message == "zwei"
    h.press(boxes[second], "&No")
    h.press(boxes[first], "&Yes")
    assert (first.wait(10).exit_code, second.wait(10).exit_code) == (6, 7)


@pytest.mark.parametrize("root", ["HKCU", "HKLM"])
def test_registry_round_trip(root):
    key = f"{root}\\Software\\LauncherHarnessTest\\{uuid.uuid4().hex}"
    values = [
        ("text", "Grüße ☃ 日本 €", "REG_SZ"),
        ("dword", 0xFFFFFFFF, "REG_DWORD"),
        ("expand", "%WINDIR%\\x", "REG_EXPAND_SZ"),
        ("binary", b"\x00\xff\x10", "REG_BINARY"),
        ("multi", ["a", "ü"], "REG_MULTI_SZ"),
        ("", "default", "REG_SZ"),
    ]
    try:
        for name, value, kind in values:
            h.reg_set(key, name, value, type=kind if kind == "REG_EXPAND_SZ" else None)
        for name, value, kind in values:
            assert h.reg_query(key, name) == h.RegValue(kind, value)
        assert set(h.reg_list(key)[1]) == {name for name, _, _ in values}
        # Another reader sees the same key.
        listing = subprocess.run(["wine", "reg", "query", key, "/v", "dword"], capture_output=True, timeout=60,
                                 stdin=subprocess.DEVNULL).stdout.decode("utf-8", "replace")
        assert "REG_DWORD" in listing and "0xffffffff" in listing
        assert h.reg_delete(key, "text") and h.reg_query(key, "text") is None
        assert not h.reg_delete(key, "text")
    finally:
        h.reg_delete(key)
    assert h.reg_list(key) is None


def test_timeout_kills_the_program_and_its_children(app):
    started = time.monotonic()
    with pytest.raises(h.WineTimeout) as caught:
        h.run(app, ["spawn", "2", "sleep", "600000", "sleep", "600000"], timeout=3)
    assert caught.value.result.timed_out and caught.value.result.exit_code is None
    assert time.monotonic() - started < 15
    deadline = time.monotonic() + 10
    while h.processes(exe=app) and time.monotonic() < deadline:
        time.sleep(0.2)
    assert h.processes(exe=app) == []


@pytest.mark.parametrize("arguments, code, stdout", [
    (["out", "über", "exit", "300"], 44, "über\r\n"),
    (["sleep", "600000"], 124, ""),
])
def test_wineenv_run_in_a_second_environment(app, arguments, code, stdout):
    command = [sys.executable, str(WINEENV), "run", "--timeout", "3", "--", str(app), *arguments]
    done = subprocess.run(command, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    assert (done.returncode, done.stdout.decode()) == (code, stdout), done.stderr


STAND_IN_BUILDER = """#!/usr/bin/python3
import json, sys
args = dict(zip(sys.argv[2::2], sys.argv[3::2]))
config = json.load(open(args["--config"], encoding="utf-8"))
files = {f["name"]: open(f["source"], "rb").read().hex() for f in config.get("files", [])}
java = open(args["--java-data"], "rb").read().hex() if "--java-data" in args else None
record = json.dumps({"command": sys.argv[1], "config": config, "files": files, "java": java}).encode()
open(args["--out"], "wb").write(open(args["--stub"], "rb").read() + record)
"""


def test_build_media_hands_config_and_files_to_the_builder(app, tmp_path):
    builder = tmp_path / "stand-in-builder"
    builder.write_text(STAND_IN_BUILDER)
    builder.chmod(0o755)
    config = {"settings": {"main_class": "a.B"}, "texts": {"caption": "Ä"}}
    files = {"lib\\app.jar": b"PK\x03\x04jar", "readme.txt": b"hi"}
    media = h.build_media(tmp_path, config, files, java_data=b"\x01\x02", stub=app, builder=builder)
    again = h.build_media(tmp_path, config, {}, stub=app, builder=builder)
    assert media.parent != again.parent and os.listdir(media.parent) == [media.name]
    stub_size = app.stat().st_size
    record = json.loads(media.read_bytes()[stub_size:])
    assert record["command"] == "build" and record["java"] == "0102"
    assert record["files"] == {name: content.hex() for name, content in files.items()}
    assert record["config"]["settings"] == config["settings"] and record["config"]["texts"] == config["texts"]
    assert "files" not in config  # the caller's dict stays as it was
    assert h.run(media, ["exit", "5"]).exit_code == 5


def leaves(value):
    if isinstance(value, dict):
        value = list(value.values())
    if isinstance(value, list):
        for item in value:
            yield from leaves(item)
    else:
        yield value


def test_build_media_with_the_real_builder(tmp_path):
    if not h.mediabuild_exe() or not h.mediabuild_exe().is_file():
        pytest.skip("mediabuild is not built")
    config = {"settings": {"main_class": "a.B", "launcher_type": 1}, "texts": {"caption": "Prüfung"}}
    media = h.build_media(tmp_path, config, {"lib\\x.jar": b"jar bytes"}, java_data=b"\x00java")
    assert media.read_bytes().startswith(h.launcher_exe().read_bytes()[:2])
    assert "lib\\x.jar" in set(leaves(h.inspect_media(media)))
    verify = subprocess.run([str(h.mediabuild_exe()), "verify", str(media)], capture_output=True, timeout=60)
    assert verify.returncode == 0, verify.stderr


def test_assert_in_order_takes_lines_and_patterns_in_order():
    lines = ["a", "b 1", "c", "b 2"]
    h.assert_in_order(lines, "a", re.compile(r"b \d"), "c", "b 2")
    for expected in (("c", "a"), ("b",), ("b 2", "c"), (re.compile("b"),)):
        with pytest.raises(AssertionError):
            h.assert_in_order(lines, *expected)


def test_media_config_takes_a_call_s_values_over_the_defaults_and_keeps_the_defaults():
    languages = [{"prefix": "", "texts": {"20016": "Damaged"}}]
    config = h.MediaConfig("a.B", texts={"caption": "C", "corrupted": "D"}, sections={"languages": languages},
                           launcher_type=1)
    one = config(texts={"caption": "E"}, sections={"checksum": False}, launcher_type=0, min_version="1.8")
    assert one == {"settings": {"main_class": "a.B", "launcher_type": 0, "min_version": "1.8"},
                   "texts": {"caption": "E", "corrupted": "D"}, "languages": languages, "checksum": False}
    one["languages"][0]["texts"].clear()
    one["settings"]["main_class"] = "changed"
    assert config() == {"settings": {"main_class": "a.B", "launcher_type": 1},
                        "texts": {"caption": "C", "corrupted": "D"},
                        "languages": [{"prefix": "", "texts": {"20016": "Damaged"}}]}
    # Without texts there is no "texts": the builder's defaults stand.
    assert h.MediaConfig("a.B", search_sequence="")() == {"settings": {"main_class": "a.B", "search_sequence": ""}}


def test_launch_puts_q_first_and_clears_variables_before_env(app, monkeypatch):
    monkeypatch.setenv("HARNESS_CLEARED", "from the host")
    monkeypatch.setenv("HARNESS_KEPT", "kept")
    monkeypatch.setenv("HARNESS_SET", "from the host")
    result = h.launch(app, "env", "HARNESS_CLEARED", "env", "HARNESS_KEPT", "env", "HARNESS_SET", quiet=False,
                      clear=("HARNESS_CLEARED", "HARNESS_SET"), env={"HARNESS_SET": "set"})
    assert result.out.splitlines() == ["HARNESS_CLEARED unset", "HARNESS_KEPT=kept", "HARNESS_SET=set"]
    quiet = h.launch(app, "exit", "0")
    assert quiet.args == ["-q", "exit", "0"] and quiet.exit_code == 2, quiet.summary()
    assert "unknown or incomplete command: -q" in quiet.err
    process = h.launch(app, "exit", "4", quiet=False, wait=False, hold_cleanup=True)
    assert isinstance(process, h.Process) and process.env["VELKIT_KEEP_TEMP"] == "yes"
    assert process.wait().exit_code == 4
