"""The runtime search's registry and environment sources, end to end: real media files under
Wine, real registry keys (HKLM and HKCU) and runtime homes laid out with the stand-ins of
runtime_homes. Every run is quiet (-q): a loaded runtime ends with the JVM-start text on
stderr and exit 1, no runtime with "No JRE found. Aborting." and exit 83."""

import os
import re
import struct
from pathlib import Path

import pytest

import launcher_harness as lh
import runtime_homes as rh

JVM_START_TEXT = "Java could not be started (registry sources)"
CHECK_LINE = re.compile(r"^checkJavaExe \((.*), \[out\], (.*), (.*), ([01])\)$", re.M)
LOAD_LINE = re.compile(r"^Trying to load JVM-DLL from (.*)$", re.M)

JAVASOFT = "HKLM\\SOFTWARE\\JavaSoft"
CLASSIC_JRE = JAVASOFT + "\\Java Runtime Environment"
CLASSIC_JDK = JAVASOFT + "\\Java Development Kit"
MODERN_JRE = JAVASOFT + "\\JRE"
MODERN_JDK = JAVASOFT + "\\JDK"
LOCATED = "SOFTWARE\\corvane\\rundle\\locatedjvms"
INSTALLATIONS = "SOFTWARE\\corvane\\velkit\\installations"
CACHE = "HKCU\\SOFTWARE\\corvane\\rundle\\jvms"
FILETIME_EPOCH = 116444736000000000  # 1601-01-01 to 1970-01-01 in 100 ns
RUN_TIMEOUT = 120  # generous: a loaded machine must not turn a slow run into a failure


# ---------------------------------------------------------------------------- registry set-up

class Registry:
    """Writes the keys a test needs and removes the whole trees it touched afterwards: the
    tests of this file share one Wine prefix."""

    def __init__(self):
        self.roots = set()

    def _set(self, root, key, name, value):
        self.roots.add(root)
        lh.reg_set(key, name, value)

    def java_home(self, key, subkey, home):
        self._set(JAVASOFT, f"{key}\\{subkey}", "JavaHome", lh.to_windows(home))

    def value(self, key, name, text):
        self._set(JAVASOFT, key, name, text)

    def current_version(self, key, text):
        self._set(JAVASOFT, key, "CurrentVersion", text)

    def locate(self, hive, java_exe):
        """A located-runtime entry: a subkey without values named after the path, "/" for "\\"."""
        root = f"{hive}\\{LOCATED}"
        entry = root + "\\" + lh.to_windows(java_exe).replace("\\", "/")
        # regtool creates keys only together with a value; the entry itself carries none.
        self._set(root, entry, "made", "1")
        lh.reg_delete(entry, "made")
        assert lh.reg_list(entry) == ([], {})

    def installations(self, hive, name, value):
        root = f"{hive}\\{INSTALLATIONS}"
        self._set(root, root, name, value)

    def cleanup(self):
        for root in sorted(self.roots):
            lh.reg_delete(root)


@pytest.fixture
def registry():
    keys = Registry()
    try:
        yield keys
    finally:
        keys.cleanup()


# ---------------------------------------------------------------------------- runs and oracles

config = lh.MediaConfig("x", texts={"caption": "S"}, search_sequence="Y", error_jvm_start=JVM_START_TEXT)


def search(make_media, sequence="Y", env=None, **settings):
    return lh.launch(make_media(config(search_sequence=sequence, **settings)), env=env, timeout=RUN_TIMEOUT)


def java(home, jre=False):
    return Path(home) / ("jre/bin" if jre else "bin") / "java.exe"


def key(path):
    """How the launcher reports a checked executable: its Windows path in lower case."""
    return lh.to_windows(path).lower()


def checked(result):
    """Executables handed to checkJavaExe, in order, lower-cased."""
    return [m.group(1).lower() for m in CHECK_LINE.finditer(result.log)]


def check_block(result, exe):
    """The log from the check of exe to its "checkJavaExe returning" line."""
    log = result.log
    start = log.lower().index(f"checkjavaexe ({key(exe)}, ")
    return log[start:log.index("checkJavaExe returning", start)]


def jvm_loads(exe):
    """Loads recorded by the jvm.dll stand-ins of the executable's bin folder."""
    return [line for folder in sorted(Path(exe).parent.iterdir()) if folder.is_dir() for line in rh.loads(folder)]


def assert_loaded(result, exe, loads=1):
    """A run that loaded exe's jvm.dll and started the JVM from it (the stand-in records every
    load: loads in all)."""
    assert result.exit_code == 0, result.summary()
    assert LOAD_LINE.findall(result.log) == [key(exe)], result.summary()
    log = result.log
    loaded = log.index("Loading of JVM-DLL successful\n")
    start = log.index("JVM created\n", loaded)
    log.index("launch done\n", start)
    assert len(jvm_loads(exe)) == loads


def assert_not_found(result):
    assert result.exit_code == 83, result.summary()
    assert "No JRE found. Aborting." in result.out
    assert "Search sequence finished" in result.log
    assert LOAD_LINE.findall(result.log) == []


def filetime(path):
    return struct.pack("<Q", os.stat(path).st_mtime_ns // 100 + FILETIME_EPOCH)


# ---------------------------------------------------------------------------- located runtimes

@pytest.mark.parametrize("user_version, winner", [
    ("1.6.0_20", "machine"),   # equal versions: the machine's entry
    ("1.6.0_19", "machine"),
    ("1.7.0", "user"),         # strictly newer: the user's
])
def test_located_runtimes_machine_wins_unless_user_is_newer(make_media, registry, tmp_path, user_version, winner):
    homes = {"user": rh.make_runtime(tmp_path / "user", version=user_version),
             "machine": rh.make_runtime(tmp_path / "machine", version="1.6.0_20")}
    registry.locate("HKCU", java(homes["user"]))
    registry.locate("HKLM", java(homes["machine"]))
    result = search(make_media)
    assert_loaded(result, java(homes[winner]))
    version = user_version if winner == "user" else "1.6.0_20"
    assert f"found located {key(java(homes[winner]))} {version}" in lh.log_lines(result)
    assert not any(line.startswith("found sun") for line in lh.log_lines(result))
    # Both hives are read; each key name c:/x/bin/java.exe reaches the check as c:\x\bin\java.exe.
    received = sorted(m.group(1) for m in CHECK_LINE.finditer(result.log))
    assert received == sorted(lh.to_windows(java(home)) for home in homes.values())
    assert {m.group(4) for m in CHECK_LINE.finditer(result.log)} == {"1"}


@pytest.mark.parametrize("hive", ["HKLM", "HKCU"])
def test_located_newest_within_a_hive(make_media, registry, tmp_path, hive):
    # The newest sorts in the middle: neither name order nor its reverse enumerates it first.
    versions = {"a1": "1.6.0_20", "a2": "1.7.0", "a3": "1.6.0_10"}
    homes = {name: rh.make_runtime(tmp_path / name, version=version) for name, version in versions.items()}
    for home in homes.values():
        registry.locate(hive, java(home))
    result = search(make_media)
    assert_loaded(result, java(homes["a2"]))
    assert f"found located {key(java(homes['a2']))} 1.7.0" in lh.log_lines(result)
    assert sorted(checked(result)) == sorted(key(java(home)) for home in homes.values())


@pytest.mark.parametrize("stale, reason", [
    ("missing", "file doesn't exist"),
    ("failing", "couldn't get version"),
])
def test_stale_located_entry_is_skipped(make_media, registry, tmp_path, stale, reason):
    if stale == "missing":
        stale_exe = java(tmp_path / "gone")
    else:
        stale_exe = java(rh.make_runtime(tmp_path / "fails", version="1.9.0", exit_code=1))
    good = rh.make_runtime(tmp_path / "good", version="1.6.0_20")
    registry.locate("HKLM", stale_exe)
    registry.locate("HKCU", java(good))
    result = search(make_media)
    assert_loaded(result, java(good))
    assert reason in check_block(result, stale_exe)
    assert sorted(checked(result)) == sorted([key(stale_exe), key(java(good))])
    assert f"found located {key(java(good))} 1.6.0_20" in lh.log_lines(result)


# ---------------------------------------------------------------------------- JavaSoft against located

@pytest.mark.parametrize("sun_version, winner", [
    ("1.6.0_45", "located"),   # a tie goes to the located runtime
    ("1.6.0_44", "located"),
    ("1.7.0_01", "sun"),       # strictly newer: the JavaSoft runtime
])
def test_javasoft_against_located(make_media, registry, tmp_path, sun_version, winner):
    homes = {"sun": rh.make_runtime(tmp_path / "sun", version=sun_version),
             "located": rh.make_runtime(tmp_path / "located", version="1.6.0_45")}
    registry.java_home(CLASSIC_JRE, sun_version, homes["sun"])
    registry.locate("HKLM", java(homes["located"]))
    result = search(make_media)
    lines = lh.log_lines(result)
    assert f"found sun {key(java(homes['sun']))} {sun_version}" in lines
    assert f"found located {key(java(homes['located']))} 1.6.0_45" in lines
    assert_loaded(result, java(homes[winner]))


# ---------------------------------------------------------------------------- CurrentVersion

@pytest.mark.parametrize("jdk_current, jre_current, bounds, winner", [
    ("1.6", "1.6", ("", ""), "jre"),    # a tie takes the runtime key
    ("1.7", "1.6", ("", ""), "jdk"),
    ("1.6", "1.7", ("", ""), "jre"),
    ("1.7", "1.9", ("1.6", "1.8"), "jdk"),   # a value out of range counts as empty
    ("1.9", "1.6", ("1.6", "1.8"), "jre"),
])
def test_current_version_chooses_the_key(make_media, registry, tmp_path, jdk_current, jre_current, bounds, winner):
    jre = rh.make_runtime(tmp_path / "jre", version="1.6.0_45")
    jdk = rh.make_jdk(tmp_path / "jdk", version="1.7.0_80")
    newest = rh.make_runtime(tmp_path / "newest", version="1.8.0_301")
    registry.current_version(CLASSIC_JRE, jre_current)
    registry.java_home(CLASSIC_JRE, jre_current, jre)
    registry.java_home(CLASSIC_JRE, "1.8.0_301", newest)  # what the subkey scan would try first
    registry.current_version(CLASSIC_JDK, jdk_current)
    registry.java_home(CLASSIC_JDK, jdk_current, jdk)
    expected = java(jre) if winner == "jre" else java(jdk, jre=True)
    result = search(make_media, min_version=bounds[0], max_version=bounds[1])
    assert_loaded(result, expected)
    assert checked(result) == [key(expected)]
    assert rh.starts(newest / "bin") == []


@pytest.mark.parametrize("length, winner", [
    (99, "jre"),    # fits the 100-byte buffer with its terminator
    (100, "jdk"),   # does not fit: counts as empty, so the JDK's 1.7 is above it
])
def test_overlong_current_version_counts_as_empty(make_media, registry, tmp_path, length, winner):
    text = "1.8" + "0" * (length - 3)
    jre = rh.make_runtime(tmp_path / "jre", version="1.8.0_301")
    jdk = rh.make_jdk(tmp_path / "jdk", version="1.7.0_80")
    registry.current_version(CLASSIC_JRE, text)
    registry.java_home(CLASSIC_JRE, text, jre)
    registry.current_version(CLASSIC_JDK, "1.7")
    registry.java_home(CLASSIC_JDK, "1.7", jdk)
    expected = java(jre) if winner == "jre" else java(jdk, jre=True)
    result = search(make_media)
    assert_loaded(result, expected)
    assert checked(result) == [key(expected)]


@pytest.mark.parametrize("jdk_current", [None, "1.6"])
def test_require_jdk_never_uses_the_runtime_key(make_media, registry, tmp_path, jdk_current):
    # The runtime key names JDKs that would pass the JDK test, newer than the JDK key's.
    runtime_key_homes = {"1.8": rh.make_jdk(tmp_path / "rk8", version="1.8.0_301"),
                         "1.9": rh.make_jdk(tmp_path / "rk9", version="1.9.0"),
                         "": rh.make_jdk(tmp_path / "rkown", version="1.8.0_301")}
    registry.current_version(CLASSIC_JRE, "1.8")
    for subkey, home in runtime_key_homes.items():
        if subkey:
            registry.java_home(CLASSIC_JRE, subkey, home)
    # The runtime key's own "JavaHome", which the key of two empty "CurrentVersion" texts names.
    registry.value(CLASSIC_JRE, "JavaHome", lh.to_windows(runtime_key_homes[""]))
    plain = rh.make_runtime(tmp_path / "plain", version="1.7.0_80")  # no lib\tools.jar: no JDK
    jdk = rh.make_jdk(tmp_path / "jdk", version="1.6.0_45")
    registry.java_home(CLASSIC_JDK, "1.7", plain)
    registry.java_home(CLASSIC_JDK, "1.6", jdk)
    if jdk_current:
        registry.current_version(CLASSIC_JDK, jdk_current)
    result = search(make_media, require_jdk=1)
    assert_loaded(result, java(jdk, jre=True))
    assert checked(result) == [key(java(jdk, jre=True))]
    assert rh.starts(jdk / "bin") == [] and len(rh.starts(jdk / "jre" / "bin")) == 1
    for home in runtime_key_homes.values():
        assert rh.starts(home / "bin") == [] and rh.starts(home / "jre" / "bin") == []
    assert rh.starts(plain / "bin") == []


# ---------------------------------------------------------------------------- version subkeys

# bounds, {subkey: version of its home, None for a home that is gone, NO_HOME for a subkey
# without "JavaHome"}, subkeys checked in order, the subkey whose runtime is loaded (None:
# nothing found)
NO_HOME = "no JavaHome"
SCAN_CASES = {
    "newest first by bytes": (("", ""), {"1.10": "1.10.0", "1.6": "1.6.0_20", "1.6.0_45": "1.6.0_45", "1.7.0": None,
                                         "1.8": NO_HOME},
                              ["1.7.0", "1.6.0_45"], "1.6.0_45"),
    "key above the maximum": (("1.6", "1.8"), {"1.9": "1.8.0_301", "1.7.0": "1.7.0_80", "1.6": "1.6.0_20"},
                              ["1.7.0"], "1.7.0"),
    "key below the minimum": (("1.6", "1.8"), {"1.5.0_22": "1.6.0_45", "1.6.0_10": None},
                              ["1.6.0_10"], None),
}


@pytest.mark.parametrize("case", list(SCAN_CASES))
def test_version_subkeys_newest_first_within_bounds(make_media, registry, tmp_path, case):
    (minimum, maximum), subkeys, order, chosen = SCAN_CASES[case]
    homes = {}
    for subkey, version in subkeys.items():
        home = tmp_path / f"k{subkey}"
        if version == NO_HOME:
            # A usable runtime that only another value of the subkey names.
            homes[subkey] = rh.make_runtime(home, version="1.8.0_301")
            registry.value(f"{CLASSIC_JRE}\\{subkey}", "RuntimeLib",
                           lh.to_windows(home / "bin" / "client" / "jvm.dll"))
            continue
        homes[subkey] = home if version is None else rh.make_runtime(home, version=version)
        registry.java_home(CLASSIC_JRE, subkey, homes[subkey])
    result = search(make_media, min_version=minimum, max_version=maximum)
    assert checked(result) == [key(java(homes[subkey])) for subkey in order]
    for subkey, home in homes.items():
        if subkey not in order:
            assert rh.starts(home / "bin") == []
    if chosen is None:
        assert_not_found(result)
    else:
        assert_loaded(result, java(homes[chosen]))
        assert f"found sun {key(java(homes[chosen]))} {subkeys[chosen]}" in lh.log_lines(result)


# ---------------------------------------------------------------------------- keys of Java 9 and later

@pytest.mark.parametrize("key_path, current, subkey, version", [
    (MODERN_JRE, "17", "17.0.2", "17.0.2"),       # CurrentVersion names no subkey: found by the scan
    (MODERN_JDK, "21.0.1", "21.0.1", "21.0.1"),   # CurrentVersion names the subkey
])
def test_modern_key_alone_is_found(make_media, registry, tmp_path, key_path, current, subkey, version):
    home = rh.make_modern(tmp_path / "modern", version=version)
    registry.current_version(key_path, current)
    registry.java_home(key_path, subkey, home)
    result = search(make_media)
    assert_loaded(result, java(home))
    # The dated banner's version ends at its closing quote, in the log and in the cache.
    assert f"found sun {key(java(home))} {version}" in lh.log_lines(result)
    cache_entry = CACHE + "\\" + key(java(home)).replace("\\", "/")
    assert lh.reg_get(cache_entry, "Version") == version


@pytest.mark.parametrize("classic_key, classic_usable", [
    (CLASSIC_JRE, True),
    (CLASSIC_JDK, True),
    (CLASSIC_JRE, False),   # a classic entry that is gone: the modern key's runtime
])
def test_classic_keys_before_modern_keys(make_media, registry, tmp_path, classic_key, classic_usable):
    classic = rh.make_runtime(tmp_path / "classic", version="1.8.0_301") if classic_usable else tmp_path / "gone"
    modern = rh.make_modern(tmp_path / "modern", version="17.0.2")
    registry.java_home(classic_key, "1.8.0_301", classic)
    registry.current_version(MODERN_JRE, "17")
    registry.java_home(MODERN_JRE, "17.0.2", modern)
    result = search(make_media)
    if classic_usable:
        # Although 17.0.2 compares above 1.8.0_301, the classic key's runtime is taken.
        assert_loaded(result, java(classic))
        assert checked(result) == [key(java(classic))]
        assert rh.starts(modern / "bin") == []
    else:
        assert_loaded(result, java(modern))
        assert checked(result) == [key(java(classic)), key(java(modern))]
        assert f"found sun {key(java(modern))} 17.0.2" in lh.log_lines(result)


# ---------------------------------------------------------------------------- earlier installations

# {hive: value with folder names}, the hive and folder whose jre is loaded, folders checked
INSTALLATION_CASES = {
    "user, second folder": ({"HKCU": "bad;good"}, ("HKCU", "good"), ["bad", "good"]),
    "user before machine": ({"HKCU": "bad;good", "HKLM": "other"}, ("HKCU", "good"), ["bad", "good"]),
    "machine, empty parts": ({"HKLM": ";bad;;other;"}, ("HKLM", "other"), ["bad", "other"]),
}


@pytest.mark.parametrize("case", list(INSTALLATION_CASES))
def test_earlier_installations(make_media, registry, tmp_path, case):
    values, (hive, folder), order = INSTALLATION_CASES[case]
    rh.make_runtime(tmp_path / "bad" / "jre", exit_code=1)   # a jre folder that is no usable runtime
    rh.make_runtime(tmp_path / "good" / "jre", version="1.6.0_45")
    rh.make_runtime(tmp_path / "other" / "jre", version="1.8.0_301")
    texts = {}
    for value_hive, value in values.items():
        texts[value_hive] = ";".join(lh.to_windows(tmp_path / name) if name else "" for name in value.split(";"))
        registry.installations(value_hive, "rtapp", texts[value_hive])
    result = search(make_media, installations_value="rtapp")
    exe = java(tmp_path / folder / "jre")
    assert_loaded(result, exe)
    found = [line for line in lh.log_lines(result) if line.startswith("found installations: ")]
    assert found == [f"found installations: {texts[hive]}"]
    label = "user" if hive == "HKCU" else "machine"
    assert f"found JRE from previous installation ({label}) {key(exe)}" in lh.log_lines(result)
    assert checked(result) == [key(java(tmp_path / name / "jre")) for name in order]


# ---------------------------------------------------------------------------- environment and search path

@pytest.mark.parametrize("kind", ["runtime", "jdk"])
def test_environment_variable_with_forward_slashes(make_media, tmp_path, kind):
    make = rh.make_runtime if kind == "runtime" else rh.make_jdk
    home = make(tmp_path / "envhome", version="1.6.0_45")
    exe = java(home, jre=kind == "jdk")
    result = search(make_media, "ERT_HOME_SLASHED",
                    env={"RT_HOME_SLASHED": lh.to_windows(home).replace("\\", "/")})
    assert_loaded(result, exe)
    assert "Testing location RT_HOME_SLASHED (type E)" in lh.log_lines(result)
    # The value's "/" are read as "\" before the home becomes an executable path.
    assert [(m.group(1), m.group(4)) for m in CHECK_LINE.finditer(result.log)] == [(lh.to_windows(exe), "0")]


# "JavaHome" written with "/" (C:/j/fs) is read as the home C:\\j\\fs, as environment values are,
# whichever way the key is reached. (key, its CurrentVersion, the subkey, a JDK, key 131)
SLASHED_CASES = {
    "CurrentVersion": (CLASSIC_JRE, "1.8", "1.8", False, 0),
    "version subkey": (CLASSIC_JRE, None, "1.8.0_301", False, 0),
    "JDK key, JDK required": (CLASSIC_JDK, "1.8", "1.8", True, 1),
    "modern key": (MODERN_JRE, "17", "17.0.2", False, 0),
}


@pytest.mark.parametrize("case", list(SLASHED_CASES))
def test_registry_java_home_with_forward_slashes(make_media, registry, tmp_path, case):
    key_path, current, subkey, jdk, require_jdk = SLASHED_CASES[case]
    home = (rh.make_jdk if jdk else rh.make_runtime)(tmp_path / "fs", version="1.8.0_301")
    exe = java(home, jre=jdk)
    if current:
        registry.current_version(key_path, current)
    registry.value(f"{key_path}\\{subkey}", "JavaHome", lh.to_windows(home).replace("\\", "/"))
    result = search(make_media, require_jdk=require_jdk)
    assert_loaded(result, exe)
    assert [(m.group(1), m.group(4)) for m in CHECK_LINE.finditer(result.log)] == [(lh.to_windows(exe), "0")]


@pytest.mark.parametrize("first", [None, ""], ids=["unset", "empty"])
def test_unset_variable_yields_nothing_and_the_search_goes_on(make_media, tmp_path, first):
    home = rh.make_runtime(tmp_path / "second", version="1.6.0_45")
    result = search(make_media, "ERT_FIRST_VAR;ERT_SECOND_VAR",
                    env={"RT_FIRST_VAR": first, "RT_SECOND_VAR": lh.to_windows(home)})
    assert_loaded(result, java(home))
    log = result.log
    first_entry = log.index("Testing location RT_FIRST_VAR (type E)\n")
    second_entry = log.index("Testing location RT_SECOND_VAR (type E)\n", first_entry)
    assert "checkJavaExe" not in log[first_entry:second_entry]
    assert checked(result) == [key(java(home))]


@pytest.mark.parametrize("on_path", [True, False])
def test_search_path_entry(make_media, tmp_path, on_path):
    home = rh.make_runtime(tmp_path / "onpath", version="1.6.0_45")
    empty = tmp_path / "nojava"
    empty.mkdir()
    folder = home / "bin" if on_path else empty
    result = search(make_media, "S", env={"WINEPATH": lh.to_windows(folder)})
    assert "Testing location  (type S)" in lh.log_lines(result)
    if on_path:
        assert_loaded(result, java(home))
        assert [(m.group(1).lower(), m.group(4)) for m in CHECK_LINE.finditer(result.log)] == [(key(java(home)), "0")]
    else:
        assert_not_found(result)
        assert checked(result) == []
        assert rh.starts(home / "bin") == []


# A java.exe beside the media file (a downloads folder) or in the current folder (the run
# directory, where included files land) is not what an S entry finds: only the folders that
# PATH names, in its order, the media file's own folder too where PATH names it.
# id: (where the other java.exe lies, PATH's folders in order, whose java.exe is loaded)
PLANTED_CASES = {
    "beside the media file": ("media", ["{home}"], "home"),
    "in the current folder": ("current", ["{home}"], "home"),
    "in the current folder, PATH names it relatively": ("current", [".", "{home}"], "home"),
    "PATH names the media file's folder first": ("media", ["{media}", "{home}"], "media"),
    "PATH names the media file's folder second": ("media", ["{home}", "{media}"], "home"),
}


@pytest.mark.parametrize("case", list(PLANTED_CASES))
def test_search_path_entry_searches_only_the_folders_of_path(make_media, tmp_path, case):
    where, folders, winner = PLANTED_CASES[case]
    home = rh.make_runtime(tmp_path / "onpath", version="1.6.0_45")
    files = None
    if where == "current":
        planted = rh.make_bin(tmp_path / "planted")
        files = {name: (planted / name).read_bytes() for name in ("java.exe", "javaw.exe", "standin.script")}
        files["client\\jvm.dll"] = (planted / "client" / "jvm.dll").read_bytes()
    media = make_media(config(search_sequence="S"), files=files)
    if where == "media":
        planted = rh.make_bin(media.parent)
    named = {"home": lh.to_windows(home / "bin"), "media": lh.to_windows(media.parent)}
    winepath = ";".join(folder.format(**named) for folder in folders)
    result = lh.run(media, ["-q"], env={"WINEPATH": winepath}, timeout=RUN_TIMEOUT)
    exe = java(home) if winner == "home" else media.parent / "java.exe"
    assert_loaded(result, exe)
    assert checked(result) == [key(exe)]
    lines = lh.log_lines(result)
    (looking,) = [line for line in lines if line.startswith("Looking for java.exe in the folders of PATH only")]
    assert f"the folder of the media file ({lh.to_windows(media.parent)}\\)" in looking, looking
    assert ("PATH element . is relative: not searched for java.exe" in lines) == ("." in folders)
    if where == "media" and winner == "home":
        assert rh.starts(planted) == []


# ---------------------------------------------------------------------------- pre-releases per source

@pytest.mark.parametrize("source, flag", [
    ("located", "1"),
    ("javasoft", "0"),
    ("environment", "0"),
    ("search path", "0"),
    ("installation", "0"),
])
def test_prerelease_runtime_only_from_located_list(make_media, registry, tmp_path, source, flag):
    home = rh.make_runtime(tmp_path / "inst" / "jre" if source == "installation" else tmp_path / "ea",
                           version="1.7.0-ea")
    sequence, env, settings = "Y", None, {}
    if source == "located":
        registry.locate("HKLM", java(home))
    elif source == "javasoft":
        registry.java_home(CLASSIC_JRE, "1.7", home)
    elif source == "environment":
        sequence, env = "ERT_EA_HOME", {"RT_EA_HOME": lh.to_windows(home)}
    elif source == "search path":
        sequence, env = "S", {"WINEPATH": lh.to_windows(home / "bin")}
    else:
        registry.installations("HKCU", "rtapp", lh.to_windows(tmp_path / "inst"))
        settings = {"installations_value": "rtapp"}
    result = search(make_media, sequence, env=env, **settings)
    assert [(m.group(1).lower(), m.group(4)) for m in CHECK_LINE.finditer(result.log)] == [(key(java(home)), flag)]
    if flag == "1":
        assert_loaded(result, java(home))
    else:
        assert "beta vm not allowed" in check_block(result, java(home))
        assert_not_found(result)


# ---------------------------------------------------------------------------- version cache

def test_version_cache_entry_of_a_registry_runtime(make_media, registry, tmp_path):
    home = rh.make_runtime(tmp_path / "cached", version="1.6.0_45")
    exe = java(home)
    registry.java_home(CLASSIC_JRE, "1.6.0_45", home)
    media = make_media(config())
    first = lh.run(media, ["-q"], timeout=RUN_TIMEOUT)
    assert_loaded(first, exe)
    assert "got version from execution 1.6.0_45" in check_block(first, exe)

    # One key per executable: its lower-case path with "/" for "\", a single name below jvms.
    name = key(exe).replace("\\", "/")
    assert name in lh.reg_list(CACHE)[0]
    entry = CACHE + "\\" + name
    subkeys, values = lh.reg_list(entry)
    assert subkeys == [] and set(values) == {"LastWriteTime", "Version"}
    assert values["LastWriteTime"].type == "REG_BINARY"
    assert bytes.fromhex(values["LastWriteTime"].value) == filetime(exe)
    code, lines, err = lh._regtool("query", entry, "Version")
    assert code == 0, err
    # The system counts a terminator that directly follows the data, so the size tells only
    # that nothing but the text (and at most that terminator) was stored.
    assert (lines[0]["type"], lines[0]["value"]) == ("REG_SZ", "1.6.0_45")
    assert lines[0]["size"] <= 2 * (len("1.6.0_45") + 1)

    second = lh.run(media, ["-q"], timeout=RUN_TIMEOUT)
    assert_loaded(second, exe, loads=2)
    assert "got version from registry 1.6.0_45" in check_block(second, exe)
    assert len(rh.starts(home / "bin")) == 1

    # A new last-write time makes the entry stale: the next check runs java.exe again.
    stat = os.stat(exe)
    os.utime(exe, ns=(stat.st_atime_ns, stat.st_mtime_ns + 20_000_000_000))
    third = lh.run(media, ["-q"], timeout=RUN_TIMEOUT)
    assert_loaded(third, exe, loads=3)
    assert "got version from execution 1.6.0_45" in check_block(third, exe)
    assert len(rh.starts(home / "bin")) == 2
    assert bytes.fromhex(lh.reg_list(entry)[1]["LastWriteTime"].value) == filetime(exe)
