"""Where the log and the run directory go when the temporary path is unusual: a TMP too
long for the run-time library's temporary names, one too long for the system's, none at
all (the home folder then)."""

import re
import time

import pytest

import launcher_harness as h

INTERNAL = "Internal error {0}."

config = h.MediaConfig("com.example.Main", texts={"caption": "Setup"}, error_internal=INTERNAL)


@pytest.mark.parametrize("length", [248, 257, 258])
def test_a_long_tmp_takes_the_fixed_log_path_and_ends_with_internal_error_7(harness, make_media, length):
    """Wine's _tempnam crashes on a TMP of 257 to 260 characters and returns garbage from
    248 on, and its GetTempFileNameA crashes on a directory beyond MAX_PATH - 14: the log
    goes to the fixed path, the names are made up, and the run directory, which no system
    call makes that long, fails ten times."""
    tmp = "C:\\" + "t" * (length - 3)
    media = make_media(config(), files={"a.txt": b"alpha"})
    result = harness.run(media, ["-q"], env={"TMP": tmp, "TEMP": tmp})
    assert result.exit_code == 1, result.summary()
    text, _, log_path = result.err.replace("\r\n", "\n").partition("\n\nLog: ")
    assert text == "Internal error 7.", result.summary()
    assert log_path.strip().lower() == "c:\\vlkt_nlog"
    log = harness.to_linux("C:\\vlkt_nlog").read_text(errors="replace")
    assert log.startswith("Started executable ")
    assert log.count("Could not create dir (") == 10
    assert "ERROR: Could not create a temporary directory in 10 attempts" in log.splitlines()
    assert log.count("GetTempFileName failed (last error ") == 10
    names = re.findall(r"^tempFile is (.*)$", log, re.M)
    assert len(names) == 10 and all(re.fullmatch(re.escape(tmp) + r"\\rndl\d+", n) for n in names), names[:2]


@pytest.mark.parametrize("length", [259, 300, 9000])
def test_without_a_temporary_path_the_home_folder_serves(harness, make_media, length):
    """GetTempPathA gives nothing for a TMP of 259 characters or more: the base becomes
    HOMEDRIVE and HOMEPATH (which Wine sets from the user's profile), and GetTempFileNameA
    puts the run directory inside it."""
    tmp = "C:\\" + "t" * (length - 3)
    media = make_media(config(), files={"a.txt": b"alpha"})
    result = harness.run(media, ["-q"], env={"TMP": tmp, "TEMP": tmp})
    assert result.exit_code == 83, result.summary()
    log = harness.to_linux("C:\\vlkt_nlog").read_text(errors="replace")
    home = re.search(r"^No temp dir defined\. Using home (.+)$", log, re.M).group(1)
    run_dir = re.search(r"^Temp dir: (.+)$", log, re.M).group(1)
    assert re.fullmatch(re.escape(home) + r"\\rnd[0-9A-Fa-f]+\.tmp_dir\d+", run_dir), (home, run_dir)
    assert f"extracting {run_dir}\\a.txt (size: 5)\n" in log
    # The cleanup removes the run directory and its marker file there too, once the run has ended.
    marker = harness.to_linux(run_dir.rsplit("_dir", 1)[0])
    deadline = time.monotonic() + 15
    while (harness.to_linux(run_dir).exists() or marker.exists()) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert not harness.to_linux(run_dir).exists() and not marker.exists(), run_dir


def test_without_any_writable_directory_the_run_ends_with_key_1015(harness, make_media, tmp_path):
    """A TMP that the ANSI code page cannot spell sends the launcher to the fallbacks; a file
    where each fallback's test folder would go makes every one of them unwritable."""
    tmp = tmp_path / "Привет"
    tmp.mkdir()
    drive_c = harness.wine_prefix() / "drive_c"
    blockers = [drive_c / d / "rndl_w_testdir" for d in ("windows/temp", "temp", "tmp", "windows", ".")]
    made = []
    try:
        for blocker in blockers:
            blocker.parent.mkdir(exist_ok=True)
            blocker.write_text("not a directory")
            made.append(blocker)
        media = make_media(config(error_no_temp="No writable temporary folder."), files={"a.txt": b"alpha"})
        result = harness.run(media, ["-q"], env={"TMP": tmp, "TEMP": tmp})
    finally:
        for blocker in made:
            blocker.unlink()
    assert result.exit_code == 1, result.summary()
    text, _, log_path = result.err.replace("\r\n", "\n").partition("\n\nLog: ")
    assert text == "No writable temporary folder.", result.summary()
    log = harness.to_linux(log_path.strip()).read_text(errors="replace")
    assert "Temp dir: " not in log
    errors = [l for l in log.splitlines() if l.startswith("ERROR: ")]
    assert len(errors) == 1 and errors[0].startswith("ERROR: no writable temporary directory: neither "), log
