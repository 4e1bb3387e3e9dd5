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
