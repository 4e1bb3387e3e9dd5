"""The payload behind the last section and the configuration table, read by the built launcher."""

import struct

import pytest

import launcher_harness as h

WIDE_CAPTION = "Установка ✓"
WIDE_CORRUPTED = "Файл повреждён — 日本語 😀"
MAGIC = 0xE8E413D5

quiet_config = h.MediaConfig("com.example.Main", texts={"caption": WIDE_CAPTION, "corrupted": WIDE_CORRUPTED})


def test_payload_found_and_table_read(harness, make_media):
    media = make_media(quiet_config(working_directory="Größe", error_caption="Fehler"),
                       files={"a.txt": b"alpha"})
    (media.parent / "Größe").mkdir()
    info = harness.inspect_media(media)
    result = harness.run(media, ["-q"])
    assert result.exit_code == 83, result.summary()
    log = result.log_bytes.decode("cp1252").replace("\r\n", "\n")
    raw_size, raw_offset = map(int, log.split("rawDataSize: ")[1].split("\n")[0].split(", rawDataOffset: "))
    assert raw_size + raw_offset == info["payload_start"]
    assert "number of sections: " in log and "size of optional headers: " in log
    expected_dir = harness.to_windows(media.parent / "Größe")
    assert f"change working directory to {expected_dir}\n" in log


def corrupt_first_file(media):
    data = bytearray(media.read_bytes())
    data[-1] ^= 0xFF
    media.write_bytes(bytes(data))


def test_wide_texts_and_language_sections_reach_the_box(harness, make_media):
    config = quiet_config(sections={"languages": [{"prefix": "", "texts": {"20016": WIDE_CORRUPTED + " (all)"}},
                                                  {"prefix": "zz", "texts": {"caption": "never"}}]},
                          launcher_type=1)
    media = make_media(config, files={"a.txt": b"alpha"})
    corrupt_first_file(media)
    with harness.start(media) as process:
        box = process.wait_for_box()
        texts = harness.box_texts(box)
        assert texts.title == WIDE_CAPTION
        assert texts.message == WIDE_CORRUPTED + " (all)"
        harness.press(box, "OK")
        result = process.wait()
    assert result.exit_code == 1, result.summary()


def payload_bytes(media, info):
    data = media.read_bytes()
    return data[:info["payload_start"]], data[info["payload_start"]:]


def table(*parts):
    return b"".join(parts)


def i32(value):
    return struct.pack("<i", value)


def narrow(text):
    return i32(len(text)) + text


def header(flag=0, crc=0, length=0, magic=MAGIC):
    return struct.pack("<IiIq", magic, flag, crc, length)


# Media files whose table is damaged: each ends with its reader's message in a box, even
# with "-q", because errors while the table is read come before the options.
DAMAGED = [
    ("no payload", lambda stub: stub, "Internal Error: readInt", ""),
    ("wrong magic", lambda stub: stub + header(magic=0x12345678) + i32(0) * 3, "Internal Error: magic", ""),
    ("cut inside the header", lambda stub: stub + header()[:10], "Internal Error: readInt", ""),
    ("cut before the covered length ends", lambda stub: stub + header()[:16], "Internal Error: readLong", ""),
    ("cut inside a narrow value", lambda stub: stub + header() + i32(2) + i32(1000) + narrow(b"Caption")
     + i32(122) + i32(40) + b"com.ex", "Internal Error: readString", "Caption"),
    ("huge narrow length", lambda stub: stub + header() + i32(1) + i32(122) + i32(0x7FFFFFF0) + b"xy",
     "Internal Error: readString", ""),
    ("negative narrow length", lambda stub: stub + header() + i32(1) + i32(122) + i32(-1),
     "Internal Error: readString", ""),
    ("cut inside a wide value", lambda stub: stub + header() + i32(0) + i32(1) + i32(20013) + i32(8)
     + "ab".encode("utf-16-le"), "Internal Error: readWString", ""),
    ("cut inside a language section", lambda stub: stub + header() + i32(1) + i32(1000) + narrow(b"Oops")
     + i32(0) + i32(1) + narrow(b"de") + i32(1) + i32(20013) + i32(8) + b"ab", "Internal Error: readWString",
     "Oops"),
    # A count that the rest of the file cannot hold fails at once, as the first missing key.
    ("entry count beyond the file", lambda stub: stub + header() + i32(1) + i32(1000) + narrow(b"Oops")
     + i32(0) + i32(1) + narrow(b"de") + i32(3) + i32(20013) + i32(8) + b"ab" * 4, "Internal Error: readInt",
     "Oops"),
    ("cut before a language entry's text", lambda stub: stub + header() + i32(0) + i32(0) + i32(1)
     + narrow(b"de") + i32(1) + i32(20013), "Internal Error: readInt", ""),
]


@pytest.mark.parametrize("name,make,message,caption", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damaged_table_is_fatal_in_a_box(harness, make_media, name, make, message, caption):
    media = make_media(quiet_config())
    info = harness.inspect_media(media)
    stub, _ = payload_bytes(media, info)
    media.write_bytes(make(stub))
    with harness.start(media, ["-q"], log=False) as process:
        box = process.wait_for_box()
        texts = harness.box_texts(box)
        harness.press(box, "OK")
        result = process.wait()
    assert result.exit_code == 1, result.summary()
    assert texts.title == caption
    text, _, log_path = texts.message.partition("\n\nLog: ")
    assert text == message
    assert result.log_path is not None, "the message names the log, so it is kept"
    assert harness.to_linux(log_path).resolve() == result.log_path.resolve()
    if message == "Internal Error: readInt":
        assert "\nerror " in result.log
    assert f"\nERROR: {message}\n" in result.log
    assert result.stderr == b""


def test_data_after_the_payload_is_ignored(harness, make_media):
    media = make_media(quiet_config(), files={"a.txt": b"alpha"})
    # An Authenticode certificate table sits after the payload; the payload start is found
    # through the headers, not from the end of the file.
    with open(media, "ab") as f:
        f.write(b"\0" * 8 + struct.pack("<IHH", 1032, 0x0200, 0x0002) + b"\x30\x82" + b"\xAA" * 1024)
    result = harness.run(media, ["-q"])
    assert result.exit_code == 83, result.summary()
    assert "extracting files done" in result.log


@pytest.mark.parametrize("launcher_type,quiet,in_box", [(1, False, True), (5, False, True), (0, False, False),
                                                        (2, False, False), (1, True, False)])
def test_where_errors_go(harness, make_media, launcher_type, quiet, in_box):
    """An error after the options: a media file cut inside its covered range fails the
    integrity check with internal error 34, through the narrow message of key 1009."""
    config = quiet_config(launcher_type=launcher_type, error_caption="Fehler",
                          error_internal="Interner Fehler {0} ({0})")
    media = make_media(config, files={"big.bin": bytes(range(256)) * 64})
    media.write_bytes(media.read_bytes()[:-100])
    with harness.start(media, ["-q"] if quiet else [], log=False) as process:
        if in_box:
            box = process.wait_for_box()
            texts = harness.box_texts(box)
            harness.press(box, "OK")
        result = process.wait()
    assert result.exit_code == 1, result.summary()
    expected_start = "Interner Fehler 34 ({0})\n\nLog: "
    if in_box:
        assert texts.title == "Fehler"
        assert texts.message.startswith(expected_start)
        assert result.stderr == b""
    else:
        err = result.err.replace("\r\n", "\n")
        assert err.startswith(expected_start) and err.endswith("\n"), err
        log_path = err[len(expected_start):].strip()
        assert harness.to_linux(log_path).resolve() == result.log_path.resolve()
    assert "check ReadFile failed" in result.log
