"""Nothing of a run stays behind: whatever way a run ends, a moment after its process has
gone the temporary folder holds again what it held before (the run directory, its marker
file from GetTempFileNameA and the log are gone), but for a log that was asked to stay or
that a message named. A folder that only looks like a run directory, and the folder the
launcher was started from, survive every case. Twenty runs at once clean up only their
own; a language restart keeps the files handed over to it and its own end removes them.
The exit code of each kind of end is what it always was."""

import os
import shutil
import signal
import time

import pytest

import launcher_harness as h
import payload_layout as pl
import runtime_homes as rh

MAIN_CLASS = "com.example.installer.Main"
CAPTION = "Cleanup test"
ERRORS = {"error_jvm_start": "The JVM could not be started.", "error_internal": "Internal error {0}.",
          "error_main_class": "The launcher class is missing.", "error_env_var": "Variable {0} is not defined."}
FILES = {"app.jar": b"PK app", "lib\\more.jar": b"PK more", "readme.txt": b"read me"}
RUNDLE_KEY = "HKCU\\SOFTWARE\\corvane\\rundle"
SETTLE = 15.0


config = h.MediaConfig(MAIN_CLASS, texts={"caption": CAPTION, "preparing": "Preparing cleanup test"},
                       search_sequence="B.\\jre", **ERRORS)


def environment(tmp, **extra):
    """A run's environment: TMP and TEMP at tmp, the variables the runtime search reads cleared."""
    env = dict.fromkeys(h.RUNTIME_VARIABLES)
    env.update(TMP=tmp, TEMP=tmp, **extra)
    return env


def decoys(tmp):
    """What the temporary folder holds before a run: a folder and a marker file of the very
    shape a run makes, a foreign log, and the folder the launcher is started from, which has
    that shape too. Returns the start folder."""
    tmp.mkdir(parents=True, exist_ok=True)
    lookalike = tmp / "rndDEAD.tmp_dir1700000000"
    (lookalike / "lib").mkdir(parents=True)
    (lookalike / "lib" / "keep.jar").write_bytes(b"not this run's")
    (tmp / "rndDEAD.tmp").write_bytes(b"")
    (tmp / "vlkDEAD.tmp").write_text("another run's log")
    start_folder = tmp / "rndBEEF.tmp_dir1700000001"
    start_folder.mkdir()
    (start_folder / "letter.txt").write_text("keep me")
    return start_folder


def snapshot(root):
    return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None) for p in root.rglob("*")}


def settle(tmp, expected, timeout=SETTLE):
    """The folder's snapshot once its top-level names are `expected` (a set, or a test of the
    set of names), or after the timeout: the cleanup acts a moment after the process."""
    done = expected if callable(expected) else (lambda names: names == expected)
    deadline = time.monotonic() + timeout
    while True:
        if done(set(os.listdir(tmp))) or time.monotonic() > deadline:
            return snapshot(tmp)
        time.sleep(0.1)


def top(entries):
    return {n for n in entries if "/" not in n}


def new_logs(before, after):
    return sorted(name for name in set(after) - set(before) if h.LOG_PATTERN.match(name) and "/" not in name)


def make_app(make_media, files=FILES, runtime=True, script=(), **settings):
    media = make_media(config(**settings), files=files)
    jvm = None
    if runtime:
        jvm = rh.make_runtime(media.parent / "jre") / "bin" / "client"
        rh.jvm_script(jvm, *script)
    return media, jvm


def wait_for_main(jvm, count=1, timeout=30):
    deadline = time.monotonic() + timeout
    while sum(e.startswith("main ") for e in rh.jvm_events(jvm)) < count:
        assert time.monotonic() < deadline, rh.jvm_events(jvm)
        time.sleep(0.1)


def patched_names(make_media):
    """Two folder levels in a name: the extraction fails with internal error 11 after the run
    directory was made."""
    media, jvm = make_app(make_media, files={"first.txt": b"1", "a_b\\c.txt": b"deep"})
    p = h.inspect_media(media)["payload_start"]
    media.write_bytes(pl.with_crc(pl.replaced(media.read_bytes(), b"a_b\\c.txt", b"a\\b\\c.txt"), p))
    return media, jvm


def crashing(make_media):
    # Without a debugger to start, the process ends at once with the exception's code.
    h.reg_set("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "Debugger", "")
    return make_app(make_media, script=["main crash"])


def killed(process, jvm):
    wait_for_main(jvm)
    # The Windows process itself, as the task manager ends it; its watcher lives on.
    os.kill(process.popen.pid, signal.SIGKILL)


def slow_version_check(make_media):
    """java.exe -version takes three seconds, as on a loaded machine: the check's output file
    lies in TMP (beside the run directory, not in it) until it is done."""
    media, jvm = make_app(make_media)
    rh.script(jvm.parent, banner_bytes=rh.banner("1.8.0_301"), delay_ms=3000)
    return media, jvm


def killed_in_version_check(process, jvm):
    java = jvm.parent / "java.exe"
    deadline = time.monotonic() + 30
    while not h.processes(exe=java):
        assert time.monotonic() < deadline, "the version child did not start"
        time.sleep(0.1)
    os.kill(process.popen.pid, signal.SIGKILL)


def cancelled(process, jvm):
    wait_for_main(jvm)
    dialog = process.wait_for_window(cls="MyDialogClass", timeout=20)
    h.press(dialog, 2)  # IDCANCEL


def answer_no(process, jvm):
    box = process.wait_for_box(timeout=20)  # "The following log file will be created: ..."
    h.press(box, "No")


# (id, how the media file is made, arguments, act while it runs, exit code, log kept)
# The JVM stand-in's script decides how a run with a runtime ends.
CASES = [
    ("system-exit", lambda mm: make_app(mm, script=["main exit 7"]), ["-q"], None, 7, False),
    ("system-exit-dialog", lambda mm: make_app(mm, script=["main exit 0"]), [], None, 0, False),
    ("crash-in-main", crashing, ["-q"], None, 5, False),
    ("killed", lambda mm: make_app(mm, script=["main-delay 60000"]), ["-q"], killed, None, False),
    ("killed-during-version-check", slow_version_check, ["-q"], killed_in_version_check, None, False),
    ("main-returns", lambda mm: make_app(mm, script=["main return"]), ["-q"], None, 0, False),
    ("main-returns-log-asked-for", lambda mm: make_app(mm, script=["main return"]), ["-create-vlkt-log", "-q"],
     answer_no, 0, True),
    ("cancel", lambda mm: make_app(mm, script=["main-delay 60000"]), [], cancelled, 0, False),
    ("quiet-no-runtime-83", lambda mm: make_app(mm, runtime=False), ["-q"], None, 83, False),
    # Fatal errors (every message names the log, which keeps it), one per subsystem.
    ("extraction-internal-11", patched_names, ["-q"], None, 1, True),
    ("creation-fails", lambda mm: make_app(mm, script=["create -1"]), ["-q"], None, 1, True),
    ("launcher-class-missing", lambda mm: make_app(mm, script=["no-class com/rundle/runtime/WinLauncher"]), ["-q"],
     None, 1, True),
    ("exception-from-main", lambda mm: make_app(mm, script=["main throw"]), ["-q"], None, 1, True),
    ("runtime-archive-broken", lambda mm: make_app(mm, files={**FILES, "jre.tar.gz": b"no gzip at all"},
                                                   runtime=False), ["-q"], None, 1, True),
    ("download-fails", lambda mm: make_app(mm, runtime=False, auto_download=1,
                                           download_url="http://127.0.0.1:9/jre.tar.gz",
                                           download_unverified=1), ["-q"], None, 1, True),
]


@pytest.mark.parametrize("make, args, act, code, kept", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_every_end_leaves_the_temporary_folder_as_it_was(make_media, tmp_path, make, args, act, code, kept):
    h.reg_delete(RUNDLE_KEY)
    media, jvm = make(make_media)
    tmp = tmp_path / "tmp"
    start_folder = decoys(tmp)
    before = snapshot(tmp)
    process = h.start(media, args, env=environment(tmp), log=False, cwd=start_folder)
    if act is not None:
        act(process, jvm)
    result = process.wait(60)
    if code is not None:
        assert result.exit_code == code, result.summary()
    if kept:
        # Everything of the run goes but one log, the run's own.
        after = settle(tmp, lambda names: len(names - top(before)) == 1 and
                       all(h.LOG_PATTERN.match(n) for n in names - top(before)) and top(before) <= names)
        logs = new_logs(before, after)
        assert len(logs) == 1, sorted(set(after) ^ set(before))
        assert (tmp / logs[0]).read_text(errors="replace").startswith("Started executable "), logs
        del after[logs[0]]
    else:
        after = settle(tmp, top(before))
    assert after == before, sorted(set(after) ^ set(before))


def copies(media, jvm, name, count, tmp_path):
    """Copies of a media file at paths of their own (one instance per path runs at a time),
    each beside a copy of the runtime (records of their own: appends of processes at once
    may overwrite one another). Returns (media file, folder of its jvm.dll) pairs."""
    out = []
    for i in range(count):
        folder = tmp_path / f"{name}{i}"
        folder.mkdir()
        shutil.copyfile(media, folder / "setup.exe")
        shutil.copytree(jvm.parent.parent, folder / "jre")
        out.append((folder / "setup.exe", folder / "jre" / "bin" / "client"))
    return out


def test_twenty_runs_at_once_clean_up_only_their_own(make_media, tmp_path):
    """Twenty runs share one temporary folder. Half of them end early while the other half
    still run: each late run's directory stays whole until its own end."""
    h.reg_delete(RUNDLE_KEY)
    # The late runs stay in main long enough for the early ones to start, end and be cleaned
    # up on a loaded machine (20 s were not always enough).
    media, late_jvm = make_app(make_media, script=["main-delay 60000", "main exit 3"])
    early_media, early_jvm = make_app(make_media, script=["main exit 4"])
    tmp = tmp_path / "tmp"
    decoys(tmp)
    before = snapshot(tmp)
    late = copies(media, late_jvm, "late", 10, tmp_path)
    late_runs = [h.start(m, ["-q"], env=environment(tmp), log=False) for m, _ in late]
    for _, jvm in late:
        wait_for_main(jvm, timeout=60)
    late_dirs = {n for n in os.listdir(tmp) if n not in before and "_dir" in n}
    assert len(late_dirs) == 10, sorted(os.listdir(tmp))
    late_content = {n: snapshot(tmp / n) for n in late_dirs}
    early_runs = [h.start(m, ["-q"], env=environment(tmp), log=False)
                  for m, _ in copies(early_media, early_jvm, "early", 10, tmp_path)]
    assert [run.wait(60).exit_code for run in early_runs] == [4] * 10
    # The early runs' watchers are done; the late runs still hold their directories (and
    # their logs) whole.
    expected_now = top(before) | late_dirs | {n.split("_dir")[0] for n in late_dirs}

    def late_only(names):
        logs = {n for n in names - top(before) if h.LOG_PATTERN.match(n)}
        return names - logs == expected_now and len(logs) == 10

    now = settle(tmp, late_only)
    assert late_only(top(now)), sorted(top(now) ^ expected_now)
    assert all(run.alive() for run in late_runs), "the late runs are still in main"
    for name, content in late_content.items():
        assert snapshot(tmp / name) == content, name
    assert [run.wait(120).exit_code for run in late_runs] == [3] * 10
    after = settle(tmp, top(before), timeout=30)
    assert after == before, sorted(set(after) ^ set(before))


def test_a_language_restart_keeps_the_handed_over_files_and_its_own_end_removes_them(make_media, tmp_path):
    """The first run's Java side puts the hand-over file into the run directory and starts the
    launcher there with the marker (as Launcher.restartAfterLanguageChange does); the first
    run ends, and its files stay for the restarted run, whose end removes them."""
    media, jvm = make_app(make_media, script=["main-delay 3000", "main exit 0"], arguments="-x \"y z\"")
    tmp = tmp_path / "tmp"
    decoys(tmp)
    before = snapshot(tmp)
    first = h.start(media, ["-q"], env=environment(tmp), log=False)
    wait_for_main(jvm)
    (run_name,) = [n for n in os.listdir(tmp) if n not in before and "_dir" in n]
    run_dir = tmp / run_name
    marker = tmp / run_name.split("_dir")[0]
    assert marker.is_file()
    (run_dir / "rundle_handover").write_bytes(b"")
    rh.jvm_script(jvm, "main-delay 8000", "main exit 0")  # for the restarted run; the first has read its own
    second = h.start(media, ["__vlkt_lang_restart", "de"], env=environment(tmp), log=True, cwd=run_dir)
    assert first.wait(30).exit_code == 0
    wait_for_main(jvm, 2)
    time.sleep(1.0)  # the first run's watcher has long acted by now
    assert second.alive()
    assert not (run_dir / "rundle_handover").exists(), "the first run's watcher took the hand-over"
    assert (run_dir / "app.jar").read_bytes() == b"PK app" and marker.is_file()
    result = second.wait(30)
    assert result.exit_code == 0, result.summary()
    (kept_log,) = new_logs(before, settle(tmp, lambda names: not (names - top(before)) - {
        n for n in names if h.LOG_PATTERN.match(n)}))
    log = (tmp / kept_log).read_text(errors="replace").replace("\r\n", "\n")
    assert f"Current working dir: {h.to_windows(run_dir)}\n" in log, log
    # The restart's String[]: the configured arguments and the user's, without the marker.
    params = rh.main_params(jvm)
    assert "__vlkt_lang_restart" not in params and params[-3:] == ["-x", "y z", "de"], params
    assert "-Drundle.unextractedPosition=-1" in rh.jvm_options(jvm)
    after = settle(tmp, top(before) | {kept_log})
    del after[kept_log]
    assert after == before, sorted(set(after) ^ set(before))


def test_a_start_folder_of_run_directory_shape_survives_a_restart_from_elsewhere(make_media, tmp_path):
    """A restart started from a folder of run-directory shape outside the base temporary
    path adopts it, but its end removes nothing there."""
    media, jvm = make_app(make_media, script=["main exit 0"])
    tmp = tmp_path / "tmp"
    decoys(tmp)
    outside = tmp_path / "elsewhere" / "rndCAFE.tmp_dir1700000002"
    outside.mkdir(parents=True)
    (outside / "app.jar").write_bytes(b"PK mine")
    (tmp_path / "elsewhere" / "rndCAFE.tmp").write_bytes(b"")
    before, outside_before = snapshot(tmp), snapshot(tmp_path / "elsewhere")
    result = h.run(media, ["__vlkt_lang_restart"], env=environment(tmp), log=False, cwd=outside)
    assert result.exit_code == 0, result.summary()
    time.sleep(1.5)
    assert snapshot(tmp_path / "elsewhere") == outside_before
    assert settle(tmp, top(before)) == before


@pytest.mark.parametrize("value, kept", [("yes", True), ("Yes", False), ("yes ", False)])
def test_the_run_directory_stays_when_asked_for(make_media, tmp_path, value, kept):
    """VELKIT_KEEP_TEMP set to "yes" exactly keeps the run directory and its marker file for
    a look at what the run left; the log goes all the same unless it is kept."""
    media, jvm = make_app(make_media, script=["main exit 7"])
    tmp = tmp_path / "tmp"
    decoys(tmp)
    before = snapshot(tmp)
    result = h.run(media, ["-q"], env=environment(tmp, VELKIT_KEEP_TEMP=value), log=False)
    assert result.exit_code == 7, result.summary()
    if not kept:
        assert settle(tmp, top(before)) == before
        return
    time.sleep(1.5)  # the watcher has acted by now
    left = set(os.listdir(tmp)) - top(before)
    (run_dir,) = [n for n in left if "_dir" in n]
    assert left == {run_dir, run_dir.split("_dir")[0]}, sorted(left)
    assert (tmp / run_dir / "lib" / "more.jar").read_bytes() == b"PK more"
