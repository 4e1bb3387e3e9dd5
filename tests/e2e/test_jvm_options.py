"""The options the JVM receives, for real: media files run under Wine find a runtime stand-in
beside them (runtime_homes.py), whose jvm.dll records the creation arguments. Every test
compares the whole recorded option list, in order, with the list it expects and with the
log's "vmoption count" / "vmoption N:" lines. Covered: the launcher properties and their
conditions, the options text of the configuration (quotes, class path directives,
includes), the -J arguments, the locale options, and the VM options file beside the
executable with its line rules, directives, includes and include cycles."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

import launcher_harness as h
import runtime_homes as rh

LOCALE_DEFAULT = "-Dsun.locale.formatasdefault=true"
CLASS_PATH = "-Djava.class.path="
NULL_FILE = "00000000"
# Read by the search or by the properties; every run sets them itself or removes them.
CLEARED = h.RUNTIME_VARIABLES + ("MANPATH",)


# ---------------------------------------------------------------------------- helpers

def win(path):
    return h.to_windows(path)


config = h.MediaConfig("com.example.Main", texts={"caption": "Options"}, search_sequence="B.\\jre")


def media_with(make_media, files=None, java_data=None, name="setup.exe", **settings):
    """A media file that finds the stand-in runtime in the folder jre beside it."""
    media = make_media(config(**settings), files=files, java_data=java_data, name=name)
    rh.make_runtime(media.parent / "jre")
    return media


def jvm_dir(media):
    return media.parent / "jre" / "bin" / "client"


def write_lines(path, lines, line_end="\r\n"):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes("".join(line + line_end for line in lines).encode("ascii"))
    return path


def logged_options(result):
    """The options of the log's "vmoption count N" line and the N numbered lines after it."""
    lines = result.log.split("\n")
    counts = [i for i, line in enumerate(lines) if line.startswith("vmoption count ")]
    assert len(counts) == 1, result.log
    at = counts[0]
    count = int(lines[at][len("vmoption count "):])
    options = []
    for index in range(count):
        prefix = f"vmoption {index}: "
        line = lines[at + 1 + index]
        assert line.startswith(prefix), (index, line)
        options.append(line[len(prefix):])
    return options


class Run:
    """One launch: the result, the options the JVM received and the facts of the run that
    the properties name."""

    def __init__(self, media, result):
        self.media = media
        self.result = result
        self.options = rh.jvm_options(jvm_dir(media))
        self.events = rh.jvm_events(jvm_dir(media))

    @property
    def log_lines(self):
        return self.result.log.split("\n")

    def logged(self, prefix):
        """The rest of every log line that starts with prefix."""
        return [line[len(prefix):] for line in self.log_lines if line.startswith(prefix)]

    @property
    def run_dir(self):
        """This run's directory below TMP, as the log names it; checked against TMP's form."""
        (run_dir,) = self.logged("Temp dir: ")
        assert re.fullmatch(re.escape(self.result.tmp_dir_win + "\\") + r"rnd\w+\.tmp_dir\d+", run_dir), run_dir
        return run_dir

    @property
    def exe_dir(self):
        return win(self.media.parent) + "\\"

    @property
    def tmp(self):
        """The base temporary directory with its trailing backslash."""
        return self.result.tmp_dir_win + "\\"

    @property
    def jvm_home(self):
        return win(self.media.parent / "jre" / "bin").lower() + "\\.."

    def jar_path(self, name="a.jar"):
        return f"{CLASS_PATH}{self.run_dir}\\{name};"

    def properties(self):
        """The recorded options up to the first one that no launcher property starts."""
        count = next(i for i, option in enumerate(self.options) if not option.startswith(("-Drundle.",
                     "-Dsun.java.command=", "-Djava.library.path=")))
        return self.options[:count]

    def configured(self):
        """The options between the launcher properties and the class path option."""
        return self.options[len(self.properties()):-1]


def checked_launch(media, args=("-q",), env=None, cwd=None, exit_code=0):
    """Runs the media file with exactly these arguments and checks what every launch shows:
    the exit code, the creation record (version, count, ignoreUnrecognized) and the log's list
    equal to the record's."""
    result = h.launch(media, *args, quiet=False, clear=CLEARED, env=env, cwd=cwd)
    run = Run(media, result)
    assert result.exit_code == exit_code, result.summary()
    create = [event for event in run.events if event.startswith("create ")]
    assert create == [f"create version=0x00010002 options={len(run.options)} ignore=1"], run.events
    assert logged_options(result) == run.options, result.log
    assert run.options[-1].startswith(CLASS_PATH), run.options
    return run


def options_with(make_media, vmoptions=None, files=None, settings=None, args=("-q",), env=None, extra=None):
    """A media file with a.jar, its VM options file (lines) and more files beside it
    ({relative path: lines}), run once."""
    media = media_with(make_media, files={"a.jar": b"PK a"} if files is None else files, **(settings or {}))
    if vmoptions is not None:
        write_lines(media.parent / "setup.vmoptions", vmoptions)
    for relative, lines in (extra or {}).items():
        write_lines(media.parent / relative, lines)
    return checked_launch(media, args, env)


# ---------------------------------------------------------------------------- launcher properties

@pytest.mark.parametrize("case", ["plain", "velkit with communication file and MANPATH", "global without files",
                                  "language restart"])
def test_launcher_properties_come_first_in_their_order(make_media, tmp_path, case):
    settings, env, args, cwd = {}, {}, ["-q"], None
    files, java_data, name = {"a.jar": b"PK a"}, b"data for the Java side", "my setup.exe"
    if case == "plain":
        settings = {"native_lib_dirs": "natives"}
    elif case == "velkit with communication file and MANPATH":
        settings = {"family": "i4", "pass_communication_file": 1}
        env = {"MANPATH": "/usr/share/man"}
    elif case == "global without files":
        settings, files, java_data, name = {"global_instance": 1}, None, None, "setup.exe"
    media = media_with(make_media, files=files, java_data=java_data, name=name, **settings)
    if case == "language restart":
        # The restarted process runs in the folder the first run extracted into.
        cwd = tmp_path / "first run"
        cwd.mkdir()
        (cwd / "b.jar").write_bytes(b"PK b")
        args = ["__vlkt_lang_restart"]
    run = checked_launch(media, args, env, cwd)

    exe = win(media)
    semaphore = ("Global\\" if settings.get("global_instance") else "Local\\") + \
        exe.lower().replace("\\", "_").replace(" ", "_")
    # The search path as the loading left it: the native folders first, the runtime's bin last.
    (path,) = run.logged("Setting PATH ")[-1:]
    assert path.endswith(";" + win(media.parent / "jre" / "bin").lower()), path
    assert path.startswith(f"{run.exe_dir}natives;") == (case == "plain"), path
    if case == "language restart":
        run_dir, position, class_path = win(cwd), -1, f"{CLASS_PATH}{win(cwd)}\\b.jar;"
    else:
        run_dir = run.run_dir
        position = h.inspect_media(media)["unextracted_offset"] if files else 0
        class_path = run.jar_path() if files else CLASS_PATH
        if java_data:
            assert position == media.stat().st_size - len(java_data)

    expected = []
    if case != "language restart":
        expected.append(f"-Drundle.semaphoreName={semaphore}")
    if case.startswith("velkit"):
        expected.append("-Drundle.isVelkit=true")
    expected += [f"-Drundle.moduleName={exe}", f"-Dsun.java.command={exe}"]
    comm = None
    if settings.get("pass_communication_file"):
        comm = run.options[len(expected)]
        assert re.fullmatch(re.escape(f"-Drundle.processCommFile={run.tmp}rndl_p") + r"\d+\.tmp", comm), comm
        expected.append(comm)
    expected += [f"-Drundle.tempDir={run_dir}", f"-Drundle.unextractedPosition={position}",
                 f"-Djava.library.path={path}"]
    if "MANPATH" not in env:
        expected.append("-Drundle.consoleCodepage=cp0")
    expected += [LOCALE_DEFAULT, class_path]
    assert run.options == expected
    if case != "language restart":
        assert f"semaphore name {semaphore}, code 0, " in run.result.log


# ---------------------------------------------------------------------------- the options text (key 123)

BOOT = "${launcher:sys.tempDir}boot.jar"


@pytest.mark.parametrize("vm_options, expected, prepend", [
    # A quoted directive is one token: keyword, blank and value.
    (f'-Xms64m "-classpath/p {BOOT}" -Dx=1', ["-Xms64m", "-Dx=1"], "{tmp}boot.jar"),
    # Unquoted it falls apart into two ordinary options.
    (f"-Xms64m -classpath/p {BOOT} -Dx=1", ["-Xms64m", "-classpath/p", "{tmp}boot.jar", "-Dx=1"], None),
    ("'-Dy=a b' -Dz=\"c d\"  -Dw=e\tf", ["-Dy=a b", "-Dz=c d", "-Dw=e\tf"], None),
    # The include's two tokens join; its lines take its place.
    ("-Da=1 -include-options extra.vmoptions -Db=2", ["-Da=1", "-Dextra=1", "-Dextra=2", "-Db=2"], None),
    ('-Da=1 "-include-options extra.vmoptions"', ["-Da=1", "-Dextra=1", "-Dextra=2"], None),
    # Without a name after it the keyword is an ordinary option.
    ("-Da=1 -include-options", ["-Da=1", "-include-options"], None),
], ids=["quoted-prepend", "unquoted-prepend", "quotes", "include", "quoted-include", "trailing-include"])
def test_options_text_of_the_configuration(make_media, vm_options, expected, prepend):
    run = options_with(make_media, settings={"vm_options": vm_options},
                       extra={"extra.vmoptions": ["-Dextra=1", "-Dextra=2"]})
    assert run.configured() == [option.format(tmp=run.tmp) for option in expected] + [LOCALE_DEFAULT]
    class_path = run.jar_path()
    if prepend:
        class_path = CLASS_PATH + prepend.format(tmp=run.tmp) + ";" + class_path[len(CLASS_PATH):]
    assert run.options[-1] == class_path
    included = run.logged("adding vmoptions from ")
    if "include-options extra" in vm_options:
        assert included == [f"<{run.exe_dir}extra.vmoptions> (extra.vmoptions) ({included[0][-9:-1]})"]
        assert included[0][-9:-1] != NULL_FILE
    else:
        assert included == []


# ---------------------------------------------------------------------------- -J and locale arguments

@pytest.mark.parametrize("j_options, args, locale, expected", [
    (1, ["-J-Xmx1g", "-q", "-J-Dp=q r"], None, ["-Xmx1g", "-Dp=q r", LOCALE_DEFAULT]),
    (0, ["-J-Xmx1g", "-q", "-J-Dp=q r"], None, [LOCALE_DEFAULT]),
    # The argument's language and country follow it; then the VM options file's lines.
    (0, ["-Dsun.locale.formatasdefault=false"], "de_CH",
     ["-Dsun.locale.formatasdefault=false", "-Duser.language=de", "-Duser.country=CH"]),
    (0, ["-Dsun.locale.formatasdefault=false"], "en_IN",
     ["-Dsun.locale.formatasdefault=false", "-Duser.language=en"]),
    (0, ["-Dsun.locale.formatasdefault=yes"], "de_CH",
     ["-Dsun.locale.formatasdefault=yes", "-Duser.language=de", "-Duser.country=CH"]),
    (0, ["-Dsun.locale.formatasdefault=true"], "de_CH", [LOCALE_DEFAULT]),
    (0, ["-Dsun.locale.formatasdefault=true", "-Dsun.locale.formatasdefault=false"], "de_CH",
     ["-Dsun.locale.formatasdefault=false", "-Duser.language=de", "-Duser.country=CH"]),
    (0, ["-Dsun.locale.formatasdefault=false", "-Dsun.locale.formatasdefault=true"], "de_CH", [LOCALE_DEFAULT]),
    # Key 123 first, then the -J arguments, then the locale options, whatever the argument order.
    (1, ["-Dsun.locale.formatasdefault=false", "-J-Dj=1"], "de_CH",
     ["-Dk=123", "-Dj=1", "-Dsun.locale.formatasdefault=false", "-Duser.language=de", "-Duser.country=CH"]),
], ids=["j-options", "j-options-off", "false-de_CH", "false-en", "other-value", "true", "last-false", "last-true",
        "order"])
def test_j_and_locale_arguments(make_media, j_options, args, locale, expected):
    settings = {"j_options": j_options}
    if "-Dk=123" in expected:
        settings["vm_options"] = "-Dk=123"
    env = {"LC_ALL": f"{locale}.UTF-8"} if locale else {}
    run = options_with(make_media, ["-Dfile=1"], settings=settings, args=["-q", *args], env=env)
    assert run.configured() == expected + ["-Dfile=1"]
    if locale:
        assert f"language/country is {locale if locale != 'en_IN' else 'en'}" in run.log_lines


def test_j_argument_with_a_directive_sets_it(make_media):
    run = options_with(make_media, settings={"j_options": 1}, args=["-q", "-J-classpath/a tail.jar"])
    assert run.configured() == [LOCALE_DEFAULT]
    assert run.options[-1] == run.jar_path() + "tail.jar"


# ---------------------------------------------------------------------------- the VM options file

def pointer_of(line, prefix):
    """The file pointer that ends a log line of the form prefix + "%p"."""
    match = re.fullmatch(re.escape(prefix) + r"([0-9A-F]{8})", line)
    assert match, (line, prefix)
    return match.group(1)


@pytest.mark.parametrize("present, used", [
    (("setup.vmoptions", "setup.exe.vmoptions"), "setup.vmoptions"),
    (("setup.vmoptions",), "setup.vmoptions"),
    (("setup.exe.vmoptions",), "setup.exe.vmoptions"),
    ((), None),
], ids=["both", "first", "second", "none"])
def test_which_options_file_is_read(make_media, present, used):
    media = media_with(make_media, files={"a.jar": b"PK a"})
    for name in present:
        write_lines(media.parent / name, [f"-Dfrom={name}"])
    run = checked_launch(media)
    assert run.configured() == [LOCALE_DEFAULT] + ([f"-Dfrom={used}"] if used else [])
    exe = win(media)
    (first,) = run.logged("vmoptions: exe file: ")
    opened = pointer_of(first, f"{exe}, long: {exe}, opts1: {exe[:-4]}.vmoptions, file: ")
    second = run.logged("vmoptions: opts2: ")
    if used == "setup.vmoptions":
        assert opened != NULL_FILE and second == []
    else:
        assert opened == NULL_FILE
        (second,) = second
        opened = pointer_of(second, f"{exe}.vmoptions, file: ")
        assert (opened != NULL_FILE) == (used is not None)
    assert run.logged("default vmoptions file: ") == [opened]


LONG = "-Dlong=" + "".join(f"{i:05d}," for i in range(2800))  # 16807 characters


@pytest.mark.parametrize("line_end", ["\r\n", "\n"], ids=["crlf", "lf"])
def test_options_file_line_rules(make_media, line_end):
    lines = ["  -Xmx512m  ", "# a comment", "   # an indented comment", "", "   ", "-Dfoo=a b", "\t-Dtab=1\t",
             LONG,
             "-Dvars=${launcher:sys.tempDir}|${launcher:sys.launcherDirectory}|%RUNDLE_TEMPDIR%|"
             "${launcher:sys.jvmHome}|${launcher:sys.pathlistSeparator}|${OPTIONS_TEST}|${options_test}",
             "-classpath/a", "-classpath/a   ", "-include-options", "-classpath", "-CLASSPATH x.jar",
             # A line ends at a zero byte, as a C string does.
             "\0-Dhidden=1", "   \0", "-Dnul=1\0-Dhidden=2"]
    media = media_with(make_media, files={"a.jar": b"PK a"})
    write_lines(media.parent / "setup.vmoptions", lines, line_end)
    run = checked_launch(media, env={"OPTIONS_TEST": "from the environment"})
    pieces = [LONG[:8191], LONG[8191:16382], LONG[16382:]]
    variables = f"-Dvars={run.tmp}|{run.exe_dir}|{run.run_dir}|{run.jvm_home}|;|from the environment|${{options_test}}"
    assert run.configured() == [LOCALE_DEFAULT, "-Xmx512m", "-Dfoo=a b", "\t-Dtab=1\t", *pieces, variables,
                                "-classpath/a", "-classpath/a", "-include-options", "-classpath", "-CLASSPATH x.jar",
                                "-Dnul=1"]
    assert run.options[-1] == run.jar_path()


@pytest.mark.parametrize("settings, lines, expected, class_path", [
    ({}, ["-classpath/a lib\\x.jar"], [], "{base}lib\\x.jar"),
    # The second replacement wins; the configured entries are gone, the payload's archives stay.
    ({}, ["-classpath first.jar", "-Dm=1", "-classpath second.jar"], ["-Dm=1"], "{jars}second.jar"),
    ({}, ["-classpath/p ${launcher:sys.launcherDirectory}boot.jar", "-classpath/a"], ["-classpath/a"],
     "{exe}boot.jar;{base}"),
    # The file's directive replaces the one of key 123 of the same kind only.
    ({"vm_options": '"-classpath/a k.jar" "-classpath/p kp.jar"'}, ["-classpath/a f.jar"], [], "kp.jar;{base}f.jar"),
], ids=["append", "replace-twice", "prepend", "file-after-key-123"])
def test_options_file_class_path_directives(make_media, settings, lines, expected, class_path):
    run = options_with(make_media, lines, settings={"class_path": "A0cfg.jar", **settings})
    assert run.configured() == [LOCALE_DEFAULT, *expected]
    jars = f"{run.run_dir}\\a.jar;"
    base = f"{jars}{run.exe_dir}cfg.jar;"
    assert run.options[-1] == CLASS_PATH + class_path.format(base=base, jars=jars, exe=run.exe_dir)


CYCLE = "not adding vmoptions from <{}>: the file is already being read (an include cycle)"


@pytest.mark.parametrize("lines, extra, expected, added, stopped", [
    (["-Da=1", "-include-options extra.vmoptions", "-Db=2"], {"extra.vmoptions": ["-De=1"]},
     ["-Da=1", "-De=1", "-Db=2"], [("extra.vmoptions", "extra.vmoptions", True)], []),
    # Inside an included file a relative name is relative to that file's folder.
    (["-include-options ${launcher:sys.launcherDirectory}sub\\one.vmoptions"],
     {"sub/one.vmoptions": ["-Done=1", "-include-options two.vmoptions", "-Done=2"],
      "sub/two.vmoptions": ["-Dtwo=sub"], "two.vmoptions": ["-Dtwo=exe"]},
     ["-Done=1", "-Dtwo=sub", "-Done=2"],
     [("sub\\one.vmoptions", "{exe}sub\\one.vmoptions", True), ("sub\\two.vmoptions", "two.vmoptions", True)], []),
    (["-Da=1", "-include-options missing.vmoptions", "-Db=2"], {}, ["-Da=1", "-Db=2"],
     [("missing.vmoptions", "missing.vmoptions", False)], []),
    # Read twice one after the other: no cycle.
    (["-include-options extra.vmoptions", "-include-options extra.vmoptions"], {"extra.vmoptions": ["-De=1"]},
     ["-De=1", "-De=1"], [("extra.vmoptions", "extra.vmoptions", True)] * 2, []),
    (["-Ds=1", "-include-options setup.vmoptions", "-Ds=2"], {}, ["-Ds=1", "-Ds=2"], [], ["setup.vmoptions"]),
    (["-include-options a.vmoptions"],
     {"a.vmoptions": ["-Da=1", "-include-options b.vmoptions", "-Da=2"],
      "b.vmoptions": ["-Db=1", "-include-options a.vmoptions", "-Db=2"]},
     ["-Da=1", "-Db=1", "-Db=2", "-Da=2"],
     [("a.vmoptions", "a.vmoptions", True), ("b.vmoptions", "b.vmoptions", True)], ["a.vmoptions"]),
    # Back to the default file, spelled differently.
    (["-Dd=1", "-include-options sub\\b.vmoptions", "-Dd=2"],
     {"sub/b.vmoptions": ["-Db=1", "-include-options ..\\SETUP.vmoptions", "-Db=2"]},
     ["-Dd=1", "-Db=1", "-Db=2", "-Dd=2"], [("sub\\b.vmoptions", "sub\\b.vmoptions", True)],
     ["sub\\..\\SETUP.vmoptions"]),
    # The name is expanded once more after the line.
    (["-include-options ${OPTIONS_INCLUDE}"], {"extra.vmoptions": ["-De=1"]}, ["-De=1"],
     [("extra.vmoptions", "{exe}extra.vmoptions", True)], []),
], ids=["beside-the-exe", "nested-folder", "missing", "twice", "self", "a-b-a", "back-to-default", "expanded-twice"])
def test_options_file_includes(make_media, lines, extra, expected, added, stopped):
    run = options_with(make_media, lines, extra=extra,
                       env={"OPTIONS_INCLUDE": "${launcher:sys.launcherDirectory}extra.vmoptions"})
    assert run.configured() == [LOCALE_DEFAULT, *expected]
    logged = run.logged("adding vmoptions from ")
    assert len(logged) == len(added), logged
    for line, (path, name, opened) in zip(logged, added):
        match = re.fullmatch(re.escape(f"<{run.exe_dir}{path}> ({name.format(exe=run.exe_dir)}) (") +
                             r"([0-9A-F]{8})\)", line)
        assert match, line
        assert (match.group(1) != NULL_FILE) == opened, line
    assert [line for line in run.log_lines if line.startswith("not adding vmoptions")] == \
        [CYCLE.format(run.exe_dir + path) for path in stopped]


def test_includes_nested_deeper_than_16_files_stop(make_media):
    extra = {f"n{i}.vmoptions": [f"-Dn={i}", f"-include-options n{i + 1}.vmoptions"] for i in range(1, 20)}
    run = options_with(make_media, ["-Dn=0", "-include-options n1.vmoptions"], extra=extra)
    # The default file and 15 included ones are open when the 16th include comes.
    assert run.configured() == [LOCALE_DEFAULT] + [f"-Dn={i}" for i in range(16)]
    assert [line for line in run.log_lines if line.startswith("not adding vmoptions")] == \
        [f"not adding vmoptions from <{run.exe_dir}n16.vmoptions>: includes nested deeper than 16 files"]


def test_self_include_through_the_short_name_is_a_cycle(make_media):
    media = media_with(make_media, files={"a.jar": b"PK a"})
    options = write_lines(media.parent / "setup.vmoptions", ["-Ds=1"])
    short = subprocess.run(["winepath", "-s", win(options)], capture_output=True, text=True, timeout=60,
                           stdin=subprocess.DEVNULL, check=True).stdout.strip()
    assert short.lower() != win(options).lower(), short
    write_lines(options, ["-Ds=1", f"-include-options {short}", "-Ds=2"])
    run = checked_launch(media)
    assert run.configured() == [LOCALE_DEFAULT, "-Ds=1", "-Ds=2"]
    assert [line for line in run.log_lines if line.startswith("not adding vmoptions")] == [CYCLE.format(short)]


@pytest.mark.parametrize("exe_name", ["setup.exe", "My Setup.exe"])
def test_options_file_beside_an_executable_in_a_folder_outside_the_code_page(make_media, tmp_path, exe_name):
    built = media_with(make_media, files={"a.jar": b"PK a"})
    folder = tmp_path / "J\u00e4v\u00e4 \u2603"
    folder.mkdir()
    media = folder / exe_name
    shutil.copyfile(built, media)
    rh.make_runtime(folder / "jre")
    write_lines(folder / (exe_name[:-4] + ".vmoptions"), ["-Dbeside=1"])
    run = checked_launch(media)
    assert run.configured() == [LOCALE_DEFAULT, "-Dbeside=1"]


# ---------------------------------------------------------------------------- files that are not read

def mark_of_the_web(path, zone):
    """The stream a browser writes on a download (Wine keeps it as a file beside the file)."""
    stream = Path(f"{path}:Zone.Identifier")
    stream.write_bytes(f"[ZoneTransfer]\r\nZoneId={zone}\r\nHostUrl=https://example.com/{Path(path).name}\r\n"
                       .encode("ascii"))


MARKED = "not reading vmoptions from <{}>: it carries the mark of the web (Zone.Identifier with ZoneId={})"


@pytest.mark.parametrize("marked, settings, expected, refused", [
    ({"setup.vmoptions": 3}, {}, [], [("setup.vmoptions", 3)]),
    ({"setup.vmoptions": 4}, {}, [], [("setup.vmoptions", 4)]),
    # Intranet and local zones are no downloads.
    ({"setup.vmoptions": 2}, {}, ["-Dd=1", "-De=1", "-Dd=2"], []),
    ({"setup.vmoptions": 0}, {}, ["-Dd=1", "-De=1", "-Dd=2"], []),
    # An include that carries the mark adds nothing; the file around it goes on.
    ({"extra.vmoptions": 3}, {}, ["-Dd=1", "-Dd=2"], [("extra.vmoptions", 3)]),
    ({"extra.vmoptions": 3}, {"vm_options": "-include-options extra.vmoptions"}, ["-Dd=1", "-Dd=2"],
     [("extra.vmoptions", 3), ("extra.vmoptions", 3)]),
    # A refused first file counts as missing: the second name is tried.
    ({"setup.vmoptions": 3}, {"second": True}, ["-Dsecond=1"], [("setup.vmoptions", 3)]),
], ids=["internet", "restricted", "intranet", "local", "include", "include-of-key-123", "second-name"])
def test_files_with_the_mark_of_the_web_are_not_read(make_media, marked, settings, expected, refused):
    settings = dict(settings)
    second = settings.pop("second", False)
    media = media_with(make_media, files={"a.jar": b"PK a"}, **settings)
    write_lines(media.parent / "setup.vmoptions", ["-Dd=1", "-include-options extra.vmoptions", "-Dd=2"])
    write_lines(media.parent / "extra.vmoptions", ["-De=1"])
    if second:
        write_lines(media.parent / "setup.exe.vmoptions", ["-Dsecond=1"])
    for name, zone in marked.items():
        mark_of_the_web(media.parent / name, zone)
    run = checked_launch(media)
    assert run.configured() == [LOCALE_DEFAULT] + expected
    assert [line for line in run.log_lines if line.startswith("not reading vmoptions")] == \
        [MARKED.format(run.exe_dir + name, zone) for name, zone in refused]


@pytest.mark.parametrize("setting, read", [(None, True), (True, True), (False, False), (0, False)],
                         ids=["absent", "true", "false", "zero"])
def test_the_options_file_beside_the_media_file_can_be_turned_off(make_media, setting, read):
    settings = {"vm_options": "-Dk=1 -include-options extra.vmoptions"}
    if setting is not None:
        settings["vm_options_file"] = setting
    run = options_with(make_media, ["-Dbeside=1"], settings=settings, extra={"extra.vmoptions": ["-De=1"]})
    # The configured options and their includes stay; only the file beside the media file goes.
    assert run.configured() == ["-Dk=1", "-De=1", LOCALE_DEFAULT] + (["-Dbeside=1"] if read else [])
    off = "vmoptions: the options file beside the executable is turned off (key 10013)"
    assert (off in run.log_lines) == (not read)
    assert bool(run.logged("vmoptions: exe file: ")) == read
    (default,) = run.logged("default vmoptions file: ")
    assert (default != NULL_FILE) == read


DEVICE = "not reading vmoptions from <{}>: the name is a device's"
NOT_ON_DISK = "not reading vmoptions from <{}>: not a file on disk (file type {})"


@pytest.mark.parametrize("name, refusal", [
    # COM1 and AUX are the machine's serial port under Wine: a read would block for ever.
    ("COM1", DEVICE), ("AUX", DEVICE), ("nul.vmoptions", DEVICE), ("sub\\Con", DEVICE),
    # Not a device name, but a character device all the same, and endless.
    ("Z:\\dev\\zero", NOT_ON_DISK.format("{}", 2)),
], ids=["com1", "aux", "nul-with-extension", "con-in-a-folder", "dev-zero"])
def test_includes_take_only_files_on_disk(make_media, name, refusal):
    run = options_with(make_media, ["-Da=1", f"-include-options {name}", "-Da=2"])
    assert run.configured() == [LOCALE_DEFAULT, "-Da=1", "-Da=2"]
    path = name if name.startswith("Z:") else run.exe_dir + name
    assert [line for line in run.log_lines if line.startswith("not reading vmoptions")] == [refusal.format(path)]
    (added,) = run.logged("adding vmoptions from ")
    assert added == f"<{path}> ({name}) ({NULL_FILE})"


# ---------------------------------------------------------------------------- bounds of one run

STOPPED = "not reading further vmoptions (stopped at <{}>): one run reads at most {}"


def fan_of_includes(files, per_file, limit):
    """What the launcher reads of files f0 ... f<files-1>, each including the next per_file times
    and the last holding one option, when it follows at most `limit` includes: the options and
    the include it stops at."""
    state = {"includes": 0, "stopped": None}
    options = []

    def read(index):
        if index == files - 1:
            options.append("-Dleaf=1")
            return
        for _ in range(per_file):
            if state["stopped"]:
                return
            state["includes"] += 1
            if state["includes"] > limit:
                state["stopped"] = f"f{index + 1}.vmoptions"
                return
            read(index + 1)

    read(0)
    return options, state["stopped"]


@pytest.mark.parametrize("case", ["bytes", "lines", "options", "includes"])
def test_reading_stops_at_a_bound_of_the_run(make_media, case):
    media = media_with(make_media, files={"a.jar": b"PK a"})
    options_file = media.parent / "setup.vmoptions"
    stopped_in = "setup.vmoptions"
    if case == "bytes":
        # 1 GiB (sparse: zero bytes, each piece of 8191 an empty line) after two options.
        write_lines(options_file, ["-Dfirst=1", "-Dsecond=2"])
        with options_file.open("r+b") as stream:
            stream.truncate(1 << 30)
        expected, bound = ["-Dfirst=1", "-Dsecond=2"], "4194304 bytes"
    elif case == "lines":
        write_lines(options_file, ["-Dfirst=1"] + ["#"] * 99998 + ["-Dlast=1", "-Dbeyond=1"])
        expected, bound = ["-Dfirst=1", "-Dlast=1"], "100000 lines"
    elif case == "options":
        lines = [f"-Dn{i}=1" for i in range(5001)]
        write_lines(options_file, lines)
        expected, bound = lines[:5000], "5000 options"
    else:
        # Eleven files, each including the next four times: 4^10 reads without a bound.
        write_lines(options_file, ["-include-options f1.vmoptions"] * 4)
        for index in range(1, 10):
            write_lines(media.parent / f"f{index}.vmoptions", [f"-include-options f{index + 1}.vmoptions"] * 4)
        write_lines(media.parent / "f10.vmoptions", ["-Dleaf=1"])
        expected, stopped_in = fan_of_includes(11, 4, 64)
        bound = "64 includes"
    run = checked_launch(media)
    assert run.configured() == [LOCALE_DEFAULT] + expected
    assert [line for line in run.log_lines if line.startswith("not reading further")] == \
        [STOPPED.format(run.exe_dir + stopped_in, bound)]
    assert len(run.logged("adding vmoptions from ")) == (64 if case == "includes" else 0)
def test_class_path_objects_put_jars_of_included_folders_on_the_class_path(make_media):
    """The configuration's list of objects: an included jar in a folder, every jar and zip of an
    included folder, a path beside the media file and an environment variable."""
    media = media_with(make_media, files={"app.jar": b"PK app", "lib\\util.jar": b"PK util",
                                           "plugins\\p.jar": b"PK p", "plugins\\q.zip": b"PK q"},
                       class_path=[{"jar": "lib\\util.jar"}, {"folder": "plugins"},
                                   {"path": "extra\\x.jar", "required": False}, {"env": "MYCP"}])
    run = checked_launch(media, env={"MYCP": "C:\\shared\\y.jar"})
    assert run.options[-1] == (f"{CLASS_PATH}{run.run_dir}\\app.jar;{run.run_dir}\\lib\\util.jar;"
                               f"{run.run_dir}\\plugins\\p.jar;{run.run_dir}\\plugins\\q.zip;"
                               f"{run.exe_dir}extra\\x.jar;C:\\shared\\y.jar;"), run.options[-1]
