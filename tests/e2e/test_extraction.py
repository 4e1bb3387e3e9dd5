"""Extraction of the included files into a fresh temporary directory, by the built launcher
in quiet mode (which ends with 83 for want of a Java runtime and leaves the directory)."""

import os
import random
import re
import struct
import subprocess

import pytest

import launcher_harness as h
import payload_layout as pl

CAPTION = "Setup Extraction"
CORRUPTED = "The media file is damaged."
DISK_FULL = "Not enough disk space for the setup files."
INTERNAL = "Internal error {0}."

config = h.MediaConfig("com.example.Main", texts={"caption": CAPTION, "corrupted": CORRUPTED, "disk_full": DISK_FULL},
                       launcher_type=1, error_internal=INTERNAL)


def content(size, seed):
    return random.Random(seed).randbytes(size)


# Sizes around the 8192-byte copy chunk; two files share a folder.
FILES = {
    "app.jar": content(70001, 1),
    "user\\Updater.jar": content(8192, 2),
    "user\\notes.txt": b"one line\r\n",
    "params.properties": content(8191, 3),
    "empty.txt": b"",
    "tiny.bin": b"\x9d",   # the scrambling constant itself: stored as 0
}


def tree(directory):
    """{relative path: bytes or None for a folder} below a directory."""
    found = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), directory)] = None
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found


def test_every_included_file_is_restored_byte_for_byte(harness, make_media):
    media = make_media(config(), files=FILES)
    info = harness.inspect_media(media)
    # Left by an earlier run: the aborted launch must clear it.
    harness.reg_set(r"HKCU\SOFTWARE\corvane\rundle", "InstallStarted", 1)
    assert harness.reg_get(r"HKCU\SOFTWARE\corvane\rundle", "InstallStarted") is not None
    result = harness.run(media, ["-q"], hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    assert result.out.replace("\r\n", "\n") == "No JRE found. Aborting.\n"

    (run_dir,) = result.run_dirs
    expected = {name.replace("\\", "/"): data for name, data in FILES.items() if data}
    expected["user"] = None
    assert tree(run_dir) == expected, "an empty file is not created at all"

    log = result.log
    temp_dir = re.search(r"^Temp dir: (.*)$", log, re.M).group(1)
    assert harness.to_linux(temp_dir).resolve() == run_dir.resolve()
    name_file = re.search(r"^tempFile is (.*)$", log, re.M).group(1)
    assert temp_dir.startswith(name_file + "_dir") and temp_dir[len(name_file) + 4:].isdigit()
    assert harness.to_linux(name_file).read_bytes() == b"", "the name file stays, empty, until the cleanup"
    assert f"tempPath is {result.tmp_dir_win}\\\n" in log
    in_order = ["extracting files", f"Included files: {len(FILES)}"]
    for name, data in FILES.items():
        if name.startswith("user\\") and f"creating directory {temp_dir}\\user" not in in_order:
            in_order.append(f"creating directory {temp_dir}\\user")
        in_order.append(f"extracting {temp_dir}\\{name} (size: {len(data)})")
    in_order += ["extracting files done", f"Current working dir: {temp_dir}",
                 f"Full JRE path: {temp_dir}\\jre.tar.gz", "No JRE included", "ERROR: No JRE found"]
    lines = log.splitlines()
    positions = [lines.index(line) for line in in_order]
    assert positions == sorted(positions), "log lines out of order"
    assert lines.count(f"creating directory {temp_dir}\\user") == 2
    assert "failed to create directory" not in log, "an existing folder is no error"
    assert info["unextracted_offset"] == info["payload_end"]
    # The aborted launch leaves no install-started mark behind, not even an earlier one.
    assert harness.reg_get(r"HKCU\SOFTWARE\corvane\rundle", "InstallStarted") is None


def test_only_empty_files_leave_an_empty_directory(harness, make_media):
    media = make_media(config(), files={"empty.txt": b"", "sub\\also_empty.txt": b""})
    result = harness.run(media, ["-q"], hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    (run_dir,) = result.run_dirs
    assert tree(run_dir) == {"sub": None}


def patched_names(harness, make_media, old, new, files):
    """A media file whose table names differ from what the builder allows; CRC fixed."""
    media = make_media(config(), files=files)
    p = harness.inspect_media(media)["payload_start"]
    media.write_bytes(pl.with_crc(pl.replaced(media.read_bytes(), old, new), p))
    return media


def test_two_directory_levels_are_internal_error_11(harness, make_media):
    media = patched_names(harness, make_media, b"a_b\\c.txt", b"a\\b\\c.txt",
                          {"first.txt": b"1", "a_b\\c.txt": b"deep"})
    result = harness.run(media, ["-q"])
    assert result.exit_code == 1, result.summary()
    message, _, log_path = result.err.replace("\r\n", "\n").partition("\n\nLog: ")
    assert message == "Internal error 11."
    assert harness.to_linux(log_path.strip()).resolve() == result.log_path.resolve()
    temp_dir = re.search(r"^Temp dir: (.*)$", result.log, re.M).group(1)
    assert f"creating directory {temp_dir}\\a\n" in result.log
    assert f"extracting {temp_dir}\\a\\b\\c.txt (size: 4)\n" in result.log
    assert f"ERROR: Could not create {temp_dir}\\a\\b\\c.txt (error 3)\n" in result.log
    assert result.run_dirs == [], "the exit removes the temporary directory"


# ---------------------------------------------------------------------------- damage, -nocheck

def damaged(harness, make_media, how):
    """A media file damaged in one way, and what the launcher must do with it under
    "-nocheck": (media, included files, expected exit code)."""
    files = {"ab\\c.txt": content(3000, 7), "d.txt": content(20000, 8)}
    media = make_media(config(), files=files, java_data=b"J" * 100)
    lay = pl.layout(media, harness.inspect_media(media))
    first = lay.files[0]
    data, exit_code = lay.data, 1
    if how == "content":
        for f in lay.files:
            data = pl.flipped(data, f.content_at + f.size // 2, 0x10)
        exit_code = 83
    elif how == "huge size":
        # The first file swallows the rest, and the read runs off the end of the file.
        data = pl.flipped(data, first.size_at + 6, 0x01)
    elif how == "short size":
        # A smaller first file; the next "size" is then read from its content.
        data = pl.flipped(data, first.size_at, 0x80)
        shorter = struct.unpack_from("<q", data, first.size_at)[0]
        garbage_at = first.content_at + shorter
        garbage = struct.unpack_from("<q", data, garbage_at)[0]
        exit_code = 83 if garbage <= len(data) - garbage_at - 8 else 1
    elif how == "name leaves":
        data = pl.replaced(data, b"ab\\c.txt", b"..\\c.txt")
    media.write_bytes(data)
    return media, files, exit_code


@pytest.mark.parametrize("how", ["content", "huge size", "short size", "name leaves"])
def test_nocheck_damage_never_writes_outside_the_temporary_directory(harness, make_media, how):
    media, files, exit_code = damaged(harness, make_media, how)
    before = tree(media.parent)
    drive_c = set(os.listdir(harness.wine_prefix() / "drive_c"))
    result = harness.run(media, ["-q", "-nocheck"], timeout=60, raise_on_timeout=False, hold_cleanup=True)
    assert not result.timed_out, result.summary()
    assert result.exit_code == exit_code, result.summary()
    outside = [e for e in result.tmp_entries if not re.match(r"(?i)^(rnd[0-9a-f]+\.tmp(_dir\d+)?|vlk.*)$", e)]
    assert outside == [], "written next to the temporary directory"
    assert tree(media.parent) == before
    assert set(os.listdir(harness.wine_prefix() / "drive_c")) == drive_c
    if exit_code == 1:
        assert result.run_dirs == [], "the exit removes the temporary directory"
    if how == "content":
        (run_dir,) = result.run_dirs
        restored = tree(run_dir)
        for name, data in files.items():
            got = restored[name.replace("\\", "/")]
            assert len(got) == len(data) and sum(a != b for a, b in zip(got, data)) == 1
    if how == "name leaves":
        assert "ERROR: file name ..\\c.txt leaves the temporary directory\n" in result.log


# ---------------------------------------------------------------------------- full disk

def _mounted(*command):
    return subprocess.run(command, capture_output=True).returncode == 0


@pytest.fixture
def small_disk(tmp_path):
    """A 1 MiB file system: a tmpfs, else a loop-mounted ext2 image (needs root)."""
    mount, image = tmp_path / "disk", tmp_path / "disk.img"
    mount.mkdir()
    if not _mounted("mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", str(mount)):
        image.write_bytes(bytes(1 << 20))
        if not (_mounted("mkfs.ext2", "-q", "-F", str(image)) and
                _mounted("mount", "-o", "loop", str(image), str(mount))):
            pytest.skip("cannot mount a small file system here (neither tmpfs nor a loop device)")
    try:
        yield mount
    finally:
        subprocess.run(["umount", "-l", str(mount)], capture_output=True)


def used_bytes(path):
    stats = os.statvfs(path)
    return (stats.f_blocks - stats.f_bfree) * stats.f_frsize


@pytest.mark.parametrize("quiet", [False, True], ids=["box", "quiet"])
def test_a_full_disk_reports_missing_space(harness, make_media, small_disk, quiet):
    media = make_media(config(), files={"small.txt": b"fits", "big.bin": content(3 << 20, 9)})
    empty = used_bytes(small_disk)
    args = ["-q"] if quiet else []
    with harness.start(media, args, env={"TMP": small_disk, "TEMP": small_disk}) as process:
        if quiet:
            result = process.wait(timeout=60)
        else:
            box = process.wait_for_box(timeout=30)
            texts = harness.box_texts(box)
            assert (texts.title, texts.message) == (CAPTION, DISK_FULL)
            harness.press(box, "OK")
            result = process.wait(timeout=30)
    assert result.exit_code == 1, result.summary()
    if quiet:
        # An unattended installation learns why, and the log it is pointed to stays.
        text, _, log_path = result.err.replace("\r\n", "\n").partition("\n\nLog: ")
        assert text == DISK_FULL, result.summary()
        assert harness.to_linux(log_path.strip()).is_file(), "the log it names is kept"
    else:
        assert result.stderr == b""
    left = [e for e in os.listdir(small_disk) if re.match(r"(?i)^rnd.*_dir", e)]
    assert left == [], "the half-written file is closed, so the exit removes the directory"
    assert used_bytes(small_disk) - empty < 64 << 10, "the space is given back"
