"""Self-test of the Java runtime stand-ins (tests/fixtures/runtime) and of runtime_homes."""

import shutil
import struct

import pytest

import runtime_homes as rh


def machine(path):
    data = path.read_bytes()
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    assert data[pe:pe + 4] == b"PE\0\0"
    return struct.unpack_from("<H", data, pe + 4)[0]


# ---------------------------------------------------------------------------- java.exe

@pytest.mark.parametrize("line_end", ["\r\n", "\n"])
def test_banner_and_exit_code_come_through(harness, tmp_path, line_end):
    home = rh.make_runtime(tmp_path / "home", exit_code=7)
    banner = rh.banner("1.6.0_45", line_end=line_end) + b"tail without line end"
    rh.script(home / "bin", exit_code=7, banner_bytes=banner)
    result = harness.run(home / "bin" / "java.exe", ["-version"])
    assert result.exit_code == 7, result.summary()
    assert result.stderr == banner


def test_dated_banner(harness, tmp_path):
    home = rh.make_modern(tmp_path / "jdk17")
    result = harness.run(home / "bin" / "javaw.exe", ["-version"])
    assert result.exit_code == 0, result.summary()
    assert result.stderr.startswith(b'openjdk version "17.0.2" 2022-01-18\r\nOpenJDK Runtime Environment')
    assert (home / "bin" / "server" / "jvm.dll").is_file() and not (home / "jre").exists()


def test_without_script_prints_default_banner(harness, tmp_path):
    home = rh.make_runtime(tmp_path / "home", exit_code=5)
    (home / "bin" / "standin.script").unlink()
    result = harness.run(home / "bin" / "java.exe")
    assert result.exit_code == 0, result.summary()
    assert result.stderr == b'java version "1.8.0_301"\r\n'


def test_record_counts_starts_in_a_folder_outside_ascii(harness, tmp_path):
    home = rh.make_jdk(tmp_path / "J\u00e4v\u00e4 \u2603", exit_code=3)
    for index in range(3):
        result = harness.run(home / "jre" / "bin" / "java.exe", ["-version", f"n{index}"])
        assert result.exit_code == 3, result.summary()
    lines = rh.starts(home / "jre" / "bin")
    assert len(lines) == 3 and lines[2].endswith(" -version n2"), lines
    assert rh.starts(home / "bin") == []
    assert (home / "lib" / "tools.jar").is_file() and (home / "jre" / "bin" / "client" / "jvm.dll").is_file()


def test_hang_is_killed_by_the_timeout(harness, tmp_path):
    home = rh.make_runtime(tmp_path / "home", hang=True)
    result = harness.run(home / "bin" / "java.exe", ["-version"], timeout=3, raise_on_timeout=False)
    assert result.timed_out and result.exit_code is None
    assert len(rh.starts(home / "bin")) == 1
    assert result.stderr.startswith(b'java version "1.8.0_301"\r\n')


def test_pe_machines(tmp_path):
    assert machine(rh.standin("java_standin.exe")) == 0x14C
    assert machine(rh.standin("jvm_standin.dll")) == 0x14C
    assert machine(rh.standin("java_standin64.exe")) == 0x8664
    assert machine(rh.standin("jvm_standin64.dll")) == 0x8664
    home = rh.make_runtime(tmp_path / "home64", bits=64, jvm="x64")
    assert machine(home / "bin" / "java.exe") == 0x8664
    assert machine(home / "bin" / "client" / "jvm.dll") == 0x8664


# ---------------------------------------------------------------------------- unpack200.exe

def test_unpack200_copies_and_records(harness, tmp_path):
    home = rh.make_packed(tmp_path / "with space", jars=("rt", "localedata"))
    assert not (home / "lib" / "jsse.jar.pack").exists()
    unpack = home / "bin" / "unpack200.exe"
    for jar, target in (("rt", home / "lib" / "rt.jar"), ("localedata", home / "lib" / "ext" / "localedata.jar")):
        packed = home / rh.PACKED_PATHS[jar]
        result = harness.run(unpack, ["-r", harness.to_windows(packed), harness.to_windows(target)])
        assert result.exit_code == 0, result.summary()
        assert target.read_bytes() == rh.packed_content(jar) and packed.is_file()
        expected = f' -r "{harness.to_windows(packed)}" "{harness.to_windows(target)}"'
        assert rh.unpack_calls(home / "bin")[-1].endswith(expected)
    assert len(rh.unpack_calls(home / "bin")) == 2


def test_unpack200_delete_and_missing(harness, tmp_path):
    home = rh.make_packed(tmp_path / "home", jars=("rt",))
    rh.unpack_script(home / "bin")
    packed, target = home / "lib" / "rt.jar.pack", home / "lib" / "rt.jar"
    args = ["-r", harness.to_windows(packed), harness.to_windows(target)]
    result = harness.run(home / "bin" / "unpack200.exe", args)
    assert result.exit_code == 0, result.summary()
    assert target.read_bytes() == b"packed rt" and not packed.exists()
    result = harness.run(home / "bin" / "unpack200.exe", args)
    assert result.exit_code == 2, result.summary()
    assert len(rh.unpack_calls(home / "bin")) == 2


# ---------------------------------------------------------------------------- jvm.dll

def load(harness, tmp_path, dll, env=None):
    # A copy alone in its folder, so that the loader finds no DLL beside the program.
    folder = tmp_path / "loader"
    folder.mkdir(exist_ok=True)
    exe = folder / "load_dll.exe"
    shutil.copyfile(rh.standin("load_dll.exe"), exe)
    return harness.run(exe, [harness.to_windows(dll)], env=env)


@pytest.mark.parametrize("jvm, export", [("standin", "export 1"), ("noexport", "export 0")])
def test_jvm_loads_and_records(harness, tmp_path, jvm, export):
    home = rh.make_runtime(tmp_path / "home", jvm=jvm, vm_types=("client", "server"))
    dll = home / "bin" / "server" / "jvm.dll"
    result = load(harness, tmp_path, dll)
    assert (result.exit_code, result.out.strip()) == (0, export), result.summary()
    assert [line.lower() for line in rh.loads(dll.parent)] == [f"loaded {harness.to_windows(dll)}".lower()]
    assert rh.loads(home / "bin" / "client") == []


def test_x64_jvm_does_not_load(harness, tmp_path):
    home = rh.make_runtime(tmp_path / "home", jvm="x64")
    dll = home / "bin" / "client" / "jvm.dll"
    result = load(harness, tmp_path, dll)
    assert (result.exit_code, result.out.strip()) == (1, "error 193"), result.summary()
    assert rh.loads(dll.parent) == []


def test_jvm_with_helper_finds_the_helper_through_path(harness, tmp_path):
    home = rh.make_runtime(tmp_path / "home", jvm="with_helper")
    dll = home / "bin" / "client" / "jvm.dll"
    result = load(harness, tmp_path, dll)
    assert (result.exit_code, result.out.strip()) == (1, "error 126"), result.summary()
    # Wine keeps its own PATH; WINEPATH puts a folder in front of it.
    result = load(harness, tmp_path, dll, env={"WINEPATH": harness.to_windows(home / "bin")})
    assert (result.exit_code, result.out.strip()) == (0, "export 1"), result.summary()
    assert [line.lower() for line in rh.loads(dll.parent)] == [
        f"loaded {harness.to_windows(dll)}".lower(),
        f"helper {harness.to_windows(home / 'bin' / 'jvmhelper.dll')}".lower()]
