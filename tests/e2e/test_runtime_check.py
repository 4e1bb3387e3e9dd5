"""The runtime check, by the built launcher under Wine: a runtime home mapped to its java
executable, the version learned from a hidden `java -version` and cached per user in the
registry, version bounds and pre-releases, the GUI launcher's javaw.exe, 64-bit runtimes
passed over, and Pack200 restores of packed homes and payload files.

Every run is quiet (-q). A run that loads a runtime ends with the JVM start's error text on
stderr and exit 1 (the JVM start does not exist yet); one that finds none ends with 83."""

import os
import re
import subprocess
import time

import pytest

import launcher_harness as h
import runtime_homes as rh

CAPTION = "Setup Runtime Check"
JVM_START = "The Java runtime could not be started."
INTERNAL = "Internal error {0}."
CACHE = r"HKCU\SOFTWARE\corvane\rundle\jvms"
# Seconds between 1601-01-01 and 1970-01-01, the epochs of FILETIME and of Unix times.
EPOCH_GAP = 11644473600

# Every call names its search_sequence.
config = h.MediaConfig("com.example.Main", texts={"caption": CAPTION}, error_jvm_start=JVM_START,
                       error_internal=INTERNAL)


def win(harness, path):
    """The canonical form the launcher gives a path: absolute, lower case."""
    return harness.to_windows(path).lower()


def absolute_entry(harness, home):
    # An absolute A entry is not taken again by the fallback that accepts a runtime
    # without testing its version, so a rejection ends the search.
    return "A" + harness.to_windows(home)


def cache_key(harness, java_exe):
    return CACHE + "\\" + win(harness, java_exe).replace("\\", "/")


def filetime(path):
    """The last-write time of a file as the 8 bytes of a Windows FILETIME."""
    ns = os.stat(path).st_mtime_ns
    return (ns // 100 + EPOCH_GAP * 10_000_000).to_bytes(8, "little")


def raw_value(harness, key, name):
    """(type, data size in bytes, value) of a registry value as regtool reads it, or None."""
    code, lines, err = harness._regtool("query", key, name)
    if code == 2:
        return None
    assert code == 0, err
    return lines[0]["type"], lines[0]["size"], lines[0]["value"]


def assert_cached(harness, java_exe, version):
    key = cache_key(harness, java_exe)
    stamp = harness.reg_query(key, "LastWriteTime")
    assert stamp is not None, f"no cache entry {key}"
    assert (stamp.type, stamp.value) == ("REG_BINARY", filetime(java_exe))
    kind, size, text = raw_value(harness, key, "Version")
    assert (kind, text) == ("REG_SZ", version)
    # Written without its terminator; the registry API may add the one the writer left out.
    assert size in (2 * len(version), 2 * len(version) + 2), size


def lines_of(result):
    return result.log.splitlines()


def assert_in_order(result, expected):
    lines = lines_of(result)
    at = -1
    for line in expected:
        assert line in lines[at + 1:], f"{line!r} missing after line {at}\n{result.summary(6000)}"
        at = lines.index(line, at + 1)


def assert_loaded(harness, result, jvm_dir):
    """The run loaded the jvm.dll in jvm_dir and started the JVM from it (the stand-in's main
    returns, so the run ends with 0)."""
    assert result.exit_code == 0, result.summary()
    assert_in_order(result, ["Loading of JVM-DLL successful", "Creating JVM", "JVM created", "launch done"])
    assert [line.lower() for line in rh.loads(jvm_dir)][-1:] == [f"loaded {win(harness, jvm_dir / 'jvm.dll')}"]


def assert_not_found(result):
    assert result.exit_code == 83, result.summary()
    assert result.out.replace("\r\n", "\n").endswith("No JRE found. Aborting.\n"), result.summary()
    assert "Loading of JVM-DLL successful" not in result.log


def check_line(harness, java_exe, allow_prerelease=1, minimum="", maximum=""):
    return f"checkJavaExe ({win(harness, java_exe)}, [out], {minimum}, {maximum}, {allow_prerelease})"


# ---------------------------------------------------------------------------- home to executable

@pytest.mark.parametrize("layout", ["jdk", "runtime", "empty"])
def test_home_maps_to_its_java_executable(harness, make_media, layout):
    media = make_media(config(search_sequence="B.\\jre"))
    home = media.parent / "jre"
    if layout == "jdk":
        rh.make_jdk(home)
        used, unused = home / "jre" / "bin", home / "bin"
    elif layout == "runtime":
        rh.make_runtime(home)
        used, unused = home / "bin", home / "jre" / "bin"
    else:
        home.mkdir()
        used, unused = home / "bin", home / "jre" / "bin"
    result = harness.run(media, ["-q"])
    if layout == "empty":
        assert_in_order(result, ["Testing location .\\jre (type B)", check_line(harness, used / "java.exe"),
                                 "file doesn't exist", "checkJavaExe returning 0"])
        assert_not_found(result)
        return
    assert_in_order(result, ["Testing location .\\jre (type B)", check_line(harness, used / "java.exe"),
                             "file exists", "got version from execution 1.8.0_301", "checkJavaExe returning 1"])
    assert_loaded(harness, result, used / "client")
    assert len(rh.starts(used)) == 1 and rh.starts(unused) == []


@pytest.mark.parametrize("layout, checked", [
    ("jdk", "jre\\bin\\java.exe"),
    # Without tools.jar the home is refused before its executable is looked at.
    ("runtime", None),
    # A JDK without an embedded runtime keeps the jre path, which does not exist.
    ("modern with tools.jar", "jre\\bin\\java.exe"),
])
def test_require_jdk(harness, make_media, tmp_path, layout, checked):
    home = tmp_path / "home"
    {"jdk": rh.make_jdk, "runtime": rh.make_runtime, "modern with tools.jar": rh.make_modern}[layout](home)
    if layout == "modern with tools.jar":
        (home / "lib").mkdir()
        (home / "lib" / "tools.jar").write_bytes(b"PK tools")
    media = make_media(config(search_sequence=absolute_entry(harness, home), require_jdk=1))
    result = harness.run(media, ["-q"])
    checks = [line for line in lines_of(result) if line.startswith("checkJavaExe (")]
    assert rh.starts(home / "bin") == []
    if checked is None:
        assert checks == [], result.summary()
        assert_not_found(result)
        return
    assert checks == [check_line(harness, home / checked)], result.summary()
    if layout == "jdk":
        assert_loaded(harness, result, home / "jre" / "bin" / "client")
    else:
        assert_in_order(result, [checks[0], "file doesn't exist", "checkJavaExe returning 0"])
        assert_not_found(result)


# ---------------------------------------------------------------------------- version cache

def test_version_is_learned_once_until_the_executable_changes(harness, make_media):
    media = make_media(config(search_sequence="B.\\jre"))
    home = rh.make_runtime(media.parent / "jre", version="1.7.0_80")
    java = home / "bin" / "java.exe"
    assert harness.reg_list(cache_key(harness, java)) is None

    first = harness.run(media, ["-q"])
    assert_in_order(first, [check_line(harness, java), "Exit Code 0", "Java version: 1.7.0_80",
                            "got version from execution 1.7.0_80", "checkJavaExe returning 1"])
    assert_loaded(harness, first, home / "bin" / "client")
    assert len(rh.starts(home / "bin")) == 1
    assert_cached(harness, java, "1.7.0_80")

    second = harness.run(media, ["-q"])
    assert_in_order(second, [check_line(harness, java), "file exists", "got version from registry 1.7.0_80",
                             "checkJavaExe returning 1"])
    assert "got version from execution" not in second.log
    assert_loaded(harness, second, home / "bin" / "client")
    assert len(rh.starts(home / "bin")) == 1, "an unchanged runtime costs no child process"
    assert second.run_dirs == [], "with no child started the exit removes the temporary directory"

    # A new last-write time (same content) invalidates the entry.
    stat = os.stat(java)
    os.utime(java, ns=(stat.st_atime_ns, stat.st_mtime_ns - 86_400 * 10**9))
    third = harness.run(media, ["-q"])
    assert "got version from execution 1.7.0_80" in lines_of(third), third.summary()
    assert_loaded(harness, third, home / "bin" / "client")
    assert len(rh.starts(home / "bin")) == 2
    assert_cached(harness, java, "1.7.0_80")


@pytest.mark.parametrize("stamp, trusted", [
    ("current", True),
    ("older", False),
    # The time is compared over exactly 8 bytes.
    ("current plus a byte", False),
])
def test_planted_entry_is_trusted_only_for_the_current_time(harness, make_media, tmp_path, stamp, trusted):
    home = rh.make_runtime(tmp_path / "home", version="1.8.0_301")
    java = home / "bin" / "java.exe"
    current = filetime(java)
    value = {"current": current, "older": (int.from_bytes(current, "little") - 10**7).to_bytes(8, "little"),
             "current plus a byte": current + b"\0"}[stamp]
    harness.reg_set(cache_key(harness, java), "LastWriteTime", value)
    harness.reg_set(cache_key(harness, java), "Version", "1.5.0_22")
    media = make_media(config(search_sequence=absolute_entry(harness, home), min_version="1.6"))
    result = harness.run(media, ["-q"])
    if trusted:
        assert_in_order(result, ["got version from registry 1.5.0_22", "checkJavaExe returning 0"])
        assert rh.starts(home / "bin") == []
        assert_not_found(result)
        assert harness.reg_get(cache_key(harness, java), "Version") == "1.5.0_22"
    else:
        assert_in_order(result, ["got version from execution 1.8.0_301", "checkJavaExe returning 1"])
        assert len(rh.starts(home / "bin")) == 1
        assert_loaded(harness, result, home / "bin" / "client")
        assert_cached(harness, java, "1.8.0_301")


def test_failing_executable_is_cached_as_1_0_0_and_judged_by_the_bounds(harness, make_media, tmp_path):
    home = rh.make_runtime(tmp_path / "home", exit_code=1)
    java = home / "bin" / "java.exe"
    open_bounds = make_media(config(search_sequence=absolute_entry(harness, home)))

    first = harness.run(open_bounds, ["-q"])
    assert_in_order(first, [check_line(harness, java), "Exit Code 1", "couldn't get version",
                            "checkJavaExe returning 0"])
    assert "Java version:" not in first.log
    assert_not_found(first)
    assert_cached(harness, java, "1.0.0")

    second = harness.run(open_bounds, ["-q"])
    assert_in_order(second, ["got version from registry 1.0.0", "checkJavaExe returning 1"])
    assert_loaded(harness, second, home / "bin" / "client")

    bounded = make_media(config(search_sequence=absolute_entry(harness, home), min_version="1.6"))
    third = harness.run(bounded, ["-q"])
    assert_in_order(third, [check_line(harness, java, minimum="1.6"), "got version from registry 1.0.0",
                            "checkJavaExe returning 0"])
    assert_not_found(third)
    assert len(rh.starts(home / "bin")) == 1


def test_upper_case_path_is_reported_and_cached_in_lower_case(harness, make_media, tmp_path):
    home = rh.make_runtime(tmp_path / "Runtime Home" / "JRE8")
    java = home / "bin" / "java.exe"
    media = make_media(config(search_sequence="A" + harness.to_windows(home).upper()))
    result = harness.run(media, ["-q"])
    assert_in_order(result, [check_line(harness, java), "checkJavaExe returning 1",
                             f"Trying to load JVM-DLL from {win(harness, java)}"])
    assert_loaded(harness, result, home / "bin" / "client")
    subkeys, _ = harness.reg_list(CACHE)
    name = win(harness, java).replace("\\", "/")
    assert name in subkeys, subkeys
    assert not [k for k in subkeys if k.lower() == name and k != name], subkeys
    assert_cached(harness, java, "1.8.0_301")


def home_with_java_path_of(harness, root, length):
    """A runtime home below root whose java.exe path has exactly `length` characters."""
    remaining = length - len(harness.to_windows(root)) - len("\\bin\\java.exe")
    parts = []
    while remaining > 62:
        parts.append("d" * 60)
        remaining -= 61
    assert remaining >= 2
    parts.append("d" * (remaining - 1))
    home = root.joinpath(*parts)
    assert len(harness.to_windows(home / "bin" / "java.exe")) == length
    return rh.make_runtime(home)


@pytest.mark.parametrize("length, cached", [
    (231, True),
    (255, True),
    (257, False),
])
def test_cache_key_name_length_limit(harness, make_media, tmp_path, length, cached):
    home = home_with_java_path_of(harness, tmp_path, length)
    java = home / "bin" / "java.exe"
    media = make_media(config(search_sequence=absolute_entry(harness, home)))
    for run in (1, 2):
        result = harness.run(media, ["-q"])
        learned = "registry" if cached and run == 2 else "execution"
        assert_in_order(result, [check_line(harness, java), f"got version from {learned} 1.8.0_301",
                                 "checkJavaExe returning 1", f"Trying to load JVM-DLL from {win(harness, java)}"])
    assert len(rh.starts(home / "bin")) == (1 if cached else 2)
    assert (harness.reg_query(cache_key(harness, java), "Version") is not None) == cached


# ---------------------------------------------------------------------------- the banner

WARNING = b"Picked up _JAVA_OPTIONS: -Xmx512m\r\n"


@pytest.mark.parametrize("first_lines, version", [
    (rh.banner("1.6.0_45"), "1.6.0_45"),
    (rh.banner("1.6.0_45", line_end="\n"), "1.6.0_45"),
    (rh.banner("11.0.2", style="openjdk"), "11.0.2"),
    # The text ends at the closing quote; the release date after it is no part of it.
    (rh.banner("17.0.2", style="openjdk-dated"), "17.0.2"),
    (rh.banner("17.0.2", style="openjdk-dated", line_end="\n"), "17.0.2"),
    (WARNING + rh.banner("1.8.0_301"), None),
    (b'java version "1.8.0_301\r\n', None),
    (b'java version ""\r\n', None),
    (b'Java version "1.8.0_301"\r\n', None),
    (b"", None),
], ids=["classic", "classic-lf", "openjdk", "dated", "dated-lf", "warning first", "no closing quote",
        "empty quotes", "capital J", "silent"])
def test_version_comes_from_the_first_line(harness, make_media, tmp_path, first_lines, version):
    home = rh.make_runtime(tmp_path / "home")
    rh.script(home / "bin", exit_code=0, banner_bytes=first_lines)
    java = home / "bin" / "java.exe"
    media = make_media(config(search_sequence=absolute_entry(harness, home)))
    result = harness.run(media, ["-q"])
    assert len(rh.starts(home / "bin")) == 1
    if version is None:
        assert_in_order(result, [check_line(harness, java), "Exit Code 0", "couldn't get version",
                                 "checkJavaExe returning 0"])
        assert "Java version:" not in result.log
        assert_not_found(result)
        assert harness.reg_list(cache_key(harness, java)) is None, "an unrecognised banner is not cached"
    else:
        assert_in_order(result, ["Exit Code 0", f"Java version: {version}", f"got version from execution {version}",
                                 "checkJavaExe returning 1"])
        assert_loaded(harness, result, home / "bin" / "client")
        assert_cached(harness, java, version)


def test_version_child_gets_the_short_path_unquoted(harness, make_media, tmp_path):
    home = rh.make_runtime(tmp_path / "with blanks in" / "the home")
    media = make_media(config(search_sequence=absolute_entry(harness, home)))
    result = harness.run(media, ["-q"])
    assert_loaded(harness, result, home / "bin" / "client")
    (line,) = rh.starts(home / "bin")
    program, _, rest = line.partition(" ")
    assert rest == "-version", line
    assert " " not in program and not program.startswith('"'), line
    short = subprocess.run(["winepath", "-s", harness.to_windows(home / "bin" / "java.exe")], capture_output=True,
                           text=True, timeout=60, stdin=subprocess.DEVNULL, check=True).stdout.strip()
    assert " " not in short and program.lower() == short.lower(), (line, short)


# ---------------------------------------------------------------------------- bounds and pre-releases

@pytest.mark.parametrize("version, minimum, maximum, accepted", [
    ("1.6.0_45", "1.6", "2.0", True),
    ("1.6", "1.6", "2.0", True),
    ("1.8.0_301", "1.6", "2.0", True),
    ("2.0.1", "1.6", "2.0", True),
    ("10.0.1", "1.6", "2.0", True),
    ("1.5.0_22", "1.6", "2.0", False),
    ("9", "1.6", "2.0", False),
    ("1.10.0", "1.6", "2.0", False),
    ("1.6.0_7", "1.6.0_10", "", True),
    ("1.6", "1.6.0_10", "", False),
    ("1.9.0", "", "1.8", False),
    ("1.8.0_999", "", "1.8", True),
])
def test_version_bounds_are_prefixes(harness, make_media, tmp_path, version, minimum, maximum, accepted):
    home = rh.make_runtime(tmp_path / "home", version=version)
    java = home / "bin" / "java.exe"
    media = make_media(config(search_sequence=absolute_entry(harness, home), min_version=minimum, max_version=maximum))
    result = harness.run(media, ["-q"])
    assert_in_order(result, [check_line(harness, java, 1, minimum, maximum), f"got version from execution {version}",
                             f"checkJavaExe returning {int(accepted)}"])
    # A rejected version is cached all the same.
    assert_cached(harness, java, version)
    if accepted:
        assert_loaded(harness, result, home / "bin" / "client")
    else:
        assert_not_found(result)


@pytest.mark.parametrize("version, source, allow_prerelease, accepted", [
    ("1.7.0-ea", "A", 0, True),
    ("1.6.0-beta2", "A", 0, True),
    ("1.7.0-ea", "E", 0, False),
    ("1.6.0_10-rc", "E", 0, False),
    ("1.6.0-beta2", "E", 0, False),
    # "release" holds the letters "ea": the test is a plain substring search.
    ("1.8.0-release", "E", 0, False),
    ("1.7.0-ea", "E", 1, True),
    ("1.8.0_301", "E", 0, True),
])
def test_prereleases_by_source(harness, make_media, tmp_path, version, source, allow_prerelease, accepted):
    home = rh.make_runtime(tmp_path / "home", version=version)
    java = home / "bin" / "java.exe"
    entry = absolute_entry(harness, home) if source == "A" else "ERUNTIME_UNDER_TEST"
    media = make_media(config(search_sequence=entry, allow_prerelease=allow_prerelease))
    result = harness.run(media, ["-q"], env={"RUNTIME_UNDER_TEST": harness.to_windows(home)})
    if source == "A":
        checked = check_line(harness, java, 1)
    else:
        # The variable's value is handed on as it is; the check canonicalises it later.
        checked = f"checkJavaExe ({harness.to_windows(java)}, [out], , , 0)"
    expected = [checked, f"got version from execution {version}"]
    if not accepted:
        expected.append("beta vm not allowed")
    assert_in_order(result, expected + [f"checkJavaExe returning {int(accepted)}"])
    if accepted:
        assert "beta vm not allowed" not in result.log
        assert_loaded(harness, result, home / "bin" / "client")
    else:
        assert_not_found(result)


# ---------------------------------------------------------------------------- GUI launcher, bitness

@pytest.mark.parametrize("javaw", [True, False])
def test_gui_launcher_reports_and_needs_javaw(harness, make_media, tmp_path, javaw):
    home = rh.make_runtime(tmp_path / "home", javaw=javaw)
    java = home / "bin" / "java.exe"
    media = make_media(config(search_sequence=absolute_entry(harness, home), launcher_type=1))
    result = harness.run(media, ["-q"])
    # The version comes from java.exe, under java.exe's cache entry.
    (line,) = rh.starts(home / "bin")
    assert line.lower().endswith("\\java.exe -version"), line
    assert_cached(harness, java, "1.8.0_301")
    assert_in_order(result, ["got version from execution 1.8.0_301", f"checkJavaExe returning {int(javaw)}"])
    if javaw:
        assert_in_order(result, [f"Trying to load JVM-DLL from {win(harness, home / 'bin' / 'javaw.exe')}"])
        assert_loaded(harness, result, home / "bin" / "client")
    else:
        assert_not_found(result)


def test_64_bit_runtime_is_passed_over_for_a_32_bit_one(harness, make_media):
    media = make_media(config(search_sequence="B.\\jre64;B.\\jre32"))
    wide = rh.make_runtime(media.parent / "jre64", bits=64, jvm="x64")
    narrow = rh.make_runtime(media.parent / "jre32")
    result = harness.run(media, ["-q"])
    assert_in_order(result, [
        "Testing location .\\jre64 (type B)", check_line(harness, wide / "bin" / "java.exe"), "file exists",
        "not a 32-bit x86 executable (machine type 0x8664)", "checkJavaExe returning 0",
        "Testing location .\\jre32 (type B)", check_line(harness, narrow / "bin" / "java.exe"),
        "checkJavaExe returning 1"])
    assert_loaded(harness, result, narrow / "bin" / "client")
    assert rh.starts(wide / "bin") == [] and rh.loads(wide / "bin" / "client") == []
    assert harness.reg_list(cache_key(harness, wide / "bin" / "java.exe")) is None


# ---------------------------------------------------------------------------- Pack200

TABLE_ORDER = ["rt", "charsets", "plugin", "deploy", "localedata", "jsse"]


def packed(home, jar):
    return home / rh.PACKED_PATHS[jar]


def unpack_line(harness, home, jar):
    source = win(harness, packed(home, jar))
    return f'-r "{source}" "{source[:-len(".pack")]}"'


@pytest.mark.parametrize("jars", [TABLE_ORDER, ["localedata", "rt"]], ids=["all", "two"])
@pytest.mark.parametrize("tool_deletes", [False, True], ids=["launcher deletes", "tool deletes"])
def test_packed_home_is_restored_in_table_order(harness, make_media, jars, tool_deletes):
    media = make_media(config(search_sequence="B.\\jre"))
    home = rh.make_packed(media.parent / "jre", jars=jars)
    if tool_deletes:
        rh.unpack_script(home / "bin")
    result = harness.run(media, ["-q"])
    restored = [jar for jar in TABLE_ORDER if jar in jars]
    assert rh.unpack_calls(home / "bin") == [unpack_line(harness, home, jar) for jar in restored]
    for jar in TABLE_ORDER:
        target = packed(home, jar).with_suffix("")
        assert not packed(home, jar).exists(), jar
        if jar in jars:
            assert target.read_bytes() == rh.packed_content(jar), jar
        else:
            assert not target.exists(), jar
    tool = win(harness, home / "bin" / "unpack200.exe")
    expected = ["Testing location .\\jre (type B)", "Unpacking JRE"]
    for jar in TABLE_ORDER:
        if jar in jars:
            expected += [tool, unpack_line(harness, home, jar), "waiting for unpack200 to finish", "unpack done"]
        else:
            expected.append("pack path doesn't exists")
    expected += ["Unpacking JRE done", check_line(harness, home / "bin" / "java.exe"), "checkJavaExe returning 1"]
    assert_in_order(result, expected)
    assert lines_of(result).count("pack path doesn't exists") == 6 - len(jars)
    # A packed file that the tool removed itself is no error.
    assert "could not delete packed file" not in result.log
    assert "Preparing JRE ...\n" in result.out.replace("\r\n", "\n")
    assert_loaded(harness, result, home / "bin" / "client")


@pytest.mark.parametrize("case", ["jsse.jar present", "no rt.jar.pack"])
def test_home_that_is_not_packed_is_left_alone(harness, make_media, case):
    media = make_media(config(search_sequence="B.\\jre"))
    if case == "jsse.jar present":
        home = rh.make_packed(media.parent / "jre", jars=("rt", "charsets"))
        (home / "lib" / "jsse.jar").write_bytes(b"PK jsse")
        left = ["rt", "charsets"]
    else:
        home = rh.make_packed(media.parent / "jre", jars=("charsets", "deploy", "jsse"))
        left = ["charsets", "deploy", "jsse"]
    result = harness.run(media, ["-q"])
    assert rh.unpack_calls(home / "bin") == []
    assert "Unpacking JRE" not in result.log
    assert all(packed(home, jar).read_bytes() == rh.packed_content(jar) for jar in left)
    assert_loaded(harness, result, home / "bin" / "client")


def test_payload_pack_files_are_restored_with_the_runtime_found(harness, make_media):
    media = make_media(config(search_sequence="B.\\jre"),
                       files={"lib\\app.jar.pack": b"packed app", "data.PACK": b"upper", "notes.txt": b"n",
                              "extra.pack": b"packed extra"})
    home = rh.make_packed(media.parent / "jre", jars=())
    result = harness.run(media, ["-q"])
    temp_dir = re.search(r"^Temp dir: (.*)$", result.log, re.M).group(1)
    jvm_bin = win(harness, home / "bin")
    tool = f"{jvm_bin}\\..\\bin\\unpack200.exe"
    calls = [f'-r "{temp_dir}\\{name}" "{temp_dir}\\{name[:-5]}"' for name in ("lib\\app.jar.pack", "extra.pack")]
    assert rh.unpack_calls(home / "bin") == calls
    assert_in_order(result, ["Loading of JVM-DLL successful",
                             "unpacking lib\\app.jar.pack", tool, calls[0], "waiting for unpack200 to finish",
                             "unpack done",
                             "unpacking extra.pack", tool, calls[1], "unpack done",
                             "launching program"])
    assert "unpacking data.PACK" not in result.log
    assert "Unpacking JRE" not in result.log, "the runtime home itself was not packed"
    assert_loaded(harness, result, home / "bin" / "client")


@pytest.mark.parametrize("where", ["packed home", "payload file"])
def test_missing_unpack_tool_is_internal_error_20(harness, make_media, where):
    files = {"app.jar.pack": b"packed app"} if where == "payload file" else {"notes.txt": b"n"}
    media = make_media(config(search_sequence="B.\\jre"), files=files)
    home = rh.make_packed(media.parent / "jre", jars=("rt",) if where == "packed home" else ())
    (home / "bin" / "unpack200.exe").unlink()
    result = harness.run(media, ["-q"])
    assert result.exit_code == 1, result.summary()
    message, _, log_path = result.err.replace("\r\n", "\n").partition("\n\nLog: ")
    assert message == "Internal error 20.", result.summary()
    assert harness.to_linux(log_path.strip()).resolve() == result.log_path.resolve()
    lead = "Unpacking JRE" if where == "packed home" else "unpacking app.jar.pack"
    assert_in_order(result, [lead, "could not create unpack process"])
    assert re.search(r"^ERROR: Could not start .*\\bin\\unpack200\.exe \(error 2\)$", result.log, re.M), result.log
    if where == "packed home":
        # Fatal before the home's executable is even looked at.
        assert "checkJavaExe" not in result.log
    else:
        assert "Loading of JVM-DLL successful" in result.log


# ---------------------------------------------------------------------------- the child process

def version_output_files(result):
    """The temporary files named for version checks (every "tempFile is" after the search began)."""
    log = result.log
    searched = log[log.index("Searching for a JVM"):]
    return re.findall(r"^tempFile is (.*)$", searched, re.M)


def wait_for(find, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.2)
    raise AssertionError(f"{what} did not appear within {timeout} s")


def test_hanging_runtime_is_ended_after_60_seconds_and_the_search_goes_on(harness, make_media):
    media = make_media(config(search_sequence="B.\\hang;B.\\jre"))
    hang = rh.make_runtime(media.parent / "hang", hang=True)
    good = rh.make_runtime(media.parent / "jre")
    with harness.start(media, ["-q"]) as process:
        launcher = wait_for(process.windows_pids, "the launcher")
        java = wait_for(lambda: [p for p in harness.processes() if p["name"].lower() == "java.exe"
                                 and p["ppid"] in launcher], "the version child")[0]
        # Started without a console of its own and hidden: nothing of it shows.
        time.sleep(1.0)
        family = [java["pid"]] + [p["pid"] for p in harness.processes() if p["ppid"] == java["pid"]]
        shown = [w for pid in family for w in harness.find_windows(pid=pid) if w.visible]
        assert shown == [], shown
        result = process.wait(150)
    assert_in_order(result, [
        "Testing location .\\hang (type B)", check_line(harness, hang / "bin" / "java.exe"), "file exists",
        "Exit Code 259", "Terminating process", "couldn't get version", "checkJavaExe returning 0",
        "Testing location .\\jre (type B)", "got version from execution 1.8.0_301", "checkJavaExe returning 1"])
    assert len(rh.starts(hang / "bin")) == 1
    assert harness.reg_list(cache_key(harness, hang / "bin" / "java.exe")) is None, "a time-out caches nothing"
    assert_loaded(harness, result, good / "bin" / "client")
    assert not [p for p in harness.processes() if p["pid"] == java["pid"]], "the hanging child was ended"


def test_version_output_files_are_removed(harness, make_media, tmp_path):
    homes = [rh.make_runtime(tmp_path / f"home{i}", version=v) for i, v in enumerate(["1.5.0", "1.6.0", "1.8.0"])]
    sequence = ";".join(absolute_entry(harness, home) for home in homes)
    media = make_media(config(search_sequence=sequence, min_version="1.7"))
    result = harness.run(media, ["-q"])
    assert_loaded(harness, result, homes[2] / "bin" / "client")
    names = version_output_files(result)
    assert len(names) == 3 and lines_of(result).count("Exit Code 0") == 3, result.summary()
    left = [name for name in names if harness.to_linux(name).exists()]
    assert left == [], f"left in TMP: {left}"


def test_run_that_started_a_version_check_removes_its_temporary_directory(harness, make_media):
    media = make_media(config(search_sequence="B.\\jre"), files={"a.txt": b"a"})
    home = rh.make_runtime(media.parent / "jre")
    result = harness.run(media, ["-q"])
    assert_loaded(harness, result, home / "bin" / "client")
    assert len(rh.starts(home / "bin")) == 1
    assert result.run_dirs == [], "the exit removes the temporary directory"
