"""The Java side with Wine: its install-started marks written by Wine's own reg.exe into the
prefix's registry (read back exactly with regtool), and the whole road of a media file built
with "java_side": under Wine the launcher extracts the Java side and the application and
starts its (stand-in) JVM with them; the same String[] and properties then run the real
Java side and application against Debian's JVM."""

import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

import launcher_harness as h

sys.path.insert(0, str(Path(__file__).parent))
sys.path.insert(0, str(Path(__file__).parent.parent / "e2e"))
import javaside_harness as jh  # noqa: E402
import runtime_homes as rh  # noqa: E402

KEY = "HKCU\\SOFTWARE\\corvane\\rundle"
GREETING = "gr\u00fc\u00dfe \u65e5\u672c\u8a9e"


def wine_reg_root(tmp_path):
    """SystemRoot whose System32\\reg.exe hands every call to Wine's reg.exe."""
    root = tmp_path / "Windows"
    (root / "System32").mkdir(parents=True)
    tool = root / "System32" / "reg.exe"
    tool.write_text("#!/bin/sh\nexec wine reg \"$@\" >/dev/null 2>&1\n")
    tool.chmod(0o755)
    return root


PREPARE = ("wine reg add 'HKCU\\SOFTWARE\\corvane\\rundle' /v InstallStarted_$$ /t REG_DWORD /d 1 /f "
           ">/dev/null 2>&1 && exec \"$@\"")


def start_with_dialog_value(tmp_path, mode, options=()):
    """The Java side in a process whose per-process value is 1 beforehand, as the launcher's
    dialog mode leaves it (the shell sets it with its own pid, then becomes javaside_run)."""
    command, environment, log, record = jh.java_side_command(
        tmp_path / "run", jh.launcher_arguments("javasidetest.App") + ["setup.exe"],
        options=[f"-Dtest.mode={mode}", *options], env={"SystemRoot": str(wine_reg_root(tmp_path))})
    process = subprocess.Popen(["/bin/sh", "-c", PREPARE, "sh", *command], env=environment,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return process, log, record


def finish(process, log, record, timeout=60):
    out, err = process.communicate(timeout=timeout)
    return jh.collect(process.returncode, out, err, log, record)


@pytest.fixture
def previous_launch():
    """The global value as a launch leaves it for the Java side."""
    h.reg_set(KEY, "InstallStarted", 1)
    yield
    h.reg_delete(KEY, "InstallStarted")


def test_the_per_process_value_is_set_for_the_process(tmp_path):
    # What the next tests rely on: the shell sets the value under the pid that
    # the program it becomes keeps.
    process = subprocess.Popen(["/bin/sh", "-c", PREPARE, "sh", "true"])
    process.wait(60)
    name = f"InstallStarted_{process.pid}"
    assert h.reg_get(KEY, name) == 1
    h.reg_delete(KEY, name)


def test_ending_at_once_clears_both_values(tmp_path, previous_launch):
    process, log, record = start_with_dialog_value(tmp_path, "exit:4")
    result = finish(process, log, record)
    assert result.exit_code == 4, result.summary()
    assert h.reg_query(KEY, "InstallStarted") is None
    assert h.reg_query(KEY, f"InstallStarted_{process.pid}") is None


@pytest.mark.skipif(not (Path(os.environ.get("JDK_HOME", "/usr/lib/jvm/java-17-openjdk-amd64"))
                         / "lib" / "libawt_xawt.so").exists(),
                    reason="needs the JDK's X11 toolkit (openjdk-17-jre)")
def test_first_window_writes_2_then_the_end_removes_it(tmp_path, previous_launch):
    release = tmp_path / "release"
    process, log, record = start_with_dialog_value(
        tmp_path, "window", ["-Djava.awt.headless=false", f"-Dtest.release={release}"])
    name = f"InstallStarted_{process.pid}"
    seen = []
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and process.poll() is None:
        value = h.reg_query(KEY, name)
        seen.append(None if value is None else (value.type, value.value))
        if seen[-1] == ("REG_DWORD", 2):
            break
        time.sleep(0.2)
    release.write_text("go")
    result = finish(process, log, record)
    assert result.exit_code == 0, result.summary()
    assert seen[-1] == ("REG_DWORD", 2), seen
    assert ("REG_DWORD", 1) in seen, "the value was 1 until the window showed"
    assert "window shown" in result.record
    assert h.reg_query(KEY, "InstallStarted") is None
    assert h.reg_query(KEY, name) is None


def test_whole_road(make_media, tmp_path):
    data = os.urandom(5000) + "Java-Daten \u65e5\u672c".encode("utf-8")
    config = {"settings": {"main_class": "javasidetest.App", "search_sequence": "B.\\jre", "launcher_type": 1,
                           "error_caption": "Whole road"},
              "texts": {"caption": "Whole road"},
              "files": [{"name": "testapp.jar", "source": str(jh.tool("JAVASIDE_TEST_APP"))}],
              "java_side": True}
    media = make_media(config, java_data=data)
    home = rh.make_runtime(media.parent / "jre")
    jvm = home / "bin" / "client"
    arguments = ["a b", "\u65e5\u672c", ""]
    # The runtime search finds only the runtime beside the media file.
    result = h.launch(media, *arguments, clear=h.RUNTIME_VARIABLES)
    assert result.exit_code == 0, result.summary()

    # Under Wine: the launcher extracted both jars into its run directory and
    # put them on the class path of the JVM it started with the Java side's class.
    options = rh.jvm_options(jvm)
    run_dir = [o.split("=", 1)[1] for o in options if o.startswith("-Drundle.tempDir=")][0]
    class_path = [p for p in options[-1].split("=", 1)[1].split(";") if p]
    assert sorted(p.lower() for p in class_path) == sorted(
        f"{run_dir}\\{name}".lower() for name in ("javaside.jar", "testapp.jar")), options[-1]
    events = rh.jvm_events(jvm)
    assert "findclass com/rundle/runtime/WinLauncher" in events
    parameters = rh.main_params(jvm)
    assert parameters == ["true", "javasidetest.App", "", "", "false", h.to_windows(media), "-q", *arguments]

    # Natively: the same String[] and properties, the real Java side and application.
    replay = jh.replay_launch(tmp_path / "native", media, options, parameters,
                              app_options=["-Dtest.mode=api", f"-Dtest.data={tmp_path / 'data.bin'}"])
    assert replay.exit_code == 0, replay.summary()
    assert replay.arguments() == ["-q", *arguments]
    assert (tmp_path / "data.bin").read_bytes() == data
    assert replay.out == f"out: {GREETING}\n"
    assert f"tempDir {tmp_path / 'native' / 'files'}" in replay.record
