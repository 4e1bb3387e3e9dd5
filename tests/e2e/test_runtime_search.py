"""The runtime search and the JVM library loading, for real: media files run under Wine find
runtime stand-ins (runtime_homes.py) in folders, location files, environment variables and
the prefix's registry, and load their jvm.dll. load_runtime.exe (tests/fixtures) calls the
same loading with errors reported, which shows the message chosen for each way a runtime
was found."""

import functools
import ntpath
import re
import shutil
from pathlib import Path

import pytest

import launcher_harness as h
import runtime_homes as rh

JVM_START = "JVM start failed {0}"
NO_JVM = "No JVM with {0} bits"
ENV_JVM = "Variable {0} names a broken JVM"
DAMAGED_JVM = "Broken JVM at {0}"
ERROR_KEYS = ["--key", f"1005={JVM_START}", "--key", f"1016={NO_JVM}", "--key", f"1017={ENV_JVM}",
              "--key", f"1019={DAMAGED_JVM}"]
VM_TYPES = ("hotspot", "client", "server", "classic", "jrockit")

JAVASOFT = "HKLM\\SOFTWARE\\JavaSoft"
LOCATED = "SOFTWARE\\corvane\\rundle\\locatedjvms"
INSTALLATIONS = "SOFTWARE\\corvane\\velkit\\installations"
INSTALLATIONS_VALUE = "search-test-app"


# ---------------------------------------------------------------------------- helpers

def win(path):
    """A path as the candidate check leaves it: the Windows form, lower case."""
    return h.to_windows(path).lower()


config = h.MediaConfig("x", texts={"caption": "S"}, error_jvm_start=JVM_START)
# The variables the search reads: every run sets them itself or removes them.
launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES)


def media_with(make_media, sequence, files=None, **settings):
    return make_media(config(search_sequence=sequence, **settings), files=files)


def environment(env):
    """The environment of a run of load_runtime.exe: as a launch's."""
    return {**dict.fromkeys(h.RUNTIME_VARIABLES), **(env or {})}


def err_text(result):
    return result.err.replace("\r\n", "\n")


# Written by the base temporary path, which every entry's variable expansion determines anew.
TEMP_PATH_LINE = re.compile(r"^(GetTempPath returned |make dir returned |tempPath is |tempFile is )")


def search_lines(result):
    return [line for line in h.log_lines(result) if not TEMP_PATH_LINE.match(line)]


def between(result, first, last):
    """The search's log lines strictly between the first occurrences of two lines."""
    lines = search_lines(result)
    start = lines.index(first)
    return lines[start + 1:lines.index(last, start + 1)]


def search_part(result):
    """The search's log lines from its start to the load attempt (or the end)."""
    lines = search_lines(result)
    start = lines.index("Searching for a JVM")
    end = next((i for i, line in enumerate(lines) if line.startswith("Trying to load JVM-DLL from ")
                or line == "No JVM found"), len(lines))
    return lines[start:end]


def trying_lines(result):
    return [line for line in h.log_lines(result) if re.match(r"^Trying .* \(exists [01]\)$", line)]


def path_settings(result):
    """Values of the loading's "Setting PATH" lines (not the native-library one)."""
    return [line[len("Setting PATH "):] for line in h.log_lines(result)
            if line.startswith("Setting PATH ") and not line.startswith("Setting PATH (native libs) ")]


def native_path(result):
    line = next(line for line in h.log_lines(result) if line.startswith("Setting PATH (native libs) "))
    return line[len("Setting PATH (native libs) "):]


def loaded(folder):
    """The normalised, lower-cased paths in a jvm.record ("loaded ..." and "helper ...")."""
    out = []
    for line in rh.loads(folder):
        word, _, path = line.partition(" ")
        out.append(f"{word} {ntpath.normpath(path).lower()}")
    return out


def assert_loaded(result, java_exe, vm="client"):
    """The run loaded the jvm.dll beside that java executable and started the JVM from it: the
    stand-in's main returns, so the run ends with 0 and its directory is removed."""
    assert result.exit_code == 0, result.summary()
    assert f"Trying to load JVM-DLL from {win(java_exe)}" in h.log_lines(result), result.log
    h.assert_in_order(h.log_lines(result), "Loading of JVM-DLL successful", "JVM created", "launch done")
    assert result.run_dirs == [], result.tmp_entries
    dll = Path(java_exe).parent / vm / "jvm.dll"
    assert f"loaded {win(dll)}" in loaded(dll.parent)


def assert_no_runtime(result, found=False):
    """The quiet run ended for want of a runtime; found: a runtime was found but did not load."""
    assert result.exit_code == 83, result.summary()
    assert result.out.replace("\r\n", "\n") == "No JRE found. Aborting.\n"
    assert ("No JVM found" in h.log_lines(result)) == (not found)
    assert any(line.startswith("Trying to load JVM-DLL") for line in h.log_lines(result)) == found


def location_file(folder, name, content):
    path = Path(folder) / ".velkit" / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content if isinstance(content, bytes) else content.encode("ascii"))
    return path


def java(home):
    return Path(home) / "bin" / "java.exe"


def javasoft(home, key="Java Runtime Environment", version="1.8"):
    h.reg_set(f"{JAVASOFT}\\{key}", "CurrentVersion", version)
    h.reg_set(f"{JAVASOFT}\\{key}\\{version}", "JavaHome", h.to_windows(home))


def located(java_exe, hive="HKCU"):
    # The key's name is the data; a value only makes regtool create the key.
    h.reg_set(f"{hive}\\{LOCATED}\\{h.to_windows(java_exe).replace(chr(92), '/')}", "x", "1")


def installations(hive, *directories):
    h.reg_set(f"{hive}\\{INSTALLATIONS}", INSTALLATIONS_VALUE, ";".join(h.to_windows(d) for d in directories))


@pytest.fixture
def registry():
    """The registry sources empty before and after the test (the prefix serves the whole file)."""
    keys = [JAVASOFT] + [f"{hive}\\{key}" for hive in ("HKCU", "HKLM") for key in (LOCATED, INSTALLATIONS)]
    for key in keys:
        h.reg_delete(key)
    yield
    for key in keys:
        h.reg_delete(key)


@pytest.fixture
def load_runtime(tmp_path):
    """A copy of load_runtime.exe alone in its folder (relative entries resolve against it)."""
    folder = tmp_path / "app"
    folder.mkdir()
    exe = folder / "load_runtime.exe"
    shutil.copyfile(Path(rh.standin_dir()).parent / "load_runtime.exe", exe)
    return exe


def run_load_runtime(exe, *args, env=None):
    return h.run(exe, [*ERROR_KEYS, *args], env=environment(env))


# ---------------------------------------------------------------------------- the sequence

def test_runtime_beside_the_executable_ends_the_search_before_the_registry(make_media, tmp_path, registry):
    media = media_with(make_media, "B.\\jre;Y;EJAVA_HOME;EJDK_HOME;")
    jre = rh.make_runtime(media.parent / "jre")
    registered = rh.make_runtime(tmp_path / "registered")
    javasoft(registered)
    java_home = rh.make_runtime(tmp_path / "java_home")
    result = launch(media, env={"JAVA_HOME": h.to_windows(java_home)})
    assert_loaded(result, java(jre))
    search = search_part(result)
    assert [line for line in search if line.startswith("Testing ")] == ["Testing location .\\jre (type B)"]
    assert not any(line.startswith("found sun") or line.startswith("found located") for line in search)
    assert rh.starts(registered / "bin") == [] and rh.starts(java_home / "bin") == []
    assert len(rh.starts(jre / "bin")) == 1


# velkit_dir (key 10003) is the installation folder, relative to the executable's folder.
@pytest.mark.parametrize("velkit_dir, place, decoy", [
    (None, ".", "sub"),
    ("sub\\inst", "sub/inst", "."),
    ("..\\installed", "../installed", "."),
])
def test_preferred_location_wins_over_every_entry(make_media, tmp_path, velkit_dir, place, decoy):
    settings = {} if velkit_dir is None else {"velkit_dir": velkit_dir}
    media = media_with(make_media, "B.\\jre;EJAVA_HOME", **settings)
    jre = rh.make_runtime(media.parent / "jre")
    java_home = rh.make_runtime(tmp_path / "java_home")
    preferred = rh.make_runtime(tmp_path / "preferred")
    other = rh.make_runtime(tmp_path / "decoy")
    location_file(media.parent / place, "pref_jre.cfg", h.to_windows(preferred) + "\r\n")
    location_file(media.parent / decoy, "pref_jre.cfg", h.to_windows(other) + "\r\n")
    result = launch(media, env={"JAVA_HOME": h.to_windows(java_home)})
    assert_loaded(result, java(preferred))
    search = search_part(result)
    assert search[1:3] == [f"Has preferred location {h.to_windows(preferred)}",
                           f"checkJavaExe ({win(preferred)}\\bin\\java.exe, [out], , , 1)"]
    assert "Using preferred location" in search
    assert not any(line.startswith("Testing location") for line in search)
    for unused in (jre, java_home, other):
        assert rh.starts(unused / "bin") == []


@pytest.mark.parametrize("kind", ["missing folder", "below the minimum", "64-bit java.exe"])
def test_unusable_preferred_location_is_logged_and_ignored(make_media, tmp_path, kind):
    media = media_with(make_media, "B.\\jre", min_version="1.8")
    jre = rh.make_runtime(media.parent / "jre")
    preferred = tmp_path / "preferred"
    if kind == "below the minimum":
        rh.make_runtime(preferred, version="1.7.0_80")
    elif kind == "64-bit java.exe":
        rh.make_runtime(preferred, bits=64, jvm="x64")
    location_file(media.parent, "pref_jre.cfg", h.to_windows(preferred) + "\r\n")
    result = launch(media)
    assert_loaded(result, java(jre))
    search = search_part(result)
    assert search[1] == f"Has preferred location {h.to_windows(preferred)}"
    assert "Using preferred location" not in search
    assert search.index("checkJavaExe returning 0") < search.index("Testing location .\\jre (type B)")


@pytest.mark.parametrize("name, has, using", [
    ("pref_jre.cfg", "Has preferred location", "Using preferred location"),
    ("inst_jre.cfg", "Has installer location", "Using installer location"),
])
@pytest.mark.parametrize("tail", [b"", b"\r\n", b"\n", b"\r\n\r\n\n", b"\r\r\n\n", b"\r\nZ:\\elsewhere\r\n"],
                         ids=["none", "crlf", "lf", "several", "cr-cr-lf", "second-line"])
def test_location_file_line_ends_are_stripped(make_media, tmp_path, name, has, using, tail):
    media = media_with(make_media, "B.\\absent")
    home = rh.make_runtime(tmp_path / "named")
    location_file(media.parent, name, h.to_windows(home).encode("ascii") + tail)
    result = launch(media)
    assert_loaded(result, java(home))
    h.assert_in_order(h.log_lines(result), f"{has} {h.to_windows(home)}", using)


@pytest.mark.parametrize("exe_dir_is_home", [True, False])
def test_empty_first_line_tests_the_executables_own_folder(make_media, tmp_path, exe_dir_is_home):
    media = media_with(make_media, "B.\\other")
    other = rh.make_runtime(media.parent / "other")
    second_line = rh.make_runtime(tmp_path / "second")
    if exe_dir_is_home:
        rh.make_runtime(media.parent)
    location_file(media.parent, "pref_jre.cfg", b"\r\n" + h.to_windows(second_line).encode("ascii") + b"\r\n")
    result = launch(media)
    search = search_part(result)
    assert search[1] == "Has preferred location "
    checked = re.sub(r"\\+", r"\\", search[2])
    assert checked == f"checkJavaExe ({win(media.parent)}\\bin\\java.exe, [out], , , 1)", search
    assert rh.starts(second_line / "bin") == []
    if exe_dir_is_home:
        assert "Using preferred location" in search
        assert_loaded(result, java(media.parent))
        assert rh.starts(other / "bin") == []
    else:
        assert search[3] == "file doesn't exist"
        assert "Using preferred location" not in search
        assert_loaded(result, java(other))


def test_entries_with_unknown_letters_are_logged_and_ignored(make_media, tmp_path):
    media = media_with(make_media, "X.\\jre;b.\\jre;s;y")
    jre = rh.make_runtime(media.parent / "jre")
    fallback = rh.make_runtime(tmp_path / "rundle")
    result = launch(media, env={"RUNDLE_JAVA_HOME": h.to_windows(fallback)})
    search = search_part(result)
    assert search[1:6] == ["Testing location .\\jre (type X)", "Testing location .\\jre (type b)",
                           "Testing location  (type s)", "Testing location  (type y)",
                           "Search sequence finished"], search
    # Not even the fallback for runtimes beside the executable takes them.
    assert rh.starts(jre / "bin") == []
    assert_loaded(result, java(fallback))


@pytest.mark.parametrize("value", [None, "empty folder"])
def test_environment_entry_without_runtime_yields_nothing(make_media, tmp_path, value):
    media = media_with(make_media, "EMY_JAVA_DIR;B.\\jre")
    jre = rh.make_runtime(media.parent / "jre")
    env = {"MY_JAVA_DIR": None}
    if value:
        (tmp_path / "empty").mkdir()
        env["MY_JAVA_DIR"] = h.to_windows(tmp_path / "empty")
    result = launch(media, env=env)
    assert_loaded(result, java(jre))
    gap = between(result, "Testing location MY_JAVA_DIR (type E)", "Testing location .\\jre (type B)")
    if value is None:
        assert gap == []
    else:
        assert gap[1:] == ["file doesn't exist", "checkJavaExe returning 0"], gap


def test_runtime_below_the_minimum_is_taken_by_the_relative_fallback(make_media, tmp_path, registry):
    media = media_with(make_media, "B.\\jre;Y;EJAVA_HOME;EJDK_HOME;", min_version="1.6")
    jre = rh.make_runtime(media.parent / "jre", version="1.5.0_22")
    result = launch(media)
    exe = f"{win(jre)}\\bin\\java.exe"
    h.assert_in_order(h.log_lines(result), "Testing location .\\jre (type B)", "got version from execution 1.5.0_22",
                    "checkJavaExe returning 0", "Testing location  (type Y)", "Testing location JAVA_HOME (type E)",
                    "Testing location JDK_HOME (type E)", "Testing relative location .\\jre", f"{exe} exists",
                    f"Trying to load JVM-DLL from {exe}")
    assert "Search sequence finished" not in h.log_lines(result)
    assert_loaded(result, java(jre))
    # The fallback does not run the runtime again.
    assert len(rh.starts(jre / "bin")) == 1


@pytest.mark.parametrize("letter, absolute, taken", [
    ("A", True, False),
    ("R", True, False),
    ("B", True, True),
    ("A", False, True),
    ("R", False, True),
])
def test_fallback_takes_absolute_values_only_from_b_entries(make_media, tmp_path, letter, absolute, taken):
    if absolute:
        home = rh.make_runtime(tmp_path / "abs" / "jre", version="1.5.0_22")
        value = h.to_windows(home)
        media = media_with(make_media, letter + value, min_version="1.6")
    else:
        value = "..\\rel\\jre"
        media = media_with(make_media, letter + value, min_version="1.6")
        home = rh.make_runtime(media.parent.parent / "rel" / "jre", version="1.5.0_22")
    result = launch(media)
    assert f"checkJavaExe ({win(home)}\\bin\\java.exe, [out], 1.6, , 1)" in h.log_lines(result)
    if taken:
        h.assert_in_order(h.log_lines(result), f"Testing relative location {value}", f"{win(home)}\\bin\\java.exe exists")
        assert_loaded(result, java(home))
    else:
        assert not any(line.startswith("Testing relative location") for line in h.log_lines(result))
        h.assert_in_order(h.log_lines(result), "Search sequence finished", "No JVM found")
        assert_no_runtime(result)


def test_nothing_anywhere_ends_with_search_sequence_finished(make_media, registry):
    media = media_with(make_media, "B.\\jre;Y;EJAVA_HOME;EJDK_HOME;")
    result = launch(media)
    search = search_part(result)
    assert search[-2:] == ["Testing relative location .\\jre", "Search sequence finished"], search
    assert_no_runtime(result)
    assert result.err == ""


@pytest.mark.parametrize("rundle, velkit, winner", [
    (False, True, "velkit"),
    (True, False, "rundle"),
    (True, True, "rundle"),
])
def test_java_home_variables_come_after_the_sequence(make_media, tmp_path, rundle, velkit, winner):
    media = media_with(make_media, "B.\\jre;EJAVA_HOME")
    homes = {"rundle": rh.make_runtime(tmp_path / "rundle"), "velkit": rh.make_runtime(tmp_path / "velkit")}
    env = {"RUNDLE_JAVA_HOME": h.to_windows(homes["rundle"]) if rundle else None,
           "VELKIT_JAVA_HOME": h.to_windows(homes["velkit"]) if velkit else None}
    result = launch(media, env=env)
    h.assert_in_order(h.log_lines(result), "Testing relative location .\\jre", "Search sequence finished",
                    f"checkJavaExe ({h.to_windows(homes[winner])}\\bin\\java.exe, [out], , , 0)")
    assert_loaded(result, java(homes[winner]))
    for name, home in homes.items():
        assert len(rh.starts(home / "bin")) == (1 if name == winner else 0)


@pytest.mark.parametrize("java_home, installer, winner", [
    ("usable", "usable", "java_home"),
    (None, "usable", "installer"),
    (None, "missing", "jre"),
])
def test_installer_location_comes_after_the_entries_and_before_the_fallback(make_media, tmp_path, java_home,
                                                                            installer, winner):
    media = media_with(make_media, "B.\\jre;EJAVA_HOME", min_version="1.8")
    homes = {"jre": rh.make_runtime(media.parent / "jre", version="1.7.0_80"),
             "java_home": rh.make_runtime(tmp_path / "java_home"),
             "installer": tmp_path / "installer"}
    if installer == "usable":
        rh.make_runtime(homes["installer"])
    location_file(media.parent, "inst_jre.cfg", h.to_windows(homes["installer"]) + "\n")
    result = launch(media, env={"JAVA_HOME": h.to_windows(homes["java_home"]) if java_home else None})
    assert_loaded(result, java(homes[winner]))
    has = f"Has installer location {h.to_windows(homes['installer'])}"
    search = search_part(result)
    if winner == "java_home":
        assert not any(line.startswith("Has installer location") for line in search)
        assert rh.starts(homes["installer"] / "bin") == []
    else:
        h.assert_in_order(h.log_lines(result), "Testing location JAVA_HOME (type E)", has)
        assert ("Using installer location" in search) == (winner == "installer")
        assert any(line.startswith("Testing relative location") for line in search) == (winner == "jre")


def test_64_bit_java_exe_is_passed_over(make_media, tmp_path):
    wide = rh.make_runtime(tmp_path / "x64", bits=64, jvm="x64")
    narrow = rh.make_runtime(tmp_path / "x86")
    media = media_with(make_media, f"B{h.to_windows(wide)};B{h.to_windows(narrow)}")
    result = launch(media)
    h.assert_in_order(h.log_lines(result), f"Testing location {h.to_windows(wide)} (type B)", "file exists",
                    "not a 32-bit x86 executable (machine type 0x8664)", "checkJavaExe returning 0",
                    f"Testing location {h.to_windows(narrow)} (type B)")
    assert rh.starts(wide / "bin") == []
    assert_loaded(result, java(narrow))


# The launcher's variables end in a backslash; the environment variable holds the folder bare.
@pytest.mark.parametrize("entry", ["B%RUNDLE_EXEDIR%jre", "B${VELKIT_EXEDIR}jre", "B${RT_PARENT}\\jre"])
def test_variables_in_entries_are_expanded(make_media, entry):
    media = media_with(make_media, entry)
    jre = rh.make_runtime(media.parent / "jre")
    result = launch(media, env={"RT_PARENT": h.to_windows(media.parent)})
    exe_dir = h.to_windows(media.parent) + "\\"
    assert f"Testing location {exe_dir}jre (type B)" in h.log_lines(result)
    assert_loaded(result, java(jre))


# Key 128 is read into 8192 bytes: what lies beyond its 8191st character is not searched.
@pytest.mark.parametrize("length, taken", [(8191, True), (8192, False)])
def test_sequence_is_read_up_to_8191_characters(make_media, length, taken):
    tail = ";B.\\jre"
    media = media_with(make_media, "X" + "y" * (length - 1 - len(tail)) + tail)
    jre = rh.make_runtime(media.parent / "jre")
    result = launch(media)
    if taken:
        assert "Testing location .\\jre (type B)" in h.log_lines(result)
        assert_loaded(result, java(jre))
    else:
        h.assert_in_order(h.log_lines(result), "Testing location .\\jr (type B)", "Testing relative location .\\jr",
                        "Search sequence finished")
        assert_no_runtime(result)


# ---------------------------------------------------------------------------- every source

def _preferred(exe_dir, home):
    location_file(exe_dir, "pref_jre.cfg", h.to_windows(home) + "\r\n")


def _installer(exe_dir, home):
    location_file(exe_dir, "inst_jre.cfg", h.to_windows(home) + "\r\n")


def _variable(name, tail=""):
    return lambda exe_dir, home: {name: h.to_windows(home / tail if tail else home)}


def _registered(register):
    def prepare(exe_dir, home):
        register(home)
        return {}
    return prepare


def _location(write):
    def prepare(exe_dir, home):
        write(exe_dir, home)
        return {}
    return prepare


# id: (key 128 with {home}, settings, what makes the home known besides the sequence)
SOURCES = {
    "preferred location": ("", {}, _location(_preferred)),
    "A entry": ("A{home}", {}, None),
    "B entry": ("B{home}", {}, None),
    "R entry": ("R{home}", {}, None),
    "S entry": ("S", {}, _variable("WINEPATH", "bin")),
    "E entry": ("EMY_RUNTIME", {}, _variable("MY_RUNTIME")),
    "Y JavaSoft": ("Y", {}, _registered(javasoft)),
    "Y JavaSoft JRE key": ("Y", {}, _registered(lambda home: javasoft(home, "JRE", "1.8"))),
    "Y located": ("Y", {}, _registered(lambda home: located(java(home)))),
    "installer location": ("", {}, _location(_installer)),
    "relative fallback": ("B.\\jre", {"min_version": "1.9"}, None),
    "earlier installation (user)": ("", {"installations_value": INSTALLATIONS_VALUE},
                                    _registered(lambda home: installations("HKCU", home.parent.parent / "none",
                                                                           home.parent))),
    "earlier installation (machine)": ("", {"installations_value": INSTALLATIONS_VALUE},
                                       _registered(lambda home: installations("HKLM", home.parent))),
    "RUNDLE_JAVA_HOME": ("", {}, _variable("RUNDLE_JAVA_HOME")),
    "VELKIT_JAVA_HOME": ("", {}, _variable("VELKIT_JAVA_HOME")),
}


@pytest.mark.parametrize("source", SOURCES)
def test_every_source_loads_its_runtime_and_a_warm_cache_starts_no_child(make_media, tmp_path, registry, source):
    sequence, settings, prepare = SOURCES[source]
    home = tmp_path / "installed" / "jre"
    media = media_with(make_media, sequence.format(home=h.to_windows(home)), **settings)
    if source == "relative fallback":
        home = media.parent / "jre"
    rh.make_runtime(home)
    env = prepare(media.parent, home) if prepare else {}
    results = [launch(media, env=env) for _ in range(2)]
    for result in results:
        assert_loaded(result, java(home))
    assert len(rh.starts(home / "bin")) == 1
    assert len(loaded(home / "bin" / "client")) == 2
    assert "got version from registry 1.8.0_301" in h.log_lines(results[1])


# ---------------------------------------------------------------------------- loading

@pytest.mark.parametrize("vm_types, vm_type_dir, tried, taken", [
    (("jrockit",), None, ["hotspot", "client", "server", "classic", "jrockit"], "jrockit"),
    (("hotspot", "client", "server"), None, ["hotspot"], "hotspot"),
    (("server", "classic"), None, ["hotspot", "client", "server"], "server"),
    (("client", "server"), "server", ["server"], "server"),
    (("client",), "mine", ["mine", "hotspot", "client"], "client"),
    (("mine", "hotspot"), "mine", ["mine"], "mine"),
])
def test_vm_type_folders_are_tried_in_order(make_media, vm_types, vm_type_dir, tried, taken):
    settings = {} if vm_type_dir is None else {"vm_type_dir": vm_type_dir}
    media = media_with(make_media, "B.\\jre", **settings)
    jre = rh.make_runtime(media.parent / "jre", vm_types=vm_types)
    result = launch(media)
    bin_dir = f"{win(jre)}\\bin"
    assert trying_lines(result) == [f"Trying {bin_dir}\\{vm}\\jvm.dll (exists {int(vm in vm_types)})"
                                    for vm in tried]
    assert_loaded(result, java(jre), vm=taken)
    for vm in vm_types:
        assert len(rh.loads(jre / "bin" / vm)) == (1 if vm == taken else 0)


def test_modern_runtime_loads_bin_server(make_media):
    media = media_with(make_media, "B.\\jdk17", min_version="11")
    home = rh.make_modern(media.parent / "jdk17")
    result = launch(media)
    assert trying_lines(result) == [f"Trying {win(home)}\\bin\\{vm}\\jvm.dll (exists {int(vm == 'server')})"
                                    for vm in ("hotspot", "client", "server")]
    assert_loaded(result, java(home), vm="server")


@pytest.mark.parametrize("jre_vm_types, loads", [(("client",), True), ((), False)])
def test_jdk_without_vm_folders_in_bin_loads_from_its_jre(make_media, tmp_path, jre_vm_types, loads):
    jdk = rh.make_jdk(tmp_path / "jdk", vm_types=jre_vm_types)
    media = media_with(make_media, "S")
    result = launch(media, env={"WINEPATH": h.to_windows(jdk / "bin")})
    first = f"{win(jdk)}\\bin"
    second = f"{first}\\..\\jre\\bin"
    assert f"Trying to load JVM-DLL from {first}\\java.exe" in h.log_lines(result)
    expected = [f"Trying {first}\\{vm}\\jvm.dll (exists 0)" for vm in VM_TYPES]
    expected += [f"Trying {second}\\{vm}\\jvm.dll (exists {int(vm in jre_vm_types)})"
                 for vm in (VM_TYPES[:2] if loads else VM_TYPES)]
    assert trying_lines(result) == expected
    old = native_path(result)
    settings = [f"{old};{first}", old, f"{old};{second}"] + ([] if loads else [old])
    assert path_settings(result) == settings
    if loads:
        assert result.exit_code == 0, result.summary()
        h.assert_in_order(h.log_lines(result), "Loading of JVM-DLL successful", "JVM created", "launch done")
        assert loaded(jdk / "jre" / "bin" / "client") == [f"loaded {win(jdk / 'jre' / 'bin' / 'client' / 'jvm.dll')}"]
    else:
        h.assert_in_order(h.log_lines(result), "Could not get DLL-Handle.", "Could not load functions")
        assert_no_runtime(result, found=True)


@pytest.mark.parametrize("launcher_type, program", [(0, "java.exe"), (1, "javaw.exe")])
def test_gui_launcher_loads_from_the_same_bin_folder(make_media, launcher_type, program):
    media = media_with(make_media, "B.\\jre", launcher_type=launcher_type)
    jre = rh.make_runtime(media.parent / "jre")
    result = launch(media)
    bin_dir = f"{win(jre)}\\bin"
    assert f"Trying to load JVM-DLL from {bin_dir}\\{program}" in h.log_lines(result)
    assert path_settings(result) == [f"{native_path(result)};{bin_dir}"]
    assert trying_lines(result) == [f"Trying {bin_dir}\\hotspot\\jvm.dll (exists 0)",
                                    f"Trying {bin_dir}\\client\\jvm.dll (exists 1)"]
    assert_loaded(result, jre / "bin" / program)


def test_jvm_without_the_export_is_loaded_but_refused(make_media):
    media = media_with(make_media, "B.\\jre")
    jre = rh.make_runtime(media.parent / "jre", jvm="noexport", vm_types=("client", "server"))
    result = launch(media)
    assert len(trying_lines(result)) == 2
    assert "Could not get DLL-Handle." not in h.log_lines(result)
    assert "Failed with error code" not in result.log
    assert h.log_lines(result)[h.log_lines(result).index(trying_lines(result)[-1]) + 1] == "Could not load functions"
    assert loaded(jre / "bin" / "client") == [f"loaded {win(jre / 'bin' / 'client' / 'jvm.dll')}"]
    assert rh.loads(jre / "bin" / "server") == []
    assert_no_runtime(result, found=True)


def test_64_bit_jvm_in_a_32_bit_home_fails_to_load(make_media):
    media = media_with(make_media, "B.\\jre")
    jre = rh.make_runtime(media.parent / "jre", jvm="x64", vm_types=("client",))
    result = launch(media)
    client = f"Trying {win(jre)}\\bin\\client\\jvm.dll (exists 1)"
    h.assert_in_order(h.log_lines(result), client, "Failed with error code 193",
                    f"Trying {win(jre)}\\bin\\server\\jvm.dll (exists 0)")
    assert len(trying_lines(result)) == 10
    h.assert_in_order(h.log_lines(result), "Could not get DLL-Handle.", "Could not load functions")
    assert rh.loads(jre / "bin" / "client") == []
    assert_no_runtime(result, found=True)


# The runtime's bin is on PATH, which comes after the system folders: a copy of the helper
# beside the media file or in the current folder (the run directory, where the included
# files land) must not be taken instead.
@pytest.mark.parametrize("planted", [
    "beside the media file",
    "in the current folder",
])
def test_helper_dll_comes_from_the_runtime(make_media, planted):
    helper = rh.standin("jvmhelper.dll")
    files = {"jvmhelper.dll": helper.read_bytes()} if planted == "in the current folder" else None
    media = media_with(make_media, "B.\\jre", files=files)
    if planted == "beside the media file":
        shutil.copyfile(helper, media.parent / "jvmhelper.dll")
    jre = rh.make_runtime(media.parent / "jre", jvm="with_helper")
    result = launch(media)
    assert f"Included files: {1 if files else 0}" in h.log_lines(result), result.log
    assert_loaded(result, java(jre))
    assert loaded(jre / "bin" / "client") == [f"loaded {win(jre / 'bin' / 'client' / 'jvm.dll')}",
                                              f"helper {win(jre / 'bin' / 'jvmhelper.dll')}"]


# PATH with the runtime's bin appended must fit 16383 characters; beyond, the attempt fails.
@pytest.mark.parametrize("length, loads", [(16383, True), (16384, False)])
def test_extended_path_beyond_16383_characters_fails_the_attempt(load_runtime, tmp_path, length, loads):
    # Two homes of equal path length: the first run measures the PATH around WINEPATH.
    probe_home, home = rh.make_runtime(tmp_path / "r1"), rh.make_runtime(tmp_path / "r2")
    location = h.to_windows(home)
    bin_dir = f"{win(home)}\\bin"
    probe = run_load_runtime(load_runtime, "--location", h.to_windows(probe_home), env={"WINEPATH": "C:\\q"})
    assert probe.exit_code == 0, probe.summary()
    base = len(path_settings(probe)[0]) - len(";" + bin_dir) - len("C:\\q")
    winepath = "C:\\" + "q" * (length - base - len(";" + bin_dir) - 3)
    result = run_load_runtime(load_runtime, "--location", location, env={"WINEPATH": winepath})
    if loads:
        assert (result.exit_code, result.out.strip()) == (0, "LoadDLL 1"), result.summary()
        assert [len(value) for value in path_settings(result)] == [length]
    else:
        assert (result.exit_code, result.out.strip()) == (1, "LoadDLL 0"), result.summary()
        assert path_settings(result) == [] and trying_lines(result) == []
        assert err_text(result).startswith(DAMAGED_JVM.format(location) + "\n\nLog: ")
        assert rh.loads(home / "bin" / "client") == []


@pytest.fixture
def drive_root_runtime():
    """A usable runtime at C:\\bin (the drive root's bin folder), removed afterwards."""
    drive_c = h.wine_prefix() / "drive_c"
    assert not (drive_c / "bin").exists()
    rh.make_runtime(drive_c)
    yield drive_c
    shutil.rmtree(drive_c / "bin")


# Longer than the ANSI path functions take (260 characters), far below the 8191 allowed.
LONG_FOLDER = "C:\\" + "\\".join(["d" * 99] * 3)


# A folder path the narrow path functions cannot make full must not turn into the
# empty path, which would name the drive root's \bin\java.exe and \bin\client\jvm.dll.
def test_long_handed_folder_is_not_replaced_by_the_drive_root(load_runtime, drive_root_runtime):
    result = h.run(load_runtime, [*ERROR_KEYS, "--location", LONG_FOLDER], env=environment({}),
                   cwd=drive_root_runtime)
    assert rh.loads(drive_root_runtime / "bin" / "client") == []
    assert (result.exit_code, result.out.strip()) == (1, "LoadDLL 0"), result.summary()
    assert err_text(result).startswith(DAMAGED_JVM.format(LONG_FOLDER) + "\n\nLog: ")


def test_long_entry_folder_is_not_replaced_by_the_drive_root(make_media, drive_root_runtime):
    media = media_with(make_media, "B" + LONG_FOLDER)
    # The run directory, the current folder during the search, then lies on C:.
    tmp = drive_root_runtime / "search-tmp"
    tmp.mkdir()
    try:
        result = launch(media, env={"TMP": tmp, "TEMP": tmp})
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    assert rh.starts(drive_root_runtime / "bin") == []
    assert rh.loads(drive_root_runtime / "bin" / "client") == []
    assert result.exit_code == 83, result.summary()


# ---------------------------------------------------------------------------- error messages

ERROR_CASES = {
    # id: (key 128, extra keys, where the broken runtime goes, env, expected message)
    "location entry": ("B.\\jre;Y;EJAVA_HOME;EJDK_HOME;", [], "jre", {}, DAMAGED_JVM.format(".\\jre")),
    "expanded location": ("B${BROKEN_RT}", [], "rt", {"BROKEN_RT": "{home}"}, DAMAGED_JVM.format("{home}")),
    "preferred location": ("", [], "rt", {}, DAMAGED_JVM.format("{home}")),
    "installer location": ("", [], "rt", {}, DAMAGED_JVM.format("{home}")),
    "relative fallback": ("B.\\jre", ["--key", "126=1.9"], "jre", {}, DAMAGED_JVM.format(".\\jre")),
    "search path": ("S", [], "rt", {"WINEPATH": "{home}\\bin"}, NO_JVM.format("32")),
    "environment entry": ("EBROKEN_RT", [], "rt", {"BROKEN_RT": "{home}"}, ENV_JVM.format("BROKEN_RT")),
    "RUNDLE_JAVA_HOME": ("", [], "rt", {"RUNDLE_JAVA_HOME": "{home}"}, ENV_JVM.format("RUNDLE_JAVA_HOME")),
    "VELKIT_JAVA_HOME": ("", [], "rt", {"VELKIT_JAVA_HOME": "{home}"}, ENV_JVM.format("VELKIT_JAVA_HOME")),
    "registry": ("Y", [], "rt", {}, JVM_START),
    "earlier installation": ("", ["--key", f"160={INSTALLATIONS_VALUE}"], "inst/jre", {}, JVM_START),
    "nothing found": ("B.\\jre;Y;EJAVA_HOME", [], None, {}, NO_JVM.format("32")),
}


@pytest.mark.parametrize("case", ERROR_CASES)
def test_failed_load_shows_the_message_of_the_source_kind(load_runtime, tmp_path, registry, case):
    sequence, keys, where, env, message = ERROR_CASES[case]
    app = load_runtime.parent
    home = None
    if where is not None:
        home = (app if where == "jre" else tmp_path) / where
        rh.make_runtime(home, jvm="noexport")
        if case == "preferred location":
            _preferred(app, home)
        elif case == "installer location":
            _installer(app, home)
        elif case == "registry":
            javasoft(home)
        elif case == "earlier installation":
            installations("HKCU", home.parent)
    fill = (lambda text: text.replace("{home}", h.to_windows(home))) if home else (lambda text: text)
    env = {name: fill(value) for name, value in env.items()}
    result = run_load_runtime(load_runtime, "--key", f"128={sequence}", *keys, env=env)
    assert (result.exit_code, result.out.strip()) == (1, "LoadDLL 0"), result.summary()
    err = err_text(result)
    assert err.startswith(fill(message) + "\n\nLog: "), err
    assert err.count("Log: ") == 1
    if home is None:
        assert "No JVM found" in h.log_lines(result)
        assert not any(line.startswith("Trying to load JVM-DLL") for line in h.log_lines(result))
    else:
        assert "Could not load functions" in h.log_lines(result)
        assert len(rh.loads(home / "bin" / "client")) == 1


@pytest.mark.parametrize("keys, bits, runs", [
    (["--key", "126=1.9"], 32, 1),
    (["--key", "127=1.7"], 32, 1),
    ([], 64, 0),
])
def test_handed_java_exe_outside_the_bounds_is_refused_without_a_load(load_runtime, tmp_path, keys, bits, runs):
    home = rh.make_runtime(tmp_path / "handed", bits=bits, jvm="x64" if bits == 64 else "standin")
    for attempt in (1, 2):
        result = run_load_runtime(load_runtime, *keys, "--location", h.to_windows(java(home)), "--java-exe")
        assert (result.exit_code, result.out.strip()) == (1, "LoadDLL 0"), result.summary()
        assert "Provided JVM unusable" in h.log_lines(result)
        err = err_text(result)
        assert err.startswith(NO_JVM.format("32") + "\n\nLog: ") and err.count("Log: ") == 1, err
        assert not any(line.startswith("Trying") for line in h.log_lines(result))
        # A handed executable is run every time: the version cache is not read for it.
        assert len(rh.starts(home / "bin")) == runs * attempt
    assert rh.loads(home / "bin" / "client") == []


def test_handed_java_exe_within_the_bounds_loads(load_runtime, tmp_path):
    home = rh.make_runtime(tmp_path / "handed")
    result = run_load_runtime(load_runtime, "--key", "126=1.8", "--location", h.to_windows(java(home)), "--java-exe")
    assert (result.exit_code, result.out.strip(), result.err) == (0, "LoadDLL 1", ""), result.summary()
    assert f"Trying to load JVM-DLL from {win(java(home))}" in h.log_lines(result)
    assert loaded(home / "bin" / "client") == [f"loaded {win(home / 'bin' / 'client' / 'jvm.dll')}"]


def test_handed_directory_is_taken_without_a_version_test(load_runtime, tmp_path):
    home = rh.make_runtime(tmp_path / "handed", version="1.5.0_22")
    result = run_load_runtime(load_runtime, "--key", "126=1.9", "--location", h.to_windows(home))
    assert (result.exit_code, result.out.strip(), result.err) == (0, "LoadDLL 1", ""), result.summary()
    assert rh.starts(home / "bin") == []
    assert len(rh.loads(home / "bin" / "client")) == 1


def test_handed_directory_without_runtime_fails_naming_it(load_runtime, tmp_path):
    empty = tmp_path / "Handed Folder"
    empty.mkdir()
    location = h.to_windows(empty)
    result = run_load_runtime(load_runtime, "--location", location)
    assert (result.exit_code, result.out.strip()) == (1, "LoadDLL 0"), result.summary()
    assert "Provided JVM unusable" not in h.log_lines(result)
    h.assert_in_order(h.log_lines(result), f"Got JRE location {location} (java exe: 0)",
                    f"Trying to load JVM-DLL from {win(empty)}\\bin\\java.exe", "Could not get DLL-Handle.")
    assert len(trying_lines(result)) == 10 and all(line.endswith("(exists 0)") for line in trying_lines(result))
    err = err_text(result)
    assert err.startswith(DAMAGED_JVM.format(location) + "\n\nLog: ") and err.count("Log: ") == 1, err
