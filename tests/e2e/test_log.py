"""The diagnostic log: where it goes, what it starts with, when it survives."""

import re

import pytest

import launcher_harness as h

config = h.MediaConfig("com.example.Main", texts={"caption": "Setup"})


def logs_in(result):
    return [p for p in result.log_paths]


def test_successful_run_leaves_no_log(harness, make_media):
    media = make_media(config(), files={"a.txt": b"x"})
    result = harness.run(media, ["-q"], log=False)
    assert result.exit_code == 83, result.summary()
    assert logs_in(result) == [], result.tmp_entries


@pytest.mark.parametrize("variable,value,kept", [
    ("VELKIT_LOG", "yes", True),
    ("RUNDLE_LOG", "yes", True),
    ("RUNDLE_LOG", "YES", False),
    ("RUNDLE_LOG", "yes ", False),
    ("VELKIT_LOG", "no", False),
    ("VELKIT_LOG", "", False),
])
def test_log_variables(harness, make_media, variable, value, kept):
    media = make_media(config(), files={"a.txt": b"x"})
    result = harness.run(media, ["-q"], env={variable: value}, log=False)
    assert result.exit_code == 83, result.summary()
    assert bool(logs_in(result)) == kept, result.tmp_entries


def test_header_then_empty_line(harness, make_media):
    media = make_media(config(), files={"a.txt": b"x"})
    result = harness.run(media, ["-q"])
    lines = result.log.split("\n")
    match = re.fullmatch(r"Started executable (.*) at (\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})", lines[0])
    assert match, lines[0]
    assert match.group(1) == harness.to_windows(media)
    assert lines[1] == ""
    assert lines[2].startswith("number of sections: ")


def test_error_message_keeps_the_log(harness, make_media):
    media = make_media(config(error_internal="Internal error {0}"), files={"big.bin": b"z" * 5000})
    media.write_bytes(media.read_bytes()[:-10])
    result = harness.run(media, ["-q"], log=False)
    assert result.exit_code == 1
    assert len(logs_in(result)) == 1
    assert result.err.replace("\r\n", "\n") == (
        f"Internal error 34\n\nLog: {harness.to_windows(result.log_path)}\n")
    assert "ERROR: check ReadFile failed" in result.log


def test_missing_tmp_directory_puts_the_log_on_c(harness, make_media):
    media = make_media(config(), files={"a.txt": b"x"})
    missing = media.parent / "no-such-dir"
    result = harness.run(media, ["-q"], env={"TMP": missing})
    assert result.log_path is not None
    prefix_c = harness.wine_prefix() / "drive_c"
    assert result.log_path.parent.resolve() == prefix_c.resolve(), result.log_path
    result.log_path.unlink()


@pytest.mark.parametrize("option", ["-create-vlkt-log", "-create-rndl-log", "/create-vlkt-log", "/create-rndl-log"])
def test_log_option_in_first_place_asks_and_keeps(harness, make_media, option):
    media = make_media(config(family="e" if option.endswith("rndl-log") else "i"), files={"a.txt": b"x"})
    with harness.start(media, [option, "-q"], log=False) as process:
        box = process.wait_for_box()
        texts = harness.box_texts(box)
        harness.press(box, "&No")
        result = process.wait()
    assert texts.title == ("rundle" if option.endswith("rndl-log") else "velkit")
    match = re.fullmatch(r"The following log file will be created:\n\n(.*)\n\nDo you want to open an Explorer window\?",
                         texts.message)
    assert match, texts.message
    assert result.exit_code == 83, result.summary()
    assert harness.to_linux(match.group(1)).resolve() == result.log_path.resolve()
    # The option is removed before the options are evaluated, so "-q" still counts.
    assert "Quiet installer." in result.log


def test_log_option_elsewhere_is_an_ordinary_argument(harness, make_media):
    media = make_media(config(), files={"a.txt": b"x"})
    result = harness.run(media, ["-q", "-create-vlkt-log"], log=False)
    assert result.exit_code == 83, result.summary()
    assert logs_in(result) == []
