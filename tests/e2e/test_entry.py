"""Start-up: markers, options, working directory, the previous-run question."""

import functools
import re
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

import launcher_harness as h
import runtime_homes as rh

RUNDLE_KEY = r"HKCU\SOFTWARE\corvane\rundle"

config = h.MediaConfig("com.example.Main", texts={
    "caption": "Setup ✓", "previous_run": "Die letzte Installation kam nicht hoch. Manuell wählen?"})


@functools.lru_cache(maxsize=None)
def bundled_runtime():
    """A runtime archive made by tar around the stand-in runtime, whose main returns."""
    with tempfile.TemporaryDirectory() as scratch:
        home = rh.make_runtime(Path(scratch) / "home")
        subprocess.run(["tar", "-C", str(home), "-czf", str(Path(scratch) / "jre.tar.gz"), "."], check=True)
        return (Path(scratch) / "jre.tar.gz").read_bytes()


def bundled_files():
    """A bundled runtime makes the manual switch visible in the log."""
    return {"jre.tar.gz": bundled_runtime(), "a.txt": b"x"}


MANUAL_LINE = "Included JRE not used because of manual switch"


@pytest.mark.parametrize("args,quiet,manual", [
    (["-q"], True, False),
    (["-q", "-manual"], True, True),
    (["/manual", "-q"], True, True),
    (["-c"], True, False),
    (["-Q"], False, False),
    (["/q"], False, False),
    (["-q", "-splash"], False, False),
    (["-q", "/MANUAL"], True, False),
])
def test_options(harness, make_media, args, quiet, manual):
    media = make_media(config(), files=bundled_files())
    result = harness.run(media, args)
    assert ("Quiet installer." in result.log) == quiet, result.summary()
    assert (MANUAL_LINE in result.log) == manual
    assert "Init done" in result.log


def test_a_console_that_cannot_be_had_ends_the_run_with_its_reason_in_the_log(harness, make_media):
    """"-c" without a console (Wine's console host switched off, so that AllocConsole fails):
    the fixed box, exit code 1, and the log says why."""
    media = make_media(config(), files=bundled_files())
    with harness.start(media, ["-c"], env={"WINEDLLOVERRIDES": "conhost.exe=d"}) as process:
        box = process.wait_for_box(timeout=30)
        texts = harness.box_texts(box)
        harness.press(box, "OK")
        result = process.wait()
    assert (texts.title, texts.message) == ("velkit", "Error: Could not allocate console."), texts
    assert result.exit_code == 1, result.summary()
    errors = [line for line in result.log.splitlines() if line.startswith("ERROR: ")]
    assert len(errors) == 1 and re.fullmatch(r"ERROR: Could not allocate console \(error \d+\)", errors[0]), result.log
    assert "Init done" not in result.log


def test_program_path_alone_has_no_option_effect(harness, make_media):
    media = make_media(config(), files=bundled_files())
    result = harness.run(media, [])
    assert "Quiet installer." not in result.log
    assert MANUAL_LINE not in result.log
    assert "JRE included" in result.log


def other_box(harness, process, first, timeout=20):
    """A visible dialog of the process other than `first`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        others = [w for w in process.windows(cls="#32770", visible=True) if w.hwnd != first.hwnd]
        if others:
            return others[0]
        time.sleep(0.1)
    raise harness.HarnessError("no second dialog")


@pytest.mark.parametrize("answer,manual", [("&Yes", True), ("&No", False)])
def test_previous_run_question(harness, make_media, answer, manual):
    media = make_media(config(launcher_type=1), files=bundled_files())
    harness.reg_set(RUNDLE_KEY, "InstallStarted", 1)
    try:
        with harness.start(media) as process:
            box = process.wait_for_box(title="Setup ✓")
            texts = harness.box_texts(box)
            harness.press(box, answer)
            if manual:
                # The included runtime is refused and none is installed: the locate-or-download
                # dialog asks next; its Cancel ends the run.
                harness.press(other_box(harness, process, box), 2)
            result = process.wait()
    finally:
        harness.reg_delete(RUNDLE_KEY, "InstallStarted")
    assert texts.message == "Die letzte Installation kam nicht hoch. Manuell wählen?"
    assert (MANUAL_LINE in result.log) == manual, result.summary()


def test_previous_run_question_not_asked_in_quiet_mode(harness, make_media):
    media = make_media(config(), files=bundled_files())
    harness.reg_set(RUNDLE_KEY, "InstallStarted", 1)
    try:
        result = harness.run(media, ["-q"], timeout=30)
    finally:
        harness.reg_delete(RUNDLE_KEY, "InstallStarted")
    # The bundled runtime is used: its stand-in JVM's main returns.
    assert result.exit_code == 0, result.summary()
    assert MANUAL_LINE not in result.log


@pytest.mark.parametrize("setting,expected", [
    ("Sub\\Dir", "change working directory to {dir}\\Sub\\Dir"),
    ("Sub\\..\\Other", "change working directory to {dir}\\Other"),
    (None, "working directory unchanged"),
])
def test_working_directory(harness, make_media, setting, expected):
    settings = {} if setting is None else {"working_directory": setting}
    media = make_media(config(**settings), files={"a.txt": b"x"})
    result = harness.run(media, ["-q"])
    assert expected.format(dir=harness.to_windows(media.parent)) in result.log.split("\n"), result.log


def test_reboot_marker_with_more_text_starts_normally(harness, make_media):
    media = make_media(config(), files={"a.txt": b"x"})
    result = harness.run(media, ["__vlkt_reboot", "-q"])
    assert result.exit_code == 83, result.summary()
    assert result.log.startswith("Started executable ")


def test_language_restart_marker(harness, make_media, tmp_path):
    """The marker implies quiet mode, skips the single-instance check and the working
    directory, and leaves error boxes on."""
    media = make_media(config(working_directory="elsewhere"), files={"a.txt": b"x"})
    # The restarted process takes its current directory as the run's directory.
    run_dir = tmp_path / "restart"
    run_dir.mkdir()
    result = harness.run(media, ["__vlkt_lang_restart", "de"], cwd=run_dir)
    log = result.log
    assert "Quiet installer." in log, result.summary()
    assert "single instance mode" not in log
    assert "working directory" not in log
    assert "verifying integrity" not in log and "extracting files" not in log
