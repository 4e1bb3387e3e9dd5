"""Media files that a builder of ours would never write, damaged or hostile: the launcher
must refuse them cleanly and quickly, never write where it should not, never run out of
memory before the integrity check."""

import struct

import pytest

import launcher_harness as h
import payload_layout as pl

CAPTION = "Setup Hostile"
CORRUPTED = "The media file is damaged."
MAGIC = 0xE8E413D5
MIB = 1 << 20

config = h.MediaConfig("com.example.Main", texts={"caption": CAPTION, "corrupted": CORRUPTED}, launcher_type=1)


def i32(value):
    return struct.pack("<i", value)


def placeholder(length, index):
    """A name of `length` bytes that the builder accepts and nothing else in the file holds."""
    base = f"zqjx{index:02d}"
    return (base + "k" * length)[:length] if length >= len(base) else base[:length]


# ---------------------------------------------------------------------------- device names

DEVICE_NAMES = [b"COM1", b"LPT1", b"AUX", b"PRN", b"NUL", b"CON", b"com1.dat", b"COM1.", b"COM1 ",
                b"lib\\COM1", b"COM\xb9", b"lpt\xb2.txt", b"CONIN$", b"CONOUT$", b"Aux.log", b"nul\\x.txt"]


@pytest.mark.parametrize("device", DEVICE_NAMES, ids=[d.decode("cp1252") for d in DEVICE_NAMES])
def test_an_included_file_named_like_a_device_is_refused(harness, make_media, device):
    """The bytes would go to a serial or printer port, or nowhere, and extraction would
    report success."""
    name = placeholder(len(device), 1)
    media = make_media(config(), files={"first.txt": b"first", name: b"payload for the device"})
    info = harness.inspect_media(media)
    data = pl.replaced(media.read_bytes(), name.encode(), device)
    media.write_bytes(pl.with_crc(data, info["payload_start"]))
    result = harness.run(media, ["-q"])
    assert result.exit_code == 1, result.summary()
    text, _, log_path = result.err.replace("\r\n", "\n").partition("\n\nLog: ")
    assert text == CORRUPTED, result.summary()
    shown = device.decode("cp1252")
    assert f"ERROR: file name {shown} is a reserved device name\n" in result.log
    assert "first.txt (size: 5)\n" in result.log, "the files before it are extracted"
    assert result.run_dirs == [], "the exit removes the run directory"


@pytest.mark.parametrize("name", [b"CON\x00.txt", b"lib\\NUL\x00x"], ids=["CON-zero-txt", "lib-NUL-zero-x"])
def test_an_included_file_name_with_a_zero_byte_is_refused(harness, make_media, name):
    """The file functions would see only the text before the zero: a device."""
    placeholder_name = placeholder(len(name), 2)
    media = make_media(config(), files={placeholder_name: b"payload"})
    info = harness.inspect_media(media)
    data = pl.replaced(media.read_bytes(), placeholder_name.encode(), name)
    media.write_bytes(pl.with_crc(data, info["payload_start"]))
    result = harness.run(media, ["-q"])
    assert result.exit_code == 1, result.summary()
    assert result.err.replace("\r\n", "\n").startswith(CORRUPTED + "\n\nLog: "), result.summary()
    shown = name.split(b"\x00")[0].decode()
    assert f"ERROR: file name {shown} holds a zero byte\n" in result.log


# ---------------------------------------------------------------------------- damaged lengths and counts

def sparse_media(harness, make_media, tmp_path, table, size=0, tail=0):
    """A media file whose payload is `table` (after a header without checksum), padded
    with zero bytes (a sparse file) to `size` bytes, or by `tail` bytes after the table."""
    media = make_media(config())
    stub = media.read_bytes()[:harness.inspect_media(media)["payload_start"]]
    with open(media, "wb") as f:
        f.write(stub + struct.pack("<IiIq", MAGIC, 0, 0, 0) + table)
        f.truncate(max(size, f.tell() + tail))
    return media


def run_to_box(harness, media, timeout):
    """Runs with "-q" until the table reader's box shows; its texts and the result."""
    with harness.start(media, ["-q"]) as process:
        box = process.wait_for_box(timeout=timeout)
        texts = harness.box_texts(box)
        harness.press(box, "OK")
        return texts, process.wait()


DAMAGED = [
    ("string length 2^31-1 in a 300 MB file", i32(1) + i32(122) + i32(0x7FFFFFFF), 300 * MIB,
     "Internal Error: readString"),
    ("wide length 2^31-2 in a 300 MB file", i32(0) + i32(1) + i32(20013) + i32(0x7FFFFFFE), 300 * MIB,
     "Internal Error: readWString"),
    ("count 2^31-1 with a 600 MB tail", i32(0x7FFFFFFF), 600 * MIB, "Internal Error: readInt"),
    ("section count 2^31-1 with a 600 MB tail", i32(0) + i32(0) + i32(0x7FFFFFFF), 600 * MIB,
     "Internal Error: readInt"),
]


@pytest.mark.parametrize("name,table,size,message", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_a_damaged_length_or_count_fails_at_once(harness, make_media, tmp_path, name, table, size, message):
    # The reader refuses the number before using it; reading the tail first would
    # exhaust the 32-bit process's memory and abort without a box.
    media = sparse_media(harness, make_media, tmp_path, table, size)
    texts, result = run_to_box(harness, media, 30)
    assert result.exit_code == 1, result.summary()
    assert texts.message.partition("\n\nLog: ")[0] == message


def test_a_string_too_large_for_memory_ends_with_its_readers_message(harness, make_media, tmp_path):
    """1.75 GB of text that is really there: the 32-bit process cannot hold it, and the
    failed allocation ends like a damaged table, not with an abort."""
    length = 0x70000000
    media = sparse_media(harness, make_media, tmp_path, i32(1) + i32(122) + i32(length), tail=length + 64)
    texts, result = run_to_box(harness, media, 120)
    assert result.exit_code == 1, result.summary()
    assert texts.message.partition("\n\nLog: ")[0] == "Internal Error: readString"
    assert "ERROR: out of memory while reading the configuration table\n" in result.log


def test_forty_million_entries_of_one_key_cost_one_entry(harness, make_media, tmp_path):
    """Each entry is stored as it is read: key 0 with an empty value forty million times
    (320 MB of zero bytes), then no wide entries and no sections."""
    count = 40_000_000
    media = sparse_media(harness, make_media, tmp_path, i32(count), tail=count * 8 + 8)
    result = harness.run(media, ["-q"], timeout=120)
    assert result.exit_code == 83, result.summary()
    assert "No JRE found. Aborting." in result.out


# ---------------------------------------------------------------------------- language prefixes

def test_a_language_prefix_is_the_text_before_its_zero(harness, make_media):
    """The prefix "de\\0Z" is the text "de": it applies for de_DE."""
    settings = config(sections={"languages": [{"prefix": "deQZ", "texts": {"corrupted": "Beschädigt (de)"}}]})
    media = make_media(settings, files={"a.txt": b"alpha"})
    info = harness.inspect_media(media)
    data = pl.replaced(media.read_bytes(), b"deQZ", b"de\x00Z")
    data = pl.with_crc(data, info["payload_start"])
    media.write_bytes(data[:-1] + bytes([data[-1] ^ 0xFF]))   # the check then fails: the box shows 20016
    with harness.start(media, ["-q"], env={"LC_ALL": "de_DE.UTF-8"}) as process:
        box = process.wait_for_box()
        texts = harness.box_texts(box)
        harness.press(box, "OK")
        result = process.wait()
    assert result.exit_code == 1, result.summary()
    assert "language/country is de_DE\n" in result.log
    assert texts.message == "Beschädigt (de)"
