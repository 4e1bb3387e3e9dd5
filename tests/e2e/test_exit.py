"""The exit's removal of the run's temporary directory: the whole tree, never through a
link out of it."""

import os

import pytest


def remove_tree_exe(harness):
    return harness.require(harness.Path(os.environ["LAUNCHER_WIN_BUILD"]) / "tests/fixtures/remove_tree.exe",
                           "remove_tree.exe")


def make_tree(root):
    (root / "jre/lib/security/policy").mkdir(parents=True)
    (root / "jre/lib/security/policy/local.txt").write_text("deep")
    (root / "jre/bin").mkdir()
    (root / "jre/bin/java.exe").write_bytes(b"MZ")
    (root / "empty/inner").mkdir(parents=True)
    (root / "top.jar").write_bytes(b"PK")


def test_removes_every_level_but_not_through_links(harness, tmp_path):
    outside = tmp_path / "outside"
    (outside / "sub").mkdir(parents=True)
    (outside / "keep.txt").write_text("keep")
    (outside / "sub/keep2.txt").write_text("keep")
    run_dir = tmp_path / "rndl_dir"
    make_tree(run_dir)
    # Seen by Windows as a directory reparse point (a junction or directory link). Wine
    # cannot remove the link itself (Windows can), so it and its parents may stay; nothing
    # behind it may go. (A link to a file is left out: Wine's DeleteFile follows it.)
    os.symlink(outside, run_dir / "jre" / "linked")
    result = harness.run(remove_tree_exe(harness), [harness.to_windows(run_dir)])
    assert result.exit_code == 0, result.summary()
    left = sorted(str(p.relative_to(run_dir)) for p in run_dir.rglob("*")) if run_dir.exists() else []
    assert left in ([], ["jre", "jre/linked"]), left
    assert (outside / "keep.txt").read_text() == "keep"
    assert (outside / "sub/keep2.txt").read_text() == "keep"
    log = result.log
    assert f"emptying {harness.to_windows(run_dir)}" in log
    assert "attempting to delete " in log and "attempting to remove " in log


@pytest.mark.parametrize("path", ["", ".", ".\\sub"])
def test_paths_left_alone(harness, tmp_path, path):
    work = tmp_path / "work"
    (work / "sub").mkdir(parents=True)
    (work / "sub/file.txt").write_text("x")
    result = harness.run(remove_tree_exe(harness), [path], cwd=work)
    assert result.exit_code == 0, result.summary()
    assert (work / "sub/file.txt").exists()
    assert "emptying" not in result.log


# ---------------------------------------------------------------------------- the exit's own decisions

def exit_paths_exe(harness):
    return harness.require(harness.Path(os.environ["LAUNCHER_WIN_BUILD"]) / "tests/fixtures/exit_paths.exe",
                           "exit_paths.exe")


def snapshot(root):
    return {str(p.relative_to(root)): (p.read_bytes() if p.is_file() else None) for p in root.rglob("*")}


def logs_in(directory):
    return sorted(p for p in directory.iterdir() if p.name.lower().startswith("vlk"))


def run_restart_fail(harness, tmp_path, cwd, log=True):
    tmp = tmp_path / "tmp"
    tmp.mkdir(exist_ok=True)
    result = harness.run(exit_paths_exe(harness), ["restart-fail"], cwd=cwd, log=log,
                         env={"TMP": tmp, "TEMP": tmp})
    assert result.exit_code == 1, result.summary()
    assert result.err.replace("\r\n", "\n").startswith("Internal error 99.\n\nLog: "), result.summary()
    (log_file,) = logs_in(tmp)
    return result, tmp, log_file.read_text(errors="replace")


@pytest.mark.parametrize("where", ["Documents", "tmp/Documents", "tmp/nested/rndA1.tmp_dir1700000000",
                                   "tmp/rndA1.tmp_dirX"])
def test_a_fatal_exit_after_a_restart_leaves_a_folder_that_is_no_run_directory(harness, tmp_path, where):
    """A language restart adopts the current directory; started from an ordinary folder,
    the first fatal exit must not delete it."""
    folder = tmp_path / where
    make_tree(folder)
    (folder / "letter.txt").write_text("keep me")
    before = snapshot(folder)
    result, tmp, log = run_restart_fail(harness, tmp_path, folder)
    assert snapshot(folder) == before
    assert (f"not removing {harness.to_windows(folder)}: not a run directory below "
            f"{harness.to_windows(tmp)}\\\n") in log
    assert "emptying" not in log


def test_a_fatal_exit_after_a_restart_removes_the_run_directory_with_every_name(harness, tmp_path):
    """Inside a real run directory the exit removes the whole tree, names outside the
    ANSI code page included."""
    tmp = tmp_path / "tmp"
    run_dir = tmp / "rndB2C3.tmp_dir1700000000"
    make_tree(run_dir)
    (run_dir / "jre/日本.txt").write_text("nihon")
    (run_dir / "Привет").mkdir()
    (run_dir / "Привет/f.txt").write_text("privet")
    (run_dir / "Ελληνικά.jar").write_bytes(b"PK")
    result, _, log = run_restart_fail(harness, tmp_path, run_dir)
    assert not run_dir.exists(), sorted(str(p) for p in run_dir.rglob("*"))
    assert f"emptying {harness.to_windows(run_dir)}\n" in log
    assert "not removing" not in log


@pytest.mark.parametrize("kept", [False, True], ids=["not-asked-for", "asked-for"])
def test_the_exit_deletes_the_log_unless_it_is_kept(harness, tmp_path, kept):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    result = harness.run(exit_paths_exe(harness), ["exit", "7"], log=kept, env={"TMP": tmp, "TEMP": tmp})
    assert result.exit_code == 7, result.summary()
    logs = logs_in(tmp)
    if kept:
        (log,) = logs
        assert "exit_paths exit\n" in log.read_text()
    else:
        assert logs == [], "ExitProcess skips the C runtime's exit handlers: the exit deletes the log itself"


def test_a_wide_fatal_message_goes_to_stderr_with_the_log_and_exit_code_one(harness, tmp_path):
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    result = harness.run(exit_paths_exe(harness), ["fail-wide"], log=False, env={"TMP": tmp, "TEMP": tmp})
    assert result.exit_code == 1, result.summary()
    text, _, log_path = result.stderr.decode("cp1252", errors="replace").replace("\r\n", "\n").partition(
        "\n\nLog: ")
    assert text.startswith("Beschädigt "), result.summary()
    assert log_path.endswith("\n")
    (log,) = logs_in(tmp)
    assert harness.to_linux(log_path.strip()).resolve() == log.resolve(), "the message names the log and keeps it"


# arguments, the log's error lines, the message on standard error
FATAL_ENDS = {
    "failKey with argument": (["fail-key", "99"], ["fatal end without a logged reason: message key 1009 (99)"],
                              "Internal error 99."),
    "failKey": (["fail-key"], ["fatal end without a logged reason: message key 1010"],
                "The launcher class is missing."),
    "failW": (["fail-wide"], ["fatal end without a logged reason: message key 20016"], "Beschädigt ☃"),
    "fail": (["fail-narrow"], ["fatal end without a logged reason: Error opening media file."],
             "Error opening media file."),
    "reason logged": (["logged-fail"], ["the reason"], "Internal error 14."),
    "exit alone": (["exit", "1"], [], None),
}


@pytest.mark.parametrize("case", FATAL_ENDS.values(), ids=FATAL_ENDS.keys())
def test_every_fatal_end_leaves_an_error_line_in_the_log(harness, tmp_path, case):
    """A fatal end whose caller logged no error names its message in one; a caller's own
    reason stays alone. The exit by itself (the way out of a cancelled run) is no error."""
    arguments, errors, text = case
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    result = harness.run(exit_paths_exe(harness), arguments, env={"TMP": tmp, "TEMP": tmp})
    assert result.exit_code == 1, result.summary()
    (log,) = logs_in(tmp)
    lines = log.read_text(encoding="cp1252", errors="replace").splitlines()
    assert [l for l in lines if l.startswith("ERROR: ")] == ["ERROR: " + e for e in errors], lines
    message = result.stderr.decode("cp1252", errors="replace").replace("\r\n", "\n")
    if text is None:
        assert message == ""
    else:
        shown = text.encode("cp1252", errors="replace").decode("cp1252")
        assert message.startswith(shown + "\n\nLog: "), message
