"""Single-instance mode: a second start of the same media file hands over to the running one.

The first instance is kept alive by the previous-run question: with the install-started value
left at 1 the launcher shows that box (caption key 20013) right after the single-instance check
and waits for an answer, so a second start finds the first one's semaphore and its window.
"""

import json
import os
import re
import subprocess
import time
import uuid
from pathlib import Path

import pytest

import launcher_harness as h

RUNDLE_KEY = "HKCU\\SOFTWARE\\corvane\\rundle"
PIDS_KEY = RUNDLE_KEY + "\\pids"
RACE_STARTS = 20
RACE_ROUNDS = int(os.environ.get("SINGLE_INSTANCE_RACE_ROUNDS", "3"))
SEMAPHORE_LINE = re.compile(r"^semaphore name (.*), code (\d+), value ([0-9A-Fa-f]+)$", re.MULTILINE)
OTHER_PID_LINE = re.compile(r"^other pid (-?\d+)$", re.MULTILINE)


def start_together_exe():
    explicit = os.environ.get("START_TOGETHER_EXE")
    if explicit:
        return h.require(Path(explicit), "start_together.exe")
    build = os.environ.get("LAUNCHER_WIN_BUILD")
    return h.require(Path(build, "tests", "fixtures", "start_together.exe") if build else None,
                     "start_together.exe")


# Every call names its caption, which the test's windows are found by.
config = h.MediaConfig("app.Main", texts={"previous_run": "The last setup did not finish. Choose Java yourself?"},
                       launcher_type=1, global_instance=0)


def expected_name(windows_path, global_instance=False):
    return ("Global\\" if global_instance else "Local\\") + windows_path.lower().replace("\\", "_").replace(" ", "_")


def semaphore_line(log):
    """(name, error code) of the one semaphore line of a log."""
    found = SEMAPHORE_LINE.findall(log)
    assert len(found) == 1, log
    return found[0][0], int(found[0][1])


def log_text(path):
    return path.read_bytes().decode("cp1252").replace("\r\n", "\n")


def running_log(process):
    """The log of a process that is still running (its own TMP directory holds it)."""
    logs = sorted(p for p in process.tmp_dir.iterdir() if h.LOG_PATTERN.match(p.name))
    assert len(logs) == 1, logs
    return log_text(logs[0])


@pytest.fixture(scope="module", autouse=True)
def _desktop_started_quietly():
    """Wine starts its desktop process on first use, and that process inherits the caller's
    descriptors: started by a helper whose output is read through a pipe, it would keep that
    pipe open and the helper call would never end. Start it here with nothing inherited."""
    subprocess.run(["wine", str(h.require(h.winhelper_exe(), "winhelper.exe")), "list"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


@pytest.fixture(autouse=True)
def _no_install_started_left():
    yield
    h.kill_all()
    h.reg_delete(RUNDLE_KEY, "InstallStarted")


def start_first(media, caption):
    """Starts the media file and waits for its previous-run question; returns (process, box)."""
    h.reg_set(RUNDLE_KEY, "InstallStarted", 1)
    first = h.start(media)
    box = first.wait_for_box(title=caption, timeout=20)
    assert first.alive()
    return first, box


def start_by_windows_path(command_path, count=1, timeout_ms=30000):
    """Starts `count` copies of the Windows path through CreateProcessW, all resumed at once;
    the returned Process prints one JSON line per copy as it ends."""
    return h.start(start_together_exe(), [str(count), "--timeout", str(timeout_ms), "--", command_path])


def ended_copies(process, count, timeout):
    """The JSON lines of start_together once `count` copies have ended."""
    stdout = process.run_root / "stdout"
    deadline = time.monotonic() + timeout
    while True:
        lines = [json.loads(line) for line in stdout.read_text().splitlines() if line.startswith("{")]
        if len(lines) >= count or time.monotonic() > deadline:
            return lines
        time.sleep(0.1)


@pytest.mark.parametrize("global_instance", [0, 1], ids=["local", "global"])
def test_second_start_restores_the_first_and_exits(make_media, global_instance):
    caption = f"single instance {uuid.uuid4().hex[:8]}"
    media = make_media(config(texts={"caption": caption}, global_instance=global_instance), name="Setup Program.exe")
    path = h.to_windows(media)
    name = expected_name(path, global_instance)

    first, box = start_first(media, caption)
    assert semaphore_line(running_log(first)) == (name, 0)
    # The value is named by the lower-cased path and holds the first one's process id.
    assert h.reg_query(PIDS_KEY, path.lower()) == h.RegValue("REG_DWORD", box.pid)

    assert h.minimize(box)
    assert h.find_windows(pid=box.pid, title=caption)[0].iconic

    second = h.run(media, timeout=30)
    assert second.exit_code == 0, second.summary()
    log = second.log
    assert semaphore_line(log) == (name, 183)
    lines = log[log.index("semaphore name"):].splitlines()[1:]
    # "%p" prints the handle as eight hex digits; the letter case is the C runtime's.
    assert [line.lower() for line in lines] == [
        f"other pid {box.pid}", f"found window {box.hwnd:08x}", "restore", "foreground", "popup", "done",
        "exiting"], log

    restored = h.find_windows(pid=box.pid, title=caption)[0]
    assert restored.visible and not restored.iconic
    assert h.foreground().hwnd == box.hwnd
    assert first.alive()
    # Nothing of the second start was registered.
    assert h.reg_get(PIDS_KEY, path.lower()) == box.pid


def test_other_spellings_of_the_path_name_the_same_instance(make_media):
    # The second start goes through CreateProcessW with the spelling as typed. Wine's loader
    # already reports the file's stored name for each of them; the lower-casing is seen in
    # the name of the first start.
    caption = f"spellings {uuid.uuid4().hex[:8]}"
    media = make_media(config(texts={"caption": caption}))
    (media.parent / "sub").mkdir()
    path = h.to_windows(media)
    folder, file_name = path.rsplit("\\", 1)
    spellings = {
        "upper case": path.upper(),
        "mixed case": folder.swapcase() + "\\" + file_name.capitalize(),
        "dot": folder + "\\.\\" + file_name,
        "dot dot": folder + "\\sub\\..\\" + file_name,
        "doubled backslashes": path.replace("\\", "\\\\").replace("Z:\\\\", "Z:\\", 1),
    }
    first, box = start_first(media, caption)
    name = semaphore_line(running_log(first))[0]
    assert name == expected_name(path)

    for what, spelling in spellings.items():
        starter = start_by_windows_path(spelling)
        result = starter.wait(timeout=40)
        copies = [json.loads(line) for line in result.out.splitlines()]
        assert result.exit_code == 0 and len(copies) == 1 and copies[0]["exit"] == 0, (what, result.summary())
        assert len(result.log_paths) == 1, (what, result.summary())
        log = result.log
        assert semaphore_line(log) == (name, 183), (what, spelling, log)
        assert f"other pid {box.pid}\n" in log, (what, log)
    assert first.alive()


def test_a_copy_at_another_path_runs_side_by_side(make_media):
    caption = f"copies {uuid.uuid4().hex[:8]}"
    original = make_media(config(texts={"caption": caption}))
    copy = make_media(config(texts={"caption": caption}))
    first, first_box = start_first(original, caption)
    second, second_box = start_first(copy, caption)

    assert second_box.pid != first_box.pid
    first_name = semaphore_line(running_log(first))[0]
    assert semaphore_line(running_log(second)) == (expected_name(h.to_windows(copy)), 0)
    assert first_name == expected_name(h.to_windows(original)) != expected_name(h.to_windows(copy))
    assert first.alive() and second.alive()
    assert h.reg_get(PIDS_KEY, h.to_windows(original).lower()) == first_box.pid
    assert h.reg_get(PIDS_KEY, h.to_windows(copy).lower()) == second_box.pid


@pytest.mark.parametrize("round_", range(RACE_ROUNDS))
def test_simultaneous_starts_let_exactly_one_through(make_media, round_):
    caption = f"race {uuid.uuid4().hex[:8]}"
    media = make_media(config(texts={"caption": caption}))
    path = h.to_windows(media)
    h.reg_delete(PIDS_KEY, path.lower())
    h.reg_set(RUNDLE_KEY, "InstallStarted", 1)

    starter = start_by_windows_path(path, count=RACE_STARTS, timeout_ms=60000)
    box = h.wait_for_box(title=caption, exe=path, timeout=60)
    ended = ended_copies(starter, RACE_STARTS - 1, timeout=60)
    assert len(ended) == RACE_STARTS - 1, ended
    assert all(copy["exit"] == 0 for copy in ended), ended
    started_pids = {copy["pid"] for copy in ended}
    assert box.pid not in started_pids
    assert len(h.find_windows(title=caption, visible=True)) == 1

    logs = [log_text(p) for p in sorted(starter.tmp_dir.iterdir()) if h.LOG_PATTERN.match(p.name)]
    assert len(logs) == RACE_STARTS
    lines = [semaphore_line(log) for log in logs]
    assert {name for name, _ in lines} == {expected_name(path)}
    assert sorted(code for _, code in lines) == [0] + [183] * (RACE_STARTS - 1)
    winner = next(log for log, (_, code) in zip(logs, lines) if code == 0)
    assert "other pid" not in winner and "Init done" in winner
    others = [log for log, (_, code) in zip(logs, lines) if code == 183]
    seen = [int(OTHER_PID_LINE.findall(log)[0]) for log in others]
    # A start can see the semaphore before the winner has stored its id; then it finds none.
    assert set(seen) <= {box.pid, 0}, seen
    assert all(log.rstrip("\n").endswith("exiting") and "Init done" not in log for log in others)
    assert h.reg_get(PIDS_KEY, path.lower()) == box.pid
    winner_index = (set(range(RACE_STARTS)) - {copy["index"] for copy in ended}).pop()
    print(f"race round {round_}: start {winner_index} won (pid {box.pid}); "
          f"{seen.count(box.pid)} of {len(seen)} others found its id")


def test_with_single_instance_false_a_second_copy_runs_beside_the_first(make_media):
    caption = f"side by side {uuid.uuid4().hex[:8]}"
    media = make_media(config(texts={"caption": caption}, single_instance=False))
    first, box = start_first(media, caption)
    # The second start neither takes a semaphore nor hands over: it asks its own question.
    second = h.start(media)
    deadline = time.monotonic() + 20
    while len(h.find_windows(title=caption, cls="#32770")) < 2 and time.monotonic() < deadline:
        time.sleep(0.1)
    boxes = h.find_windows(title=caption, cls="#32770")
    assert sorted(b.pid for b in boxes) == sorted({box.pid, *second.windows_pids()}), boxes
    assert first.alive() and second.alive()
    for process in (first, second):
        log = running_log(process)
        assert "single instance check off (key 10014)\n" in log, log
        assert "semaphore name" not in log and "single instance mode" not in log, log
