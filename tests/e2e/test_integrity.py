"""The payload check against the header's CRC-32, and media files cut short anywhere:
damage is reported before anything is extracted, and a cut file never crashes or hangs."""

import random
import struct
from concurrent.futures import ThreadPoolExecutor

import pytest

import launcher_harness as lh
import payload_layout as pl

CAPTION = "Setup Check"
CORRUPTED = "The media file is damaged. Download it again."
DISK_FULL = "Not enough disk space."
INTERNAL = "Internal error {0}."
PARALLEL = 8

config = lh.MediaConfig("com.example.Main", texts={"caption": CAPTION, "corrupted": CORRUPTED, "disk_full": DISK_FULL},
                        sections={"languages": [{"prefix": "", "texts": {"20007": "Preparing..."}}]},
                        launcher_type=1, error_internal=INTERNAL)


def content(size, seed):
    return random.Random(seed).randbytes(size)


FILES = {"app.jar": content(40000, 1), "lib\\native.dll": content(20000, 2), "empty.txt": b"",
         "z.txt": b"last"}


@pytest.fixture(scope="module")
def built(tmp_path_factory):
    """One media file (with data for the Java side after the files) and its layout."""
    import launcher_harness as harness
    tmp = tmp_path_factory.mktemp("integrity")
    media = harness.build_media(tmp, config(), files=FILES, java_data=content(3000, 3))
    return media, pl.layout(media, harness.inspect_media(media))


def copy_of(tmp_path, data, name):
    directory = tmp_path / name
    directory.mkdir()
    media = directory / "media.exe"
    media.write_bytes(data)
    return media


def run_with_box(harness, media, args):
    """Runs until a message box comes, reads and presses it; (texts, Result)."""
    with harness.start(media, args) as process:
        box = process.wait_for_box(timeout=30)
        texts = harness.box_texts(box)
        harness.press(box, "OK")
        return texts, process.wait()


def test_intact_payload_is_checked_before_the_temporary_directory(harness, built):
    media, lay = built
    result = harness.run(media, ["-q"])
    assert result.exit_code == 83, result.summary()
    crc = struct.unpack_from("<I", lay.data, lay.payload_start + 8)[0]
    signed = crc - (1 << 32) if crc >= 1 << 31 else crc
    lines = result.log.splitlines()
    check = [f"starting at {lay.payload_start}", f"verifying integrity length {lay.covered_length}",
             f"checksums: {crc} {crc} {signed} {signed}"]
    positions = [lines.index(line) for line in check]
    assert positions == sorted(positions)
    assert positions[-1] < next(i for i, line in enumerate(lines) if line.startswith("Temp dir: "))


def flip_positions(lay):
    """Bytes inside the covered range whose change leaves the table readable."""
    table = lay.data[lay.payload_start:lay.files_offset]
    main_class = lay.payload_start + table.index(b"com.example.Main") + 4
    names = lay.payload_start + table.index(b"app.jar;")
    wide = lay.payload_start + table.index("Preparing".encode("utf-16-le")) + 2
    app, native, _, last = lay.files
    return {
        "stored crc": lay.payload_start + 8,
        "main class text": main_class,
        "file names": names,
        "language text": wide,
        "size field": app.size_at + 1,
        "first content byte": app.content_at,
        "content in a folder file": native.content_at + native.size // 2,
        "last file content": last.content_at + last.size - 1,
        "java data": lay.end - 1,
    }


def test_a_flipped_byte_anywhere_shows_the_corrupted_box_before_extraction(harness, built, tmp_path):
    """In quiet mode too: this message is a box in every mode."""
    _, lay = built
    cases = flip_positions(lay)

    def one(item):
        name, position = item
        media = copy_of(tmp_path, pl.flipped(lay.data, position), name.replace(" ", "_"))
        return name, run_with_box(harness, media, ["-q"])

    with ThreadPoolExecutor(PARALLEL) as pool:
        outcomes = list(pool.map(one, cases.items()))
    for name, (texts, result) in outcomes:
        assert (texts.title, texts.message) == (CAPTION, CORRUPTED), name
        assert result.exit_code == 1, f"{name}: {result.summary()}"
        checksums = [line for line in result.log.splitlines() if line.startswith("checksums: ")]
        assert len(checksums) == 1 and checksums[0].split()[1] != checksums[0].split()[2], name
        computed, stored = checksums[0].split()[1:3]
        assert f"ERROR: the payload is damaged: checksum {computed}, expected {stored}" in result.log, name
        # Without boxes for the other messages, this one is on standard error too.
        assert quiet_message(result) == CORRUPTED, name
        # Nothing temporary was made: not the directory, not even its name file.
        assert [e for e in result.tmp_entries if e.lower().startswith("rnd")] == [], name
        assert "Temp dir: " not in result.log, name


def quiet_message(result):
    """The message on standard error without the "Log: " that ends it, which must name the log."""
    body, ending, log = result.err.replace("\r\n", "\n").rstrip("\n").rpartition("\n\nLog: ")
    assert ending, result.summary()
    assert result.log_path is not None and lh.to_linux(log.strip()).resolve() == result.log_path.resolve()
    return body


def test_in_quiet_mode_the_message_is_on_stderr_before_the_box_and_the_log_stays(harness, built, tmp_path):
    """An unattended installation that gives up on the box still has the reason: standard error
    holds the message while the box is showing, and the log that it names stays, although no
    log was asked for."""
    _, lay = built
    media = copy_of(tmp_path, pl.flipped(lay.data, flip_positions(lay)["first content byte"]), "quiet_no_log")
    with harness.start(media, ["-q"], log=False) as process:
        box = process.wait_for_box(timeout=30)
        before_the_box_closes = (process.run_root / "stderr").read_bytes()
        assert harness.box_texts(box).message == CORRUPTED
        harness.press(box, "OK")
        result = process.wait()
    assert result.exit_code == 1, result.summary()
    assert before_the_box_closes == result.stderr
    assert quiet_message(result) == CORRUPTED
    assert result.log_path.exists()
    assert "ERROR: the payload is damaged: checksum " in result.log


@pytest.mark.parametrize("checksum,args", [(False, ["-q"]), (True, ["-q", "-nocheck"])],
                         ids=["checksum flag 0", "-nocheck"])
def test_unchecked_payload_passes_damage_through(harness, make_media, checksum, args):
    media = make_media(config(sections={"checksum": checksum}), files={"a.bin": bytes(range(256)) * 4})
    lay = pl.layout(media, harness.inspect_media(media))
    media.write_bytes(pl.flipped(lay.data, lay.files[0].content_at + 10, 0x01))
    result = harness.run(media, args, hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    assert "verifying integrity" not in result.log and "checksums:" not in result.log
    (run_dir,) = result.run_dirs
    expected = bytearray(bytes(range(256)) * 4)
    expected[10] ^= 0x01
    assert (run_dir / "a.bin").read_bytes() == bytes(expected)


@pytest.mark.parametrize("stored,exit_code", [(0, 83), (5, 1)])
def test_covered_length_zero_matches_only_a_stored_zero(harness, make_media, stored, exit_code):
    media = make_media(config(), files={"a.txt": b"alpha"})
    p = harness.inspect_media(media)["payload_start"]
    data = bytearray(media.read_bytes())
    struct.pack_into("<Iq", data, p + 8, stored, 0)
    media.write_bytes(bytes(data))
    if exit_code == 83:
        result = harness.run(media, ["-q"])
    else:
        texts, result = run_with_box(harness, media, ["-q"])
        assert texts.message == CORRUPTED
    assert result.exit_code == exit_code, result.summary()
    assert "verifying integrity length 0\n" in result.log
    assert f"checksums: 0 {stored} 0 {stored}\n" in result.log


# ---------------------------------------------------------------------------- cut files

def structural_cuts(lay):
    """Every byte of the header, both ends and the middle of every table read, every byte
    of every size field, and the content around its ends and the copy and check chunks."""
    p = lay.payload_start
    points = set(range(p, p + pl.HEADER_SIZE + 1))
    for read in lay.reads:
        points.update({read.start, (read.start + read.end) // 2, read.end - 1})
    for f in lay.files:
        points.update(range(f.size_at, f.content_at + 1))
        if f.size:
            points.update({f.content_at + f.size // 2, f.content_at + f.size - 1})
        for chunk in (8192, 16384):
            if f.size > chunk:
                points.update({f.content_at + chunk - 1, f.content_at + chunk + 1})
    points.update({lay.unextracted_offset, lay.unextracted_offset + 1, lay.end - 1})
    return points


def random_cuts(lay, count, start, seed):
    rng = random.Random(seed)
    return {rng.randrange(start, lay.end) for _ in range(count)}


def expectation(lay, cut, nocheck):
    """("box", reader message) | ("stderr", text) | ("damaged", text) | ("runs", 83)."""
    reader = lay.failing_read(cut)
    if reader is not None:
        # The table is read before the options, so this is a box even with "-q".
        return "box", f"Internal Error: {reader}"
    if not nocheck:
        return "stderr", INTERNAL.replace("{0}", "34")
    where = lay.file_at(cut)
    if where is None:
        return "runs", None                     # cut inside the Java side's data
    # Inside a file's content: the corrupted-file text on standard error in quiet mode.
    return ("stderr", "Internal Error: readLong") if where[1] == "size" else ("damaged", CORRUPTED)


def run_cut(harness, tmp_path, lay, cut, args):
    media = copy_of(tmp_path, lay.data[:cut], f"cut{cut}{'_'.join(args)}")
    kind, text = expectation(lay, cut, "-nocheck" in args)
    problems = []
    if kind == "box":
        try:
            texts, result = run_with_box(harness, media, args)
        except harness.HarnessError as error:
            return [f"cut {cut} {args}: no box ({error})"]
        if texts.message.partition("\n\nLog: ")[0] != text:
            problems.append(f"box {texts.message!r}, expected {text!r}")
    else:
        result = harness.run(media, args, timeout=30, raise_on_timeout=False)
        if result.timed_out:
            return [f"cut {cut} {args}: hangs"]
        if kind == "stderr" and not result.err.replace("\r\n", "\n").startswith(text + "\n\nLog: "):
            problems.append(f"stderr {result.err!r}, expected {text!r}")
        if kind == "damaged":
            if not result.err.replace("\r\n", "\n").startswith(text + "\n\nLog: "):
                problems.append(f"stderr {result.err!r}, expected {text!r}")
            if "ERROR: ReadFile failed 0 " not in result.log or "ERROR: Failed to extract " not in result.log:
                problems.append("no read failure logged")
        if kind == "stderr" and text.startswith("Internal error 34"):
            done = cut - lay.payload_start - pl.HEADER_SIZE
            if not any(line.startswith("ERROR: check ReadFile failed 0 ") and line.endswith(f" {done}")
                       for line in result.log.splitlines()):
                problems.append(f"no 'check ReadFile failed' line for {done} bytes")
    expected_code = 83 if kind == "runs" else 1
    if result.exit_code != expected_code:
        problems.append(f"exit {result.exit_code}, expected {expected_code}")
    if kind != "runs" and result.run_dirs:
        problems.append(f"temporary directory left: {result.run_dirs}")
    return [f"cut {cut} {args} ({kind}): {p}" for p in problems]


def test_a_cut_media_file_ends_with_the_right_message(harness, built, tmp_path):
    """With the check: the table's reader message (header and table), or internal error 34
    (anywhere after the table). With "-nocheck", cuts after the table: the size reader's
    message, the corrupted-file text inside a file's content, and a normal run inside the Java data."""
    _, lay = built
    structure = {c for c in structural_cuts(lay) if lay.payload_start <= c < lay.end}
    checked = structure | random_cuts(lay, 40, lay.payload_start, 4711)
    unchecked = {c for c in structure if c >= lay.files_offset} | random_cuts(lay, 20, lay.files_offset, 17)
    jobs = [(cut, ["-q"]) for cut in sorted(checked)] + [(cut, ["-q", "-nocheck"]) for cut in sorted(unchecked)]
    assert len(jobs) >= 200
    with ThreadPoolExecutor(PARALLEL) as pool:
        problems = [p for found in pool.map(lambda job: run_cut(harness, tmp_path, lay, *job), jobs)
                    for p in found]
    assert problems == [], "\n".join(problems[:30])


def test_a_cut_inside_a_file_without_quiet_mode_shows_the_corrupted_box(harness, built, tmp_path):
    _, lay = built
    app = lay.files[0]
    media = copy_of(tmp_path, lay.data[:app.content_at + 9000], "cut_content")
    texts, result = run_with_box(harness, media, ["-nocheck"])
    assert (texts.title, texts.message) == (CAPTION, CORRUPTED)
    assert result.exit_code == 1, result.summary()
    assert "ERROR: ReadFile failed 0 " in result.log
    assert "ERROR: Failed to extract " in result.log
    assert result.run_dirs == []
