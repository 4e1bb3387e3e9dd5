"""The 64-bit stub (build/win64) where it differs from the 32-bit one, in a win64 prefix:
the PE32+ header that locates the payload, verification and extraction, message boxes and the
preparation dialog, the runtime search that takes only x86-64 runtimes (64-bit stand-ins of
tests/fixtures/runtime), the version cache, the JVM started through the 64-bit scripted
jvm.dll (main's String array, the options, main's outcomes), the registry read in the
process's own view, the bitness in the texts of keys 1016 and 20006 (the locate dialog, which
takes only a 64-bit java.exe) and which stub `mediabuild inspect` names. The 32-bit stub and
its load_runtime run beside it in the same prefix where the contrast is the point.

LAUNCHER_EXE and REGTOOL_EXE name the 64-bit build's programs (tests/e2e/CMakeLists.txt);
the stand-ins and the 32-bit programs come from LAUNCHER_WIN_BUILD."""

import functools
import ntpath
import os
import random
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

import launcher_harness as h
import payload_layout as pl
import runtime_homes as rh
import vendor_resources as vr

WIN32_BUILD = Path(os.environ["LAUNCHER_WIN_BUILD"])
WIN64_BUILD = Path(os.environ["LAUNCHER_WIN64_BUILD"])
STUB32 = WIN32_BUILD / "launcher" / "launcher.exe"
REGTOOL32 = WIN32_BUILD / "tests" / "winhelper" / "regtool.exe"
LOAD_RUNTIME = {32: WIN32_BUILD / "tests" / "fixtures" / "load_runtime.exe",
                64: WIN64_BUILD / "tests" / "fixtures" / "load_runtime.exe"}
MACHINES = {0x14C: 32, 0x8664: 64}

MAIN_CLASS = "com.example.installer.Main"
CAPTION = "Stub64 test"
CORRUPTED = "The media file is damaged."
NO_JVM = "No {0}-bit Java found."
ERRORS = {"error_jvm_start": "The JVM could not be started.", "error_no_jvm": NO_JVM,
          "error_internal": "Internal error {0}."}
JAVASOFT = "HKLM\\SOFTWARE\\JavaSoft"
JAVASOFT_32_VIEW = "HKLM\\SOFTWARE\\Wow6432Node\\JavaSoft"
RUNDLE_KEY = "HKCU\\SOFTWARE\\corvane\\rundle"
MISUSE = ("pending ", "bad-handle ", "unexpected ", "script-error ", "array-bad-class", "param-out-of-range ")


# ---------------------------------------------------------------------------- helpers

def machine_bits(path):
    """32 or 64 from the PE header's machine field (None for another machine)."""
    data = Path(path).read_bytes()[:4096]
    e = struct.unpack_from("<I", data, 60)[0]
    assert data[e:e + 4] == b"PE\0\0", path
    return MACHINES.get(struct.unpack_from("<H", data, e + 4)[0])


@pytest.fixture(scope="module", autouse=True)
def the_stubs_are_what_their_names_say():
    """Every test here would pass vacuously with the 32-bit stub in LAUNCHER_EXE."""
    assert machine_bits(h.launcher_exe()) == 64, h.launcher_exe()
    assert machine_bits(STUB32) == 32 and machine_bits(h.regtool_exe()) == 64 and machine_bits(REGTOOL32) == 32
    assert machine_bits(rh.standin("java_standin64.exe")) == 64 and machine_bits(rh.standin("jvm_standin64.dll")) == 64


def win(path):
    """A path as the candidate check leaves it: the Windows form, lower case."""
    return h.to_windows(path).lower()


config = h.MediaConfig(MAIN_CLASS, texts={"caption": CAPTION, "corrupted": CORRUPTED}, search_sequence="",
                       launcher_type=1, **ERRORS)
# What the runs leave is looked at: their cleanup is held.
launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES, hold_cleanup=True)


def assert_loaded(result, java_exe, vm="client"):
    """The JVM beside that java executable was loaded and started; its main returned."""
    assert result.exit_code == 0, result.summary()
    lines = h.log_lines(result)
    h.assert_in_order(lines, f"Trying to load JVM-DLL from {win(java_exe)}", "Loading of JVM-DLL successful",
                    "JVM created", "launch done")
    dll = Path(java_exe).parent / vm / "jvm.dll"
    assert [ntpath.normpath(line.split(" ", 1)[1]).lower() for line in rh.loads(dll.parent)] == [win(dll)]


def assert_no_runtime(result):
    assert result.exit_code == 83, result.summary()
    assert result.out.replace("\r\n", "\n") == "No JRE found. Aborting.\n"


def content(size, seed):
    return random.Random(seed).randbytes(size)


@pytest.fixture
def registry():
    """No JavaSoft keys in either view before and after the test (the prefix serves the file)."""
    keys = (JAVASOFT, JAVASOFT_32_VIEW)
    for key in keys:
        h.reg_delete(key)
    yield
    for key in keys:
        h.reg_delete(key)


@pytest.fixture
def regtool32(monkeypatch):
    """Switches the harness's registry calls to the 32-bit regtool (the 32-bit view)."""
    def switch(on=True):
        if on:
            monkeypatch.setenv("REGTOOL_EXE", str(REGTOOL32))
        else:
            monkeypatch.undo()
    return switch


# ---------------------------------------------------------------------------- entry and extraction

FILES = {"app.jar": content(300000, 1), "lib\\native.dll": content(20000, 2), "empty.txt": b"", "z.txt": b"last"}


def test_payload_behind_the_pe32_plus_headers_is_verified_and_extracted_byte_for_byte(make_media):
    media = make_media(config(), files=FILES, java_data=content(3000, 3))
    lay = pl.layout(media, h.inspect_media(media))
    data = lay.data
    e = struct.unpack_from("<I", data, 60)[0]
    sections, optional = struct.unpack_from("<H", data, e + 6)[0], struct.unpack_from("<H", data, e + 20)[0]
    assert struct.unpack_from("<H", data, e + 24)[0] == 0x20B and optional == 240  # PE32+
    last = e + 24 + optional + (sections - 1) * 40
    raw_size, raw_offset = struct.unpack_from("<II", data, last + 16)
    assert raw_offset + raw_size == lay.payload_start

    result = launch(media)
    assert_no_runtime(result)
    crc = struct.unpack_from("<I", data, lay.payload_start + 8)[0]
    signed = crc - (1 << 32) if crc >= 1 << 31 else crc
    h.assert_in_order(h.log_lines(result), f"number of sections: {sections}", f"size of optional headers: {optional}",
                    f"resSectionTableStart: {last}", f"rawDataSize: {raw_size}, rawDataOffset: {raw_offset}",
                    f"starting at {lay.payload_start}", f"verifying integrity length {lay.covered_length}",
                    f"checksums: {crc} {crc} {signed} {signed}", "extracting files", "extracting files done")
    (run_dir,) = result.run_dirs  # a quiet run without a runtime leaves its directory
    extracted = {str(p.relative_to(run_dir)).replace("/", "\\"): p.read_bytes()
                 for p in run_dir.rglob("*") if p.is_file()}
    assert extracted == {name: data for name, data in FILES.items() if data}  # an empty file is not made


@pytest.mark.parametrize("args", [["-q"], []], ids=["quiet", "dialog mode"])
def test_a_damaged_payload_shows_the_corrupted_box_and_ends_with_1(make_media, tmp_path, args):
    media = make_media(config(), files={"app.jar": content(5000, 4)})
    lay = pl.layout(media, h.inspect_media(media))
    damaged = tmp_path / "damaged" / "media.exe"
    damaged.parent.mkdir()
    damaged.write_bytes(pl.flipped(lay.data, lay.files[0].content_at + 100))
    with h.start(damaged, args) as process:
        box = process.wait_for_box(timeout=30)
        texts = h.box_texts(box)
        h.press(box, "OK")
        result = process.wait()
    assert (texts.title, texts.message) == (CAPTION, CORRUPTED)
    assert result.exit_code == 1, result.summary()
    assert [e for e in result.tmp_entries if e.lower().startswith("rnd")] == []


def test_the_vendor_s_resources_in_a_64_bit_media_file(make_media, tmp_path):
    """Icon, version information and manifest written into the PE32+ image: wrestool and the
    layout check read them back, Windows' functions find them (from a 32-bit and a 64-bit
    process), the 64-bit loader applies every relocation at another address, and the media
    file extracts and runs."""
    icon = tmp_path / "vendor.ico"
    icon.write_bytes(vr.icon_file())
    media = make_media(config(sections={"icon": str(icon), "version_info": vr.VERSION_INFO, "manifest": vr.MANIFEST}),
                       files=FILES)
    vr.check_resources(media, h.launcher_exe())
    vr.check_layout(media, h.launcher_exe())
    vr.check_probe(media, build=WIN32_BUILD)
    vr.check_probe(media, build=WIN64_BUILD)
    moved, _ = vr.relocation_check(media, build=WIN64_BUILD)
    assert moved["moved"] and moved["relocations"] > 100 and moved["wrong"] == 0, moved
    result = launch(media)
    assert_no_runtime(result)
    (run_dir,) = result.run_dirs
    extracted = {str(p.relative_to(run_dir)).replace("/", "\\"): p.read_bytes()
                 for p in run_dir.rglob("*") if p.is_file()}
    assert extracted == {name: data for name, data in FILES.items() if data}


# ---------------------------------------------------------------------------- which stub

@pytest.mark.parametrize("bits", [32, 64])
def test_inspect_names_the_stub(make_media, bits):
    media = make_media(config(), files={"a.txt": b"a"}, stub=STUB32 if bits == 32 else None)
    assert h.inspect_media(media)["stub_bitness"] == bits
    text = subprocess.run([str(h.mediabuild_exe()), "inspect", str(media)], capture_output=True, text=True,
                          check=True, timeout=60).stdout
    machine = {32: "x86", 64: "x86-64"}[bits]
    assert f"stub: {bits}-bit ({machine})\n" in text, text


# ---------------------------------------------------------------------------- the runtime search

def test_a_32_bit_runtime_is_passed_over_and_a_64_bit_one_taken_with_its_version_cached(make_media):
    media = make_media(config(search_sequence="B.\\jre32;B.\\jre64"))
    narrow = rh.make_runtime(media.parent / "jre32")
    wide = rh.make_runtime(media.parent / "jre64", version="17.0.2", style="openjdk", bits=64, jvm="x64")
    for attempt, source in ((1, "execution"), (2, "registry")):
        result = launch(media)
        h.assert_in_order(h.log_lines(result),
                        "Testing location .\\jre32 (type B)", f"checkJavaExe ({win(narrow / 'bin' / 'java.exe')}, "
                        "[out], , , 1)", "file exists", "not a 64-bit x86-64 executable (machine type 0x14c)",
                        "checkJavaExe returning 0",
                        "Testing location .\\jre64 (type B)", "file exists",
                        f"got version from {source} 17.0.2", "checkJavaExe returning 1")
        assert_loaded(result, wide / "bin" / "javaw.exe")
        assert rh.starts(narrow / "bin") == [] and rh.loads(narrow / "bin" / "client") == []
        # The version is learned once; the second run reads it from the per-user cache.
        assert len(rh.starts(wide / "bin")) == 1, attempt
        (wide / "bin" / "client" / "jvm.record").unlink()
    cache = h.reg_list(f"{RUNDLE_KEY}\\jvms\\{win(wide / 'bin' / 'java.exe').replace(chr(92), '/')}")
    assert cache is not None and cache[1]["Version"].value == "17.0.2", cache
    assert h.reg_list(f"{RUNDLE_KEY}\\jvms\\{win(narrow / 'bin' / 'java.exe').replace(chr(92), '/')}") is None


def test_a_32_bit_jvm_dll_in_a_64_bit_home_fails_to_load(make_media):
    media = make_media(config(search_sequence="B.\\jre"))
    jre = rh.make_runtime(media.parent / "jre", bits=64, jvm="standin", vm_types=("client",))
    result = launch(media)
    h.assert_in_order(h.log_lines(result), "checkJavaExe returning 1",
                    f"Trying {win(jre)}\\bin\\client\\jvm.dll (exists 1)", "Failed with error code 193",
                    f"Trying {win(jre)}\\bin\\server\\jvm.dll (exists 0)",
                    "Could not get DLL-Handle.", "Could not load functions")
    assert rh.loads(jre / "bin" / "client") == []
    assert result.exit_code == 83, result.summary()


# The relative-location fallback takes the runtime beside the media file without a version
# test, but not one of the other bitness, whose JVM library could only fail to load (error
# 193): the search goes on to the sources after it, here RUNDLE_JAVA_HOME.
@pytest.mark.parametrize("bits", [32, 64])
def test_the_fallback_passes_over_a_jre_of_the_other_bitness(make_media, tmp_path, bits):
    other = 32 if bits == 64 else 64
    jvm = {32: "standin", 64: "x64"}
    media = make_media(config(search_sequence="B.\\jre"), stub=STUB32 if bits == 32 else None)
    jre = rh.make_runtime(media.parent / "jre", bits=other, jvm=jvm[other])
    own = rh.make_runtime(tmp_path / "own", bits=bits, jvm=jvm[bits])
    result = launch(media, env={"RUNDLE_JAVA_HOME": h.to_windows(own)})
    machine = {64: "x86-64", 32: "x86"}[bits]
    code = {64: 0x14C, 32: 0x8664}[bits]
    h.assert_in_order(h.log_lines(result), "Testing relative location .\\jre",
                    f"{win(jre / 'bin' / 'java.exe')} exists",
                    f"not a {bits}-bit {machine} executable (machine type 0x{code:x})",
                    "Search sequence finished", f"checkJavaExe ({h.to_windows(own)}\\bin\\java.exe, [out], , , 0)")
    assert_loaded(result, own / "bin" / "javaw.exe")
    assert rh.starts(jre / "bin") == [] and rh.loads(jre / "bin" / "client") == []


# ---------------------------------------------------------------------------- the registry's view

def javasoft(home):
    h.reg_set(f"{JAVASOFT}\\Java Runtime Environment", "CurrentVersion", "1.8")
    h.reg_set(f"{JAVASOFT}\\Java Runtime Environment\\1.8", "JavaHome", h.to_windows(home))


# The 32-bit regtool writes HKLM\SOFTWARE in the 32-bit view (Wow6432Node), the 64-bit one
# in the 64-bit view. Each stub reads its own view only: a runtime of its bitness registered
# by an installer of the other bitness is not there for it.
@pytest.mark.parametrize("stub_bits, view_bits", [(64, 64), (64, 32), (32, 32), (32, 64)])
def test_javasoft_keys_are_read_in_the_stub_s_own_view(make_media, tmp_path, registry, regtool32,
                                                      stub_bits, view_bits):
    media = make_media(config(search_sequence="Y"), stub=STUB32 if stub_bits == 32 else None)
    home = rh.make_runtime(tmp_path / "registered", bits=stub_bits, jvm="x64" if stub_bits == 64 else "standin")
    regtool32(view_bits == 32)
    javasoft(home)
    regtool32(False)
    # Where the value landed, seen from the 64-bit view: the premise of the test.
    assert (h.reg_list(f"{JAVASOFT_32_VIEW}\\Java Runtime Environment") is not None) == (view_bits == 32)
    assert (h.reg_list(f"{JAVASOFT}\\Java Runtime Environment") is not None) == (view_bits == 64)
    result = launch(media)
    if stub_bits == view_bits:
        assert f"found sun {win(home / 'bin' / 'javaw.exe')} 1.8.0_301" in h.log_lines(result), result.log
        assert_loaded(result, home / "bin" / "javaw.exe")
    else:
        assert not any(line.startswith("found sun") for line in h.log_lines(result)), result.log
        assert rh.starts(home / "bin") == []
        assert_no_runtime(result)


# ---------------------------------------------------------------------------- the JVM

UNICODE = ["caf\u00e9 cr\u00e8me", "\u4e2d\u6587", "\U0001F600", ""]


def make_app(make_media, *script, **settings):
    media = make_media(config(search_sequence="B.\\jre", **settings), files={"app.jar": b"PK jar"})
    home = rh.make_runtime(media.parent / "jre", bits=64, jvm="x64")
    if script:
        rh.jvm_script(home / "bin" / "client", *script)
    return media, home / "bin" / "client"


@pytest.mark.parametrize("mode", ["quiet", "direct"])
def test_main_receives_the_whole_string_array_and_the_options_through_the_64_bit_jvm(make_media, mode,
                                                                                    no_previous_run):
    settings = {"arguments": '-x "y z"', "vm_options": "-Xmx64m -Dtest.bits=64"}
    if mode == "direct":
        settings["direct_mode"] = 1
    media, jvm = make_app(make_media, **settings)
    result = launch(media, *UNICODE, quiet=mode == "quiet", env={"LC_ALL": "C.UTF-8"})
    assert result.exit_code == 0, result.summary()
    options = rh.jvm_options(jvm)
    run_dir = next(o for o in options if o.startswith("-Drundle.tempDir="))[len("-Drundle.tempDir="):]
    assert options[-1] == f"-Djava.class.path={run_dir}\\app.jar;", options
    assert f"-Drundle.moduleName={h.to_windows(media)}".lower() in [o.lower() for o in options]
    assert options.index("-Xmx64m") + 1 == options.index("-Dtest.bits=64")
    quiet = ["-q"] if mode == "quiet" else []
    expected = ["true", MAIN_CLASS, "", "", "false", h.to_windows(media), "-x", "y z", *quiet, *UNICODE]
    assert rh.main_params(jvm) == expected
    events = rh.jvm_events(jvm)
    h.assert_in_order(events, f"create version=0x00010002 options={len(options)} ignore=1",
                    "findclass com/rundle/runtime/WinLauncher", f"array {len(expected)}",
                    f"main {len(expected)}", "destroy", "destroyed", what="record")
    assert [e for e in events if e.startswith(MISUSE)] == [], events


def test_dialog_mode_shows_the_preparation_dialog_with_wide_texts_until_the_jvm_is_done(make_media,
                                                                                        no_previous_run):
    caption, preparing = "Einrichtung \u03a9 64", "Vorbereitung \u03c0\u03b1\u03c1\u03b1 l\u00e4uft"
    settings = config(texts={"caption": caption, "preparing": preparing}, search_sequence="B.\\jre")
    media = make_media(settings, files={"app.jar": b"PK jar"})
    jvm = rh.make_runtime(media.parent / "jre", bits=64, jvm="x64") / "bin" / "client"
    # The JVM's destruction waits, so that the dialog is there to be read while the launch goes on.
    rh.jvm_script(jvm, "destroy-wait 2000")
    with h.launch(media, quiet=False, clear=h.RUNTIME_VARIABLES, wait=False) as process:
        dialog = process.wait_for_window(cls="MyDialogClass", timeout=20)
        texts = h.box_texts(dialog)
        bar = h.progress(dialog, 1001)
        result = process.wait()
    assert (dialog.title, texts.control(1003)["text"]) == (caption, preparing)
    assert texts.control(1001)["class"] == "msctls_progress32" and bar.max >= bar.pos >= 0
    assert result.exit_code == 0, result.summary()
    assert "Quiet installer." not in h.log_lines(result)
    assert rh.main_params(jvm) == ["true", MAIN_CLASS, "", "", "false", h.to_windows(media)]
    h.assert_in_order(rh.jvm_events(jvm), "main 6", "destroy", "destroyed", what="record")


# main's outcome: script, exit code, message on standard error (None: none)
OUTCOMES = {
    "main returns": (["main return"], 0, None),
    "main ends the process": (["main exit 42"], 42, None),
    "main throws": (["main throw"], 1, ERRORS["error_jvm_start"]),
    "creation fails": (["create -6"], 1, ERRORS["error_jvm_start"]),
}


@pytest.mark.parametrize("case", OUTCOMES.values(), ids=OUTCOMES.keys())
def test_main_s_outcome_gives_the_exit_code(make_media, case):
    script, exit_code, message = case
    media, jvm = make_app(make_media, *script)
    result = launch(media)
    assert result.exit_code == exit_code, result.summary()
    err = result.err.replace("\r\n", "\n")
    if message is None:
        assert err == ""
    else:
        # A thrown exception is described by the JVM first.
        assert f"{message}\n\nLog: " in err and err.count("Log: ") == 1, err


# ---------------------------------------------------------------------------- the bitness texts

@pytest.fixture
def load_runtime(tmp_path):
    """load_runtime.exe of either build, alone in its folder: LoadDLL with errors reported."""
    def copy(bits):
        folder = tmp_path / f"app{bits}"
        folder.mkdir(exist_ok=True)
        exe = folder / "load_runtime.exe"
        shutil.copyfile(LOAD_RUNTIME[bits], exe)
        return exe
    return copy


# Key 1016's "{0}" is the bitness of the build that shows it, not of the system: both builds
# run in the same win64 prefix. A java.exe of the other bitness is handed over (as the
# locate dialog does), or nothing is found at all.
@pytest.mark.parametrize("bits", [64, 32])
@pytest.mark.parametrize("handed", [True, False], ids=["handed java.exe of the other bitness", "nothing found"])
def test_key_1016_names_the_build_s_bitness(load_runtime, tmp_path, bits, handed):
    exe = load_runtime(bits)
    other = 32 if bits == 64 else 64
    home = rh.make_runtime(tmp_path / "other", bits=other, jvm="x64" if other == 64 else "standin")
    args = ["--key", f"1016={NO_JVM}"]
    if handed:
        args += ["--location", h.to_windows(home / "bin" / "java.exe"), "--java-exe"]
    result = h.run(exe, args, env=dict.fromkeys(h.RUNTIME_VARIABLES))
    assert (result.exit_code, result.out.strip()) == (1, "LoadDLL 0"), result.summary()
    err = result.err.replace("\r\n", "\n")
    assert err.startswith(NO_JVM.format(bits) + "\n\nLog: ") and err.count("Log: ") == 1, err
    lines = h.log_lines(result)
    if handed:
        machine = {64: "x86-64", 32: "x86"}[bits]
        code = {64: 0x14C, 32: 0x8664}[bits]
        h.assert_in_order(lines, f"not a {bits}-bit {machine} executable (machine type 0x{code:x})",
                        "checkJavaExe returning 0", "Provided JVM unusable")
        assert rh.starts(home / "bin") == []
    else:
        assert "No JVM found" in lines


@pytest.fixture
def no_previous_run():
    """A run without -q asks about a previous run when the install-started value is set, and
    every started JVM here leaves it set (the Java side would clear it)."""
    h.reg_delete(RUNDLE_KEY, "InstallStarted")
    yield
    h.reg_delete(RUNDLE_KEY, "InstallStarted")


# ---------------------------------------------------------------------------- the locate dialog

def test_the_locate_dialog_names_the_64_bit_stub_and_takes_only_a_64_bit_java_exe(make_media, tmp_path,
                                                                                   regtool32, no_previous_run):
    """Key 20006's "%S" and the rejection's key 1016 say "64"; a 32-bit java.exe is refused
    by its machine type, a 64-bit one loaded, started and recorded in the 64-bit view's list."""
    import test_locate_dialog as ld
    import test_preparation_dialog as pd

    def clear():
        for hive in ("HKLM", "HKCU"):
            h.reg_delete(f"{hive}\\{ld.LOCATED}")
        for name in pd.per_process_values():
            h.reg_delete(RUNDLE_KEY, name)
    clear()
    narrow = rh.make_runtime(tmp_path / "x86" / "jre")
    wide = rh.make_runtime(tmp_path / "x64" / "jre", bits=64, jvm="x64")
    try:
        process = ld.start(make_media(ld.config()))
        _, locate = ld.wait_for_locate(process)
        _, controls = pd.texts_of(locate)
        assert controls[1003]["text"] == ld.LOCATE_ONLY.replace("%S", "64")

        ld.choose_file(process, locate, narrow / "bin" / "java.exe")
        box = ld.wait_owned(process, locate)
        message = h.box_texts(box).message
        assert message.startswith(ld.NO_JVM.replace("{0}", "64") + "\n\nLog: "), message
        h.press(box, "OK")
        ld.wait_gone(process, box)
        assert ld.still_open(process, locate)

        ld.choose_file(process, locate, wide / "bin" / "java.exe")
        result = process.wait(30)
        assert result.exit_code == 0, result.summary()
        h.assert_in_order(h.log_lines(result), "not a 64-bit x86-64 executable (machine type 0x14c)",
                        "Provided JVM unusable", "Loading of JVM-DLL successful")
        assert rh.starts(narrow / "bin") == [] and rh.loads(narrow / "bin" / "client") == []
        assert len(rh.loads(wide / "bin" / "client")) == 1
        assert ld.located("HKLM") == [ld.entry_name(wide / "bin" / "java.exe")]
        regtool32(True)
        assert h.reg_list(f"HKLM\\{ld.LOCATED}") is None, "nothing in the 32-bit view's list"
        regtool32(False)
    finally:
        clear()
