"""The Java side against Debian's real OpenJDK, one process per case (each ends its own
JVM): the application's arguments exactly, its output in the redirection files, its exit
code, the failures of a start (missing class or method, an exception), the data stream
over what the builder wrote, the launcher properties, the first-run answer, the two
restarts through the launcher's markers and the install-started marks."""

import json
import os
import shutil
import stat
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))
import javaside_harness as jh  # noqa: E402

RUNDLE = "com/rundle/runtime/WinLauncher"
VELKIT = "com/velkit/runtime/launcher/WinLauncher"
GREETING = "gr\u00fc\u00dfe \u65e5\u672c\u8a9e"
KEY = "HKCU\\SOFTWARE\\corvane\\rundle"

# Texts no ANSI code page holds, an empty one, blanks, quotes, a surrogate pair, the launcher's
# own option and a marker that is not in first place.
ARGUMENTS = ["caf\u00e9 \u00fcber", "\u65e5\u672c\u8a9e", "\U0001F600", "", "  two  blanks ", "-q",
             "it's \"quoted\"", "__vlkt_lang_restart", "tab\there", "C:\\dir with blank\\"]


def assert_launch_done(result):
    assert result.log[-2:] == ["dest JVM", "launch done"], result.summary()


# ---------------------------------------------------------------------------- arguments

@pytest.mark.parametrize("family, launcher_class", [("e", RUNDLE), ("i", VELKIT)])
def test_arguments_reach_the_application_unchanged(tmp_path, family, launcher_class):
    result = jh.run_app(tmp_path, ARGUMENTS, family=family)
    assert result.exit_code == 0, result.summary()
    assert result.record[:2] == ["main javasidetest.App", f"count {len(ARGUMENTS)}"]
    assert result.arguments() == ARGUMENTS
    assert f"main class: {launcher_class}" in result.log
    assert f"param count: {6 + len(ARGUMENTS)}" in result.log
    assert_launch_done(result)
    # Without redirection the output goes to the process's own streams, in UTF-8.
    assert result.out == f"out: {GREETING}\n"
    assert f"err: {GREETING}\n" in result.err


def test_no_application_arguments_and_no_program(tmp_path):
    for parameters in (jh.launcher_arguments("javasidetest.App") + ["setup.exe"],
                       jh.launcher_arguments("javasidetest.App")):
        result = jh.run_java_side(tmp_path, parameters)
        assert result.exit_code == 0, result.summary()
        assert result.record[:2] == ["main javasidetest.App", "count 0"], parameters


# (arguments after the program as the launcher passes them, the position property, restart)
# The launcher tells a restart by the position -1 and keeps its marker from main; a normal
# start passes whatever the user typed, the marker's text included.
RESTART_CASES = {
    # Key 124 holds -x "y z": its tokens come first, then the user's arguments.
    "restart-with-key-124": (["-x", "y z", "de"], -1, True),
    "restart-without-arguments": ([], -1, True),
    # "__vlkt_lang_restart" a quoted on the command line of a normal start.
    "quoted-marker-on-a-normal-start": (["__vlkt_lang_restart", "a"], None, False),
    "marker-after-key-124-on-a-normal-start": (["-x", "y z", "__vlkt_lang_restartX", "a"], None, False),
}


@pytest.mark.parametrize("arguments, position, restart", RESTART_CASES.values(), ids=RESTART_CASES.keys())
def test_a_language_restart_is_what_the_launcher_says(tmp_path, arguments, position, restart):
    data = b"for the Java side"
    media, report = java_data_media(tmp_path, "m", data)
    out = tmp_path / "read.bin"
    where = report["unextracted_offset"] if position is None else position
    result = jh.run_app(tmp_path / "run", arguments, mode="api",
                        options=[f"-Drundle.moduleName={media}", f"-Drundle.unextractedPosition={where}",
                                 f"-Dtest.data={out}"])
    assert result.exit_code == 0, result.summary()
    assert result.arguments() == arguments
    assert f"languageRestart {str(restart).lower()}" in result.record
    if restart:
        assert "data null" in result.record and not out.exists()
    else:
        assert out.read_bytes() == data, result.record


def test_too_few_launcher_arguments(tmp_path):
    result = jh.run_java_side(tmp_path, ["true", "javasidetest.App", "", ""])
    assert result.exit_code == 1, result.summary()
    assert result.err.strip() == "Error: the launcher passed 4 arguments; its 5 launcher arguments were expected first"
    assert result.record == []


# ---------------------------------------------------------------------------- redirection

def test_redirection_files_receive_the_output(tmp_path):
    folder = tmp_path / "Protokolle \u65e5\u672c"
    folder.mkdir()
    err_file, out_file = folder / "fehler.log", folder / "ausgabe.log"
    err_file.write_bytes(b"earlier run\n")  # kept: the file is appended to
    result = jh.run_app(tmp_path, ["x"], mode="exit:3", err=err_file, out=out_file)
    assert result.exit_code == 3, result.summary()
    assert err_file.read_bytes() == f"earlier run\nerr: {GREETING}\n".encode("utf-8")
    # Created when missing; the text without a line end is there although the
    # application ended the process itself.
    assert out_file.read_bytes() == f"out: {GREETING}\nno line end".encode("utf-8")
    assert result.out == "" and "err:" not in result.err
    # A second run appends.
    jh.run_app(tmp_path, [], mode="echo", err=err_file, out=out_file)
    assert out_file.read_text("utf-8") == f"out: {GREETING}\nno line endout: {GREETING}\n"


def test_redirection_cases(tmp_path):
    logs = tmp_path / "logs"
    logs.mkdir()
    media = tmp_path / "media dir" / "setup.exe"
    cases = [
        # (err name, out name, file -> expected text, what stays on stdout, on stderr)
        ("both.log", "both.log", {"both.log": f"out: {GREETING}\nerr: {GREETING}\n"}, False, False),
        ("", "only-out.log", {"only-out.log": f"out: {GREETING}\n"}, False, True),
        ("only-err.log", "", {"only-err.log": f"err: {GREETING}\n"}, True, False),
        ("", "", {}, True, True),
        # A name the launcher left with "$": Java system properties, or the media file's folder.
        ("${test.logs}/prop.log", "", {"prop.log": f"err: {GREETING}\n"}, True, False),
        ("", "$relative.log", {"../media dir/$relative.log": f"out: {GREETING}\n"}, False, True),
        ("${no.such.property}/x.log", "", {}, True, True),
    ]
    for err, out, files, on_stdout, on_stderr in cases:
        shutil.rmtree(logs)
        logs.mkdir()
        (tmp_path / "media dir").mkdir(exist_ok=True)
        target = lambda name: name if not name or name.startswith("$") else str(logs / name)  # noqa: E731
        result = jh.run_app(tmp_path / "work", [], err=target(err), out=target(out),
                            options=[f"-Dtest.logs={logs}", f"-Drundle.moduleName={media}"])
        assert result.exit_code == 0, (err, out, result.summary())
        written = {str(p.relative_to(logs)): p.read_text("utf-8") for p in logs.iterdir()}
        moved = tmp_path / "media dir" / "$relative.log"
        if moved.exists():
            written["../media dir/$relative.log"] = moved.read_text("utf-8")
            moved.unlink()
        assert written == files, (err, out)
        assert (f"out: {GREETING}" in result.out) == on_stdout, (err, out, result.out)
        assert (f"err: {GREETING}" in result.err) == on_stderr, (err, out, result.err)
        if "no.such" in err:
            assert "Warning: output not redirected: ${no.such.property}/x.log names an unknown system property" \
                in result.err


def test_unwritable_redirection_still_starts_the_application(tmp_path):
    missing = tmp_path / "no such folder" / "err.log"
    result = jh.run_app(tmp_path, ["x"], err=missing)
    assert result.exit_code == 0, result.summary()
    assert result.arguments() == ["x"]
    assert f"Warning: output not redirected to {missing}" in result.err
    assert f"err: {GREETING}" in result.err


# ---------------------------------------------------------------------------- exit codes and failures

@pytest.mark.parametrize("mode, code, thread_done", [
    ("echo", 0, False),
    ("exit:7", 7, False),
    ("exit:0", 0, False),
    ("thread", 0, True),          # 0 once main and the non-daemon thread have ended
    ("thread-exit:5", 5, True),   # the thread's System.exit after main returned
    ("throw-thread", 1, True),    # an exception from main waits for the thread too, then 1
])
def test_exit_code_comes_through(tmp_path, mode, code, thread_done):
    result = jh.run_app(tmp_path, ["x"], mode=mode)
    assert result.exit_code == code, result.summary()
    assert ("thread done" in result.record) == thread_done, result.summary()
    if mode == "thread":
        assert result.record.index("main returns") < result.record.index("thread done")
        assert_launch_done(result)
    if mode.startswith("exit"):
        assert "dest JVM" not in result.log, "the process ended inside Java"
    if mode.startswith("thread-exit"):
        # The launcher waited in DestroyJavaVM, and the thread ended the process there.
        assert result.log[-1] == "dest JVM", result.summary()


def test_exception_from_the_application(tmp_path):
    err_file = tmp_path / "err.log"
    result = jh.run_app(tmp_path, ["x"], mode="throw", err=err_file)
    assert result.exit_code == 1, result.summary()
    text = err_file.read_text("utf-8")
    assert text.startswith(f"err: {GREETING}\nException in thread \"main\" java.lang.IllegalStateException: "
                           "application fails on purpose\n\tat javasidetest.App.main(App.java:"), text
    # The Java side reported it itself: nothing escaped to the launcher.
    assert "ERROR: an exception occured" not in result.log
    assert "dest JVM" not in result.log


def test_exception_from_a_static_initialiser(tmp_path):
    result = jh.run_app(tmp_path, [], main_class="javasidetest.BadInit")
    assert result.exit_code == 1, result.summary()
    assert "Exception in thread \"main\" java.lang.ExceptionInInitializerError" in result.err
    assert "static initialiser fails" in result.err


@pytest.mark.parametrize("main_class, message", [
    ("com.example.Missing", "Error: the main class com.example.Missing was not found on the class path"),
    ("com/example/Missing", "Error: the main class com.example.Missing was not found on the class path"),
    ("javasidetest.app", "Error: the main class javasidetest.app was not found on the class path"),
    ("javasidetest.NoMain", "Error: the main class javasidetest.NoMain has no method "
                            "\"public static void main(String[])\""),
    ("javasidetest.InstanceMain", "Error: the main class javasidetest.InstanceMain has no method "
                                  "\"public static void main(String[])\""),
    ("javasidetest.IntMain", "Error: the main class javasidetest.IntMain has no method "
                             "\"public static void main(String[])\""),
    ("", "Error: no main class is configured (setting \"main_class\")"),
])
def test_start_failures_give_a_clear_message_and_exit_code(tmp_path, main_class, message):
    err_file = tmp_path / "err.log"
    result = jh.run_app(tmp_path, ["x"], main_class=main_class, err=err_file)
    assert result.exit_code == 1, result.summary()
    assert err_file.read_text("utf-8") == message + "\n"
    assert result.record == []


@pytest.mark.parametrize("main_class", ["javasidetest.PackageMain", "javasidetest.Inherited"])
def test_mains_the_java_command_accepts(tmp_path, main_class):
    result = jh.run_app(tmp_path, ["x"], main_class=main_class)
    assert result.exit_code == 0, result.summary()
    assert result.record[0] in ("main javasidetest.PackageMain", "main javasidetest.App")


# ---------------------------------------------------------------------------- the builder's setting

def build(tmp_path, config):
    config_path = tmp_path / "setup.json"
    config_path.write_text(json.dumps(config), "utf-8")
    out = tmp_path / "setup.exe"
    if out.exists():
        out.unlink()
    done = subprocess.run([str(jh.tool("MEDIABUILD")), "build", "--stub", str(jh.tool("LAUNCHER_EXE")),
                           "--config", str(config_path), "--out", str(out)], capture_output=True)
    return done, out


def test_java_side_setting(tmp_path):
    (tmp_path / "app.jar").write_bytes(b"PK application")
    (tmp_path / "other.jar").write_bytes(b"PK another Java side")
    jar = jh.tool("JAVASIDE_JAR").read_bytes()
    cases = [
        # (java_side, files, expected names, expected content of javaside.jar)
        (True, ["app.jar"], ["app.jar", "javaside.jar"], jar),
        (True, None, ["javaside.jar"], jar),
        ("other.jar", ["app.jar"], ["app.jar", "javaside.jar"], b"PK another Java side"),
        (False, ["app.jar"], ["app.jar"], None),
    ]
    for java_side, files, names, content in cases:
        config = {"settings": {"main_class": "com.example.Main"}, "java_side": java_side}
        if files is not None:
            config["files"] = files
        done, out = build(tmp_path, config)
        assert done.returncode == 0, done.stderr
        report = jh.inspect(out)
        assert [f["name"] for f in report["files"]] == names, java_side
        assert report["narrow"]["2003"] == ";".join(names)
        extracted = jh.extract_files(out, report, tmp_path / f"x-{len(names)}-{java_side}")
        if content is not None:
            assert extracted[-1].read_bytes() == content, java_side


def test_java_side_setting_errors(tmp_path):
    (tmp_path / "JavaSide.JAR").write_bytes(b"PK")
    cases = [
        ({"java_side": 1}, "\"java_side\" must be true, false or the path of the Java side's jar"),
        ({"java_side": ""}, "\"java_side\" must be true, false or the path of the Java side's jar"),
        ({"java_side": True, "files": ["JavaSide.JAR"]}, "file name \"JavaSide.JAR\" is the Java side's"),
        ({"java_side": "missing.jar"}, "missing.jar: cannot open"),
    ]
    for extra, message in cases:
        done, out = build(tmp_path, {"settings": {"main_class": "x.Y"}, **extra})
        assert done.returncode == 1, extra
        assert message in done.stderr.decode(), (extra, done.stderr)
        assert not out.exists()


# ---------------------------------------------------------------------------- data stream and properties

def java_data_media(tmp_path, name, data, files=("readme.txt",), append=b""):
    folder = tmp_path / name
    folder.mkdir()
    (folder / "readme.txt").write_bytes(b"included\n")
    config = {"settings": {"main_class": "javasidetest.App"}, "files": list(files), "java_side": True}
    if data is not None:
        (folder / "data.bin").write_bytes(data)
        config["java_data"] = str(folder / "data.bin")
    media, report = jh.build_media(folder, config)
    if append:
        with open(media, "ab") as f:
            f.write(append)
    return media, report


def read_java_data(tmp_path, media, position):
    out = tmp_path / "read.bin"
    if out.exists():
        out.unlink()
    result = jh.run_app(tmp_path / "run", [], mode="api",
                        options=[f"-Drundle.moduleName={media}", f"-Drundle.unextractedPosition={position}",
                                 f"-Dtest.data={out}"])
    assert result.exit_code == 0, result.summary()
    return result, (out.read_bytes() if out.exists() else None)


def test_java_data_stream_reads_exactly_what_the_builder_wrote(tmp_path):
    data = os.urandom(300_000) + bytes(range(256))
    cases = [
        ("with-files", data, ("readme.txt",), b""),
        # What follows the payload (a signature, say) is not the Java side's.
        ("appended", data, ("readme.txt",), b"\x30\x82 certificate table" * 50),
        ("no-data", None, ("readme.txt",), b""),
        ("one-byte", b"\x00", ("readme.txt",), b""),
    ]
    for name, content, files, append in cases:
        media, report = java_data_media(tmp_path, name, content, files, append)
        assert report["java_data_length"] == len(content or b"")
        result, read = read_java_data(tmp_path, media, report["unextracted_offset"])
        assert read == (content or b""), name
        assert "data end -1 -1" in result.record, name


def test_java_data_without_included_files(tmp_path):
    # The launcher passes 0 when it extracted no files; the data then follows the table.
    folder = tmp_path / "bare"
    folder.mkdir()
    data = b"after the table \x00\xff" * 1000
    (folder / "data.bin").write_bytes(data)
    config = {"settings": {"main_class": "javasidetest.App", "error_caption": "Bare"},
              "texts": {"caption": "Bare \u65e5\u672c"},
              "languages": [{"prefix": "de", "texts": {"caption": "Nackt"}}], "java_data": "data.bin"}
    media, report = jh.build_media(folder, config)
    assert report["files"] == []
    result, read = read_java_data(tmp_path, media, 0)
    assert read == data


def test_java_data_none_and_bad_positions(tmp_path):
    media, report = java_data_media(tmp_path, "m", b"data")
    # -1 (after a language restart): no stream.
    result, read = read_java_data(tmp_path, media, -1)
    assert "data null" in result.record and read is None
    end = report["payload_end"]
    start = report["payload_start"] + 20
    for position in (end + 1, start - 1, 12):
        result = jh.run_app(tmp_path / "run", [], mode="data-error",
                            options=[f"-Drundle.moduleName={media}", f"-Drundle.unextractedPosition={position}"])
        assert f"data error {media}: position {position} lies outside the payload ({start} to {end})" \
            in result.record, result.summary()
    for not_media, problem in ((jh.tool("JAVASIDE_TEST_APP"), ""), (tmp_path / "missing.exe", "")):
        result = jh.run_app(tmp_path / "run", [], mode="data-error",
                            options=[f"-Drundle.moduleName={not_media}", "-Drundle.unextractedPosition=100"])
        assert any(line.startswith("data error ") for line in result.record), result.summary()


def test_launcher_properties(tmp_path):
    media, report = java_data_media(tmp_path, "m", b"x")
    temp = tmp_path / "rndl1234.tmp_dir99"
    comm = tmp_path / "rndl_p42.tmp"
    result = jh.run_app(tmp_path / "run", [], mode="api",
                        options=[f"-Drundle.moduleName={media}", f"-Drundle.tempDir={temp}",
                                 f"-Drundle.processCommFile={comm}", "-Drundle.unextractedPosition=-1"])
    assert result.record[-5:] == [f"tempDir {temp}", f"media {media}", f"comm {comm}", "languageRestart true",
                                  "data null"]
    # Not started by the launcher: nothing.
    result = jh.run_app(tmp_path / "run", [], mode="api")
    assert result.record[-5:] == ["tempDir null", "media null", "comm null", "languageRestart false", "data null"]


# ---------------------------------------------------------------------------- first run

@pytest.mark.parametrize("answer, runs", [(None, True), ("true", True), ("false", False), ("throw", False)])
def test_first_run_answer(tmp_path, answer, runs):
    jars = [jh.tool("JAVASIDE_JAR"), jh.tool("JAVASIDE_TEST_APP")]
    options = []
    if answer is not None:
        jars.append(jh.tool("JAVASIDE_FIRSTRUN_JAR"))
        options.append(f"-Dtest.firstrun={answer}")
    result = jh.run_app(tmp_path, ["x"], family="i", first_run=True, class_path=jars, options=options)
    assert result.exit_code == 0, result.summary()
    assert (result.record[:1] == ["main javasidetest.App"]) == runs, result.summary()
    assert ("checkFirstRun stopped further execution" in result.log) == (not runs)
    assert ("first-run answer fails on purpose" in result.err) == (answer == "throw")


# ---------------------------------------------------------------------------- restarts

def probe_media(tmp_path):
    """The restart probe as the media file, in a folder with a blank."""
    folder = tmp_path / "media folder"
    folder.mkdir()
    media = folder / "setup probe.exe"
    shutil.copyfile(jh.tool("RESTART_PROBE"), media)
    media.chmod(media.stat().st_mode | stat.S_IXUSR)
    return media


def probe_record(path, lines, timeout=15):
    """The probe's record once it has `lines` lines (it runs on after the JVM ended)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if path.exists():
            text = path.read_text("utf-8").splitlines()
            if text and text[-1].startswith(("narrow ", "split ")) and len(text) >= lines:
                return text
        time.sleep(0.05)
    return path.read_text("utf-8").splitlines() if path.exists() else []


def decoded(record, kind):
    return [bytes.fromhex(line.split(" ", 1)[1] if " " in line else "").decode("utf-8")
            for line in record if line.split(" ", 1)[0] == kind]


RESTART_ARGUMENTS = ["a b", "x", "", "it's", "\u65e5\u672c", "tab\there", "C:\\noblank\\", "-q"]


def test_restart_after_language_change(tmp_path):
    media = probe_media(tmp_path)
    temp = tmp_path / "rndl1.tmp_dir1"
    temp.mkdir()
    record = tmp_path / "probe.txt"
    result = jh.run_app(tmp_path / "run", RESTART_ARGUMENTS, mode="restart",
                        options=[f"-Drundle.moduleName={media}", f"-Drundle.tempDir={temp}"],
                        env={"RESTART_PROBE_RECORD": str(record)})
    # The process ended right after the start: nothing after the call ran, and
    # the launcher did not get to remove the run directory.
    assert result.exit_code == 0, result.summary()
    assert "restart returned" not in result.record
    assert "dest JVM" not in result.log
    lines = probe_record(record, 3 + 2 * (1 + len(RESTART_ARGUMENTS)))
    assert decoded(lines, "cwd") == [str(temp)], lines
    # The files are handed over: the first run's cleanup leaves them to the restarted run.
    assert (temp / "rundle_handover").is_file() and (temp / "rundle_handover").read_bytes() == b""
    # What the launcher's entry and splitter make of Java's Windows command line.
    assert decoded(lines, "split") == ["__vlkt_lang_restart", *RESTART_ARGUMENTS], lines
    assert decoded(lines, "narrow")[0].startswith("__vlkt_lang_restart ")
    assert decoded(lines, "arg")[:3] == ["__vlkt_lang_restart", "\"a b\"", "x"]


@pytest.mark.parametrize("argument", ["a\"b", "C:\\with blank\\", "it's\\"])
def test_restart_refuses_what_the_command_line_cannot_carry(tmp_path, argument):
    media = probe_media(tmp_path)
    record = tmp_path / "probe.txt"
    result = jh.run_app(tmp_path / "run", ["fine", argument], mode="restart",
                        options=[f"-Drundle.moduleName={media}", f"-Drundle.tempDir={tmp_path}"],
                        env={"RESTART_PROBE_RECORD": str(record)})
    assert result.exit_code == 0, result.summary()
    assert any(line.startswith("refused ") and argument in line for line in result.record), result.summary()
    assert not record.exists(), "nothing was started"
    assert not (tmp_path / "rundle_handover").exists(), "nothing was handed over"


def test_restart_windows(tmp_path):
    media = probe_media(tmp_path)
    record = tmp_path / "probe.txt"
    result = jh.run_app(tmp_path / "run", [], mode="reboot", options=[f"-Drundle.moduleName={media}"],
                        env={"RESTART_PROBE_RECORD": str(record)})
    assert result.exit_code == 0, result.summary()
    assert "reboot started 0" in result.record
    lines = record.read_text("utf-8").splitlines()
    assert decoded(lines, "arg") == ["__vlkt_reboot"]
    # The entry compares the whole narrow command line with the marker.
    assert decoded(lines, "narrow") == ["__vlkt_reboot"]


# ---------------------------------------------------------------------------- install-started marks

def fake_system_root(tmp_path, query_exit):
    """SystemRoot with a System32\\reg.exe that notes each call and answers "query" with
    `query_exit` (0: the value exists)."""
    root = tmp_path / "Windows"
    (root / "System32").mkdir(parents=True)
    tool = root / "System32" / "reg.exe"
    record = tmp_path / "reg.txt"
    tool.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{record}'\n"
                    f"[ \"$1\" = query ] && exit {query_exit}\nexit 0\n")
    tool.chmod(0o755)
    return root, record


def reg_calls(record):
    return record.read_text("utf-8").splitlines() if record.exists() else []


def display_usable():
    server = Path(os.environ.get("JDK_HOME", "/usr/lib/jvm/java-17-openjdk-amd64")) / "lib" / "libawt_xawt.so"
    return server.exists() and shutil.which("Xvfb") is not None


@pytest.mark.parametrize("mode, dialog_waits, first", [
    ("echo", False, None),
    ("exit:4", True, None),      # ends the process at once: the values are still cleaned up
    ("echo", True, None),
    ("api", True, "restart"),  # the launcher set nothing in a language restart
])
def test_install_started_values_without_a_window(tmp_path, mode, dialog_waits, first):
    root, record = fake_system_root(tmp_path, 0 if dialog_waits else 1)
    process = jh.run_app(tmp_path / "run", [], mode=mode, env={"SystemRoot": str(root)},
                         options=["-Drundle.unextractedPosition=-1"] if first else [])
    assert process.exit_code == (4 if mode == "exit:4" else 0), process.summary()
    calls = reg_calls(record)
    if first:
        assert calls == []
        return
    # The JVM's process id is the runner's: the same process.
    pid = int([c for c in calls if c.startswith("query")][0].rsplit("_", 1)[1])
    expected = [f"delete {KEY} /v InstallStarted /f", f"query {KEY} /v InstallStarted_{pid}"]
    if dialog_waits:
        expected.append(f"delete {KEY} /v InstallStarted_{pid} /f")
    assert calls == expected


def release_when(path, done, timeout=30):
    """A thread that writes `path` once done() holds (or the time is up)."""
    def wait():
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and not done():
            time.sleep(0.05)
        path.write_text("go")
    thread = threading.Thread(target=wait)
    thread.start()
    return thread


@pytest.mark.skipif(not display_usable(), reason="needs Xvfb and the JDK's X11 toolkit (openjdk-17-jre)")
@pytest.mark.parametrize("dialog_waits", [True, False])
def test_first_window_is_marked(tmp_path, dialog_waits):
    root, record = fake_system_root(tmp_path, 0 if dialog_waits else 1)
    release = tmp_path / "release"
    shown = tmp_path / "run" / "record.txt"
    if dialog_waits:
        done = lambda: any(c.startswith("add ") for c in reg_calls(record))  # noqa: E731
    else:
        # No dialog waits: the window stays up a second and a half, long enough
        # for a mark that should not come.
        started = []
        def done():
            if not started and shown.exists() and "window shown" in shown.read_text("utf-8"):
                started.append(time.monotonic())
            return bool(started) and time.monotonic() - started[0] > 1.5
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        display = xvfb.stdout.readline().decode().strip()
        assert display, "Xvfb gave no display"
        waiter = release_when(release, done)
        result = jh.run_app(tmp_path / "run", [], mode="window",
                            options=["-Djava.awt.headless=false", f"-Dtest.release={release}"],
                            env={"SystemRoot": str(root), "DISPLAY": f":{display}"})
        waiter.join()
    finally:
        xvfb.kill()
        xvfb.wait()
    assert result.exit_code == 0, result.summary()
    assert "window shown" in result.record and "released" in result.record, result.summary()
    calls = reg_calls(record)
    pid = int(calls[1].rsplit("_", 1)[1])
    expected = [f"delete {KEY} /v InstallStarted /f", f"query {KEY} /v InstallStarted_{pid}"]
    if dialog_waits:
        expected += [f"add {KEY} /v InstallStarted_{pid} /t REG_DWORD /d 2 /f",
                     f"delete {KEY} /v InstallStarted_{pid} /f"]
    assert calls == expected
