"""The user's locale picks the language sections of the media file: the log names the locale,
and the corrupted-file box shows the texts of the sections that match it."""

import pytest

DEFAULT_CAPTION = "Setup"
DEFAULT_CORRUPTED = "The media file is damaged."

# In file order; a later matching section wins for the same key.
LANGUAGES = [
    {"prefix": "de", "texts": {"caption": "Einrichtung", "corrupted": "Die Datei ist beschädigt."}},
    {"prefix": "de_CH", "texts": {"corrupted": "Die Datei ist beschädigt (Schweiz)."}},
    {"prefix": "de_AT", "texts": {"caption": "Einrichtung (Österreich)",
                                  "corrupted": "Die Datei ist beschädigt (Österreich)."}},
]


def damaged_media(make_media):
    config = {"settings": {"main_class": "com.example.Main", "launcher_type": 1},
              "texts": {"caption": DEFAULT_CAPTION, "corrupted": DEFAULT_CORRUPTED},
              "languages": LANGUAGES}
    media = make_media(config, files={"a.txt": b"alpha"})
    # The last byte belongs to the included file: the table and its texts stay intact.
    data = bytearray(media.read_bytes())
    data[-1] ^= 0xFF
    media.write_bytes(bytes(data))
    return media


def corrupted_box(harness, media, args, env):
    with harness.start(media, args, env=env) as process:
        box = process.wait_for_box(timeout=30)
        texts = harness.box_texts(box)
        harness.press(box, "OK")
        result = process.wait()
    assert result.exit_code == 1, result.summary()
    return texts, result


@pytest.mark.parametrize("unix_locale, locale, caption, message", [
    # de and de_CH apply, de_AT does not; de_CH comes later and wins for the message.
    ("de_CH.UTF-8", "de_CH", "Einrichtung", "Die Datei ist beschädigt (Schweiz)."),
    ("de_AT.UTF-8", "de_AT", "Einrichtung (Österreich)", "Die Datei ist beschädigt (Österreich)."),
    ("de_DE.UTF-8", "de_DE", "Einrichtung", "Die Datei ist beschädigt."),
    ("fr_FR.UTF-8", "fr_FR", DEFAULT_CAPTION, DEFAULT_CORRUPTED),
])
def test_locale_selects_the_language_sections(harness, make_media, unix_locale, locale, caption, message):
    media = damaged_media(make_media)
    texts, result = corrupted_box(harness, media, [], {"LC_ALL": unix_locale})
    assert "sun.locale.formatasdefault is true\n" in result.log, result.summary()
    assert f"language/country is {locale}\n" in result.log, result.summary()
    assert (texts.title, texts.message) == (caption, message)


@pytest.mark.parametrize("args, flag", [
    (["-Dsun.locale.formatasdefault=false"], "false"),
    (["-Dsun.locale.formatasdefault=false", "-Dsun.locale.formatasdefault=true"], "true"),
])
def test_format_default_argument(harness, make_media, args, flag):
    # Wine derives the format locale and the interface language from the same setting, so
    # both choices give de_CH here; the log shows which one was taken.
    media = damaged_media(make_media)
    texts, result = corrupted_box(harness, media, args, {"LC_ALL": "de_CH.UTF-8"})
    assert f"sun.locale.formatasdefault is {flag}\n" in result.log, result.summary()
    assert "language/country is de_CH\n" in result.log, result.summary()
    assert texts.message == "Die Datei ist beschädigt (Schweiz)."
