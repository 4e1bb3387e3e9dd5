"""The locate-or-download dialog for real: media files that find no runtime, run under Wine and
Xvfb in dialog mode (and in direct mode, where the preparation dialog exists only for this
choice). The window helper reads the dialog as a person sees it and drives it, the real
open-file dialog included (a path typed into its file name field, Open pressed).

The runs show resource 104 as built into the stub; the message of key 20005 or 20006 with the
stub's bitness and the version clause of keys 126 and 127, the buttons per key 150 (Download
hidden without a location, Enter then choosing Locate); configured formats with other
conversions than the one "%S" shown as written; Cancel, Escape and the close box ending the
installer with exit code 1 (both install-started values cleared, the run directory removed);
Download leading to the download; and Locate: rejected choices (keys 1019 and 1016, in a box
owned by this dialog, which stays), a cancelled open-file dialog, and an accepted java.exe that
is loaded, started and recorded in the located-runtime list (HKLM, or HKCU where HKLM refuses),
where the next run's registry source finds it. Screenshots go to the test's tmp dir (and to
$DIALOG_SHOTS_DIR when set)."""

import time

import pytest

import launcher_harness as h
import runtime_homes as rh
import test_preparation_dialog as pd

MAIN_CLASS = "com.example.installer.Main"
RUNDLE_KEY = pd.RUNDLE_KEY
LOCATED = "SOFTWARE\\corvane\\rundle\\locatedjvms"
CAPTION = "Java \u03b1\u03bd\u03b1\u03b6\u03ae\u03c4\u03b7\u03c3\u03b7 \u00e9"
DOWNLOAD, LOCATE, CANCEL = "\u039b\u03ae\u03c8\u03b7", "Suchen\u2026", "Abbrechen \u0107"
LOCATE_OR_DOWNLOAD = ("No Java runtime for this %S-bit installer was found \u2013 \u03b4\u03b5\u03bd "
                      "\u03b2\u03c1\u03ad\u03b8\u03b7\u03ba\u03b5. Download one now, or locate a java.exe "
                      "that is already installed on this computer.")
LOCATE_ONLY = "No %S-bit Java runtime was found. Please locate a java.exe."
NO_JVM = "No {0}-bit Java runtime is usable."
DAMAGED = "The runtime of {0} is damaged."
TEXTS = {"caption": CAPTION, "download_button": DOWNLOAD, "locate_button": LOCATE, "cancel_button": CANCEL,
         "locate_or_download": LOCATE_OR_DOWNLOAD, "locate_only": LOCATE_ONLY,
         "min_version_label": "mindestens", "max_version_label": "h\u00f6chstens",
         # The open-file dialog's title goes narrow: it ends at the first character without a
         # narrow form (the Greek letter, which a best fit would turn into "O").
         "locate_title": "java.exe w\u00e4hlen \u03a9 rest", "preparing": "Preparing the setup."}
FILE_DIALOG_TITLE = "java.exe w\u00e4hlen "
URL = "http://127.0.0.1:9/jre.tar.gz"
SHA = "0" * 64


# ---------------------------------------------------------------------------- helpers

config = h.MediaConfig(MAIN_CLASS, texts=TEXTS, launcher_type=1, search_sequence="B.\\nowhere",
                       error_no_jvm=NO_JVM, error_damaged_jvm=DAMAGED)
# The runs of the preparation dialog's tests: the runtime variables cleared, started without -q.
start = pd.start


def wait_for_locate(process):
    """The preparation dialog and the locate-or-download dialog owned by it."""
    preparation = process.wait_for_window(cls=pd.DIALOG_CLASS, timeout=20)
    locate = process.wait_for_box(timeout=20)
    assert locate.owner == preparation.hwnd, (locate, preparation)
    return preparation, locate


def dialogs_owned_by(process, owner):
    return [w for w in process.windows() if w.cls == "#32770" and w.owner == h._hwnd(owner) and w.visible]


def wait_owned(process, owner, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = dialogs_owned_by(process, owner)
        if found:
            return found[0]
        time.sleep(0.1)
    raise h.HarnessError(f"no dialog owned by {owner}: {process.windows()}")


def wait_gone(process, window, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not [w for w in process.windows() if w.hwnd == h._hwnd(window)]:
            return
        time.sleep(0.1)
    raise h.HarnessError(f"{window} is still there")


def choose_file(process, locate, path):
    """Locate, then in the open-file dialog: the path typed into the file name field, Open.
    Returns the open-file dialog's title."""
    h.press(locate, 1005)
    files = wait_owned(process, locate)
    name_field = next(c for c in h.box_texts(files).controls if c["class"] == "Edit" and c["id"] == 1148)
    pd.helper("type", name_field["hwnd"], "self", h.to_windows(path))
    h.press(files, "Open")
    wait_gone(process, files)
    return files.title


def stop(process):
    """Kills a run that waits in the dialog; its install-started values would bring the next
    run's previous-run question."""
    process.kill()
    process.wait(10, raise_on_timeout=False)
    for name in pd.per_process_values():
        h.reg_delete(RUNDLE_KEY, name)


def still_open(process, window):
    return [w for w in process.windows() if w.hwnd == h._hwnd(window) and w.visible] != []


def located(hive):
    listed = h.reg_list(f"{hive}\\{LOCATED}")
    return [] if listed is None else listed[0]


def found_located(result, home):
    """The registry source's line for the located runtime (javaw.exe for a GUI launcher)."""
    lead = f"found located {h.to_windows(home / 'bin').lower()}\\"
    return [line for line in result.log.split("\n") if line.startswith(lead) and line.endswith(" 1.8.0_301")]


def entry_name(java_exe):
    return h.to_windows(java_exe).replace("\\", "/")


@pytest.fixture(autouse=True)
def clean_registry():
    """The tests share one prefix: no install-started value (it would bring the previous-run
    question), no located runtime, no cached version left over."""
    def clear():
        for name in pd.per_process_values():
            h.reg_delete(RUNDLE_KEY, name)
        for hive in ("HKLM", "HKCU"):
            h.reg_delete(f"{hive}\\{LOCATED}")
        h.reg_delete(RUNDLE_KEY + "\\jvms")
    clear()
    yield
    clear()


# ---------------------------------------------------------------------------- the template

def test_resource_104_is_the_designed_template(launcher_exe):
    template = pd.dialog_template(launcher_exe, 104)
    assert template["style"] == pd.WS_POPUP | pd.WS_CAPTION | pd.WS_SYSMENU | pd.DS_MODALFRAME | pd.DS_FIXEDSYS | \
        pd.DS_SETFONT
    assert template["exstyle"] == 0
    assert template["rect"] == (0, 0, 233, 74)
    assert template["class"] is None and template["menu"] is None and template["title"] in ("", None)
    assert template["font"] == ("MS Shell Dlg", 8)
    child = pd.WS_CHILD | pd.WS_VISIBLE
    expected = [
        (1004, "button", child | pd.WS_TABSTOP | pd.BS_DEFPUSHBUTTON, (61, 54, 50, 14)),
        (1005, "button", child | pd.WS_TABSTOP | pd.BS_PUSHBUTTON, (117, 54, 50, 14)),
        (2, "button", child | pd.WS_TABSTOP | pd.BS_PUSHBUTTON, (173, 54, 50, 14)),
        (1003, "static", child | pd.WS_GROUP | pd.SS_LEFT, (46, 6, 176, 40)),
    ]
    controls = template["controls"]
    assert [(c["id"], c["class"], c["style"], c["rect"]) for c in controls[:4]] == expected
    icon = controls[4]
    assert (icon["id"], icon["class"], icon["style"], icon["rect"][:2], icon["text"]) == \
        (-1, "static", child | pd.SS_ICON, (13, 10), 1001)
    assert len(controls) == 5 and all(c["exstyle"] == 0 for c in controls)


# ---------------------------------------------------------------------------- texts and buttons

CLAUSE_CASES = {
    # settings, message
    "download offered, both bounds": (
        {"download_url": URL, "download_sha256": SHA, "min_version": "1.8", "max_version": "11.0.2"},
        LOCATE_OR_DOWNLOAD.replace("%S", "32") + " (mindestens 1.8, h\u00f6chstens 11.0.2)"),
    "no download, no bounds": ({}, LOCATE_ONLY.replace("%S", "32")),
    "no download, only the maximum": ({"max_version": "1.7"},
                                      LOCATE_ONLY.replace("%S", "32") + " (h\u00f6chstens 1.7)"),
    "download offered, only the minimum": (
        {"download_url": URL, "download_sha256": SHA, "min_version": "1.6.0_10"},
        LOCATE_OR_DOWNLOAD.replace("%S", "32") + " (mindestens 1.6.0_10)"),
}


def test_message_buttons_and_version_clause_per_key_150(make_media):
    for name, (settings, message) in CLAUSE_CASES.items():
        process = start(make_media(config(**settings)))
        preparation, locate = wait_for_locate(process)
        title, controls = pd.texts_of(locate)
        offered = "download_url" in settings
        assert title == CAPTION, name
        assert controls[1003]["text"] == message, name
        assert (controls[1004]["text"], controls[1005]["text"], controls[2]["text"]) == (DOWNLOAD, LOCATE, CANCEL)
        assert controls[1004]["visible"] == offered and controls[1005]["visible"] and controls[2]["visible"], name
        assert controls[-1]["visible"], "the application icon"
        # Centred over its owner, the preparation dialog, which it keeps disabled.
        assert pd.centre(locate.rect) == pd.centre(preparation.rect), (locate.rect, preparation.rect)
        assert not [w for w in process.windows() if w.hwnd == preparation.hwnd][0].enabled
        stop(process)


def test_long_message_with_version_clause_and_picture(make_media, tmp_path):
    process = start(make_media(config(download_url=URL, download_sha256=SHA, min_version="1.8.0_131",
                                      max_version="17.0.99")))
    _, locate = wait_for_locate(process)
    _, controls = pd.texts_of(locate)
    assert controls[1003]["text"].endswith(" (mindestens 1.8.0_131, h\u00f6chstens 17.0.99)")
    # The message sits right of the icon and above the buttons, the buttons side by side.
    message, icon = controls[1003]["rect"], controls[-1]["rect"]
    buttons = [controls[i]["rect"] for i in (1004, 1005, 2)]
    assert icon[2] <= message[0] and all(message[3] <= b[1] for b in buttons), controls
    assert buttons[0][2] <= buttons[1][0] and buttons[1][2] <= buttons[2][0], buttons
    assert all(locate.rect[0] <= r[0] and r[2] <= locate.rect[2] and r[3] <= locate.rect[3]
               for r in buttons + [message]), (locate.rect, controls)
    pd.screenshot(tmp_path, "locate_dialog.png", locate)
    stop(process)


# Formats of keys 20005 and 20006 as a media file may carry them: only the one "%S" is filled in,
# anything else is shown as written (it would write to memory, read a narrow text as wide, or
# read an argument that is not there).
FORMAT_CASES = {
    "%n": ({"download_url": URL, "download_sha256": SHA}, "locate_or_download", "Not found%n, bitness %S"),
    "%s": ({}, "locate_only", "No %s-bit Java found."),
    "two %S": ({}, "locate_only", "No %S-bit Java for this %S-bit installer."),
    "%d and %%": ({"download_url": URL, "download_sha256": SHA}, "locate_or_download", "%d%% of %S"),
    "a lone % at the end": ({}, "locate_only", "No %S-bit Java at 100%"),
    "%S with %%": ({}, "locate_only", "Java %S-bit (100%%) missing."),
}
FORMAT_RESULTS = {"%S with %%": "Java 32-bit (100%) missing."}


def test_configured_formats_reach_no_formatting_function(make_media):
    for name, (settings, key, text) in FORMAT_CASES.items():
        process = start(make_media(config(texts={key: text}, **settings)))
        _, locate = wait_for_locate(process)
        _, controls = pd.texts_of(locate)
        assert controls[1003]["text"] == FORMAT_RESULTS.get(name, text), name
        assert process.alive(), name
        stop(process)


# ---------------------------------------------------------------------------- keys and Cancel

def _cancel_button(process, locate):
    h.press(locate, 2)


def _escape(process, locate):
    pd.press_key(locate, "escape")


def _close_box(process, locate):
    h.close_window(locate)


ENDINGS = {"Cancel button": _cancel_button, "Escape": _escape, "close box": _close_box}


@pytest.mark.parametrize("ending", ENDINGS.values(), ids=ENDINGS.keys())
def test_cancel_escape_and_close_box_end_the_installer_with_1(make_media, ending):
    process = start(make_media(config(download_url=URL, download_sha256=SHA)))
    _, locate = wait_for_locate(process)
    assert "InstallStarted" in pd.per_process_values() and len(pd.per_process_values()) == 2
    ending(process, locate)
    result = process.wait(20)
    assert result.exit_code == 1, result.summary()
    assert pd.per_process_values() == []
    assert result.run_dirs == [], "the run directory is removed"
    assert "Downloading JRE" not in result.log


def test_enter_chooses_download_when_offered(make_media):
    process = start(make_media(config(download_url=URL, download_sha256=SHA)))
    _, locate = wait_for_locate(process)
    pd.press_key(locate, "enter")
    wait_gone(process, locate)
    deadline = time.monotonic() + 20
    while "Downloading JRE" not in pd.running_log(process) and time.monotonic() < deadline:
        time.sleep(0.2)
    lines = pd.running_log(process).split("\n")
    assert lines.index(f"Download location: {URL}") < lines.index("Downloading JRE"), lines


def test_without_a_download_enter_chooses_locate_never_the_hidden_download(make_media):
    process = start(make_media(config()))
    _, locate = wait_for_locate(process)
    pd.press_key(locate, "enter")
    files = wait_owned(process, locate)
    assert files.title == FILE_DIALOG_TITLE
    # A cancelled open-file dialog changes nothing: the dialog is there for another choice.
    h.press(files, "Cancel")
    wait_gone(process, files)
    assert still_open(process, locate)
    assert "Downloading JRE" not in pd.running_log(process)
    h.press(locate, 2)
    assert process.wait(20).exit_code == 1


# ---------------------------------------------------------------------------- Locate

def test_locate_rejects_unusable_choices_then_loads_records_and_starts_the_chosen_one(make_media, tmp_path):
    media = make_media(config(min_version="1.6", download_url=URL, download_sha256=SHA))
    broken = rh.make_runtime(tmp_path / "broken" / "jre", jvm="noexport")
    too_old = rh.make_runtime(tmp_path / "old" / "jre", version="1.5.0_22")
    good = rh.make_runtime(tmp_path / "good" / "jre")
    rh.jvm_script(good / "bin" / "client", "main-delay 1500", "main window 1500")
    process = start(media)
    preparation, locate = wait_for_locate(process)

    rejected = [(broken, DAMAGED.replace("{0}", h.to_windows(broken / "bin" / "java.exe"))),
                (too_old, NO_JVM.replace("{0}", "32"))]
    for home, message in rejected:
        title = choose_file(process, locate, home / "bin" / "java.exe")
        assert title == FILE_DIALOG_TITLE
        box = wait_owned(process, locate)
        texts = h.box_texts(box)
        assert texts.message.startswith(message + "\n\nLog: "), texts.message
        h.press(box, "OK")
        wait_gone(process, box)
        assert still_open(process, locate), "a rejected choice leaves the dialog open"
    assert located("HKLM") == [] and located("HKCU") == []

    choose_file(process, locate, good / "bin" / "java.exe")
    result = process.wait(30)
    assert result.exit_code == 0, result.summary()
    lines = result.log.split("\n")
    assert "Provided JVM unusable" in lines and "Loading of JVM-DLL successful" in lines
    assert "Downloading JRE" not in lines
    # Loaded, started, its window seen by the watcher; recorded in the machine's list.
    assert rh.loads(good / "bin" / "client") and "window shown" in rh.jvm_events(good / "bin" / "client")
    assert "Java window visible" in lines
    assert located("HKLM") == [entry_name(good / "bin" / "java.exe")] and located("HKCU") == []
    assert pd.per_process_values() == []

    # The next run finds it through the registry source.
    again = pd.launch(make_media(config(search_sequence="Y", min_version="1.6")))
    assert again.exit_code == 0, again.summary()
    assert found_located(again, good), again.log
    assert len(rh.loads(good / "bin" / "client")) == 2


def test_where_hklm_refuses_the_choice_is_recorded_in_hkcu(make_media, tmp_path):
    # A volatile key takes no lasting subkeys: the machine's list refuses the entry.
    code, _, err = h._regtool("volatile", f"HKLM\\{LOCATED}")
    assert code == 0, err
    good = rh.make_runtime(tmp_path / "good" / "jre")
    process = start(make_media(config()))
    _, locate = wait_for_locate(process)
    choose_file(process, locate, good / "bin" / "java.exe")
    result = process.wait(30)
    assert result.exit_code == 0, result.summary()
    assert located("HKLM") == [] and located("HKCU") == [entry_name(good / "bin" / "java.exe")]
    again = pd.launch(make_media(config(search_sequence="Y")))
    assert again.exit_code == 0, again.summary()
    assert found_located(again, good), again.log


def test_direct_mode_shows_the_preparation_dialog_only_for_the_choice(make_media, tmp_path):
    good = rh.make_runtime(tmp_path / "good" / "jre")
    rh.jvm_script(good / "bin" / "client", "main window 2000")
    process = start(make_media(config(direct_mode=1)))
    preparation, locate = wait_for_locate(process)
    choose_file(process, locate, good / "bin" / "java.exe")
    java = process.wait_for_window(cls="StandinJavaWindow", timeout=20)
    assert java.visible
    # Both dialogs are gone while the Java side runs: the download thread ended the preparation
    # dialog, and the launch went on without one (no watcher).
    assert [w for w in process.windows() if w.cls in (pd.DIALOG_CLASS, "#32770")] == []
    result = process.wait(30)
    assert result.exit_code == 0, result.summary()
    assert "Java window visible" not in result.log.split("\n")
    assert located("HKLM") == [entry_name(good / "bin" / "java.exe")]


# ---------------------------------------------------------------------------- default texts

# The builder's English defaults, as a configuration that names no text at all gets them.
DEFAULT_CAPTION = "Setup"
DEFAULT_PREPARING = "Preparing to start, please wait..."
DEFAULT_LOCATE_OR_DOWNLOAD = ("No suitable 32-bit Java runtime was found on this computer. Download one, or "
                              "locate an installed java.exe.")
DEFAULT_LOCATE_ONLY = "No suitable 32-bit Java runtime was found on this computer. Please locate an installed java.exe."


# Only what a vendor must name; every text comes from the builder's defaults.
bare_config = h.MediaConfig(MAIN_CLASS, launcher_type=1, search_sequence="B.\\nowhere")


def test_default_texts_of_the_locate_or_download_dialog_on_screen(make_media, tmp_path):
    cases = {
        "with download": ({"download_url": URL, "download_sha256": SHA, "min_version": "1.8", "max_version": "17"},
                          DEFAULT_LOCATE_OR_DOWNLOAD + " (minimum 1.8, maximum 17)"),
        "locate only": ({"min_version": "1.8"}, DEFAULT_LOCATE_ONLY + " (minimum 1.8)"),
    }
    for name, (settings, message) in cases.items():
        process = start(make_media(bare_config(**settings)))
        _, locate = wait_for_locate(process)
        title, controls = pd.texts_of(locate)
        assert title == DEFAULT_CAPTION, name
        assert controls[1003]["text"] == message, name
        assert (controls[1004]["text"], controls[1005]["text"], controls[2]["text"]) == (
            "&Download", "&Locate...", "Cancel"), name
        pd.screenshot(tmp_path, f"default_locate_{name.replace(' ', '_')}.png", locate)
        stop(process)


def test_default_texts_of_the_preparation_dialog_previous_run_question_and_error_boxes(make_media, tmp_path):
    media = make_media(bare_config(search_sequence="B.\\jre"), files={"readme.txt": b"hello " * 100})
    home = rh.make_runtime(media.parent / "jre")
    rh.jvm_script(home / "bin" / "client", "main-delay 30000")
    process = start(media)
    dialog = process.wait_for_window(cls=pd.DIALOG_CLASS, timeout=20)
    title, controls = pd.texts_of(dialog)
    assert (title, controls[1003]["text"], controls[2]["text"]) == (DEFAULT_CAPTION, DEFAULT_PREPARING, "Cancel")
    pd.screenshot(tmp_path, "default_preparation.png", dialog)
    stop(process)

    # The previous-run question: a Yes/No box under the caption.
    h.reg_set(RUNDLE_KEY, "InstallStarted", 1)
    try:
        process = start(media)
        box = process.wait_for_box(title=DEFAULT_CAPTION, timeout=20)
        texts = h.box_texts(box)
        pd.screenshot(tmp_path, "default_previous_run.png", box)
        h.press(box, "&No")
        stop(process)
    finally:
        h.reg_delete(RUNDLE_KEY, "InstallStarted")
    assert texts.message == ("The previous start of this program did not open its window. Do you want to choose "
                             "the Java runtime yourself this time?")

    # A narrow error box (key 1010 under key 1000): the launcher class is not found.
    rh.jvm_script(home / "bin" / "client", "no-class com/rundle/runtime/WinLauncher")
    process = start(media)
    box = process.wait_for_box(title="Error", timeout=30)
    texts = h.box_texts(box)
    pd.screenshot(tmp_path, "default_error_main_class.png", box)
    h.press(box, "OK")
    assert process.wait(30).exit_code == 1
    assert texts.message.startswith("The application's launcher class could not be loaded.\n\nLog: "), texts.message
    # That run ended inside the JVM, past the point where the global value is set.
    h.reg_delete(RUNDLE_KEY, "InstallStarted")

    # A wide error box (key 20016): the payload's checksum does not match (the last byte is the
    # included file's).
    data = bytearray(media.read_bytes())
    data[-1] ^= 0x01
    media.write_bytes(bytes(data))
    process = start(media)
    box = process.wait_for_box(title=DEFAULT_CAPTION, timeout=30)
    texts = h.box_texts(box)
    pd.screenshot(tmp_path, "default_corrupted.png", box)
    h.press(box, "OK")
    assert process.wait(30).exit_code == 1
    assert texts.message.startswith("This file is damaged. If you downloaded it, please download it again."), (
        texts.message)
