"""The JVM start for real: media files built by mediabuild run under Wine, find a runtime
stand-in beside themselves (search sequence "B.\\jre") and start its scripted jvm.dll
(runtime_homes.jvm_script), whose JNI table holds only the variadic CallStaticBooleanMethod and
CallStaticVoidMethod of the static calls (their "V" and "A" forms are null, so a launcher that
called them would crash). What the JVM received comes from its record: the String array
handed to main (compared whole), the classes and methods looked up, the options with the
class path last. The runs show the launcher arguments and the user's arguments (unicode
included), the launcher class per family and the first-run question, every failure's
message and exit code, the end after main (destroy, the exit code of a main that ends the
process) and the class path: the payload's archives, the configured entries, the directives
and the option's limit. Quiet mode ("-q") throughout; direct mode where it differs (no
"-q" among main's arguments, no window, error boxes)."""

import functools
import ntpath
import time

import pytest

import launcher_harness as h
import runtime_homes as rh

MAIN_CLASS = "com.example.installer.Main"
ERRORS = {
    "error_jvm_start": "The JVM could not be started.",
    "error_classpath": "Class path entry {0} is missing.",
    "error_env_var": "Variable {0} is not defined.",
    "error_internal": "Internal error {0}.",
    "error_main_class": "The launcher class is missing.",
    "error_main_method": "The launcher's main method is missing.",
}
CAPTION = "JVM launch test"
RUNDLE_KEY = "HKCU\\SOFTWARE\\corvane\\rundle"
CLASS_PATH = "-Djava.class.path="
CLASS_PATH_LIMIT = 40959
RUNDLE_LAUNCHER = "com/rundle/runtime/WinLauncher"
VELKIT_LAUNCHER = "com/velkit/runtime/launcher/WinLauncher"
FIRST_RUN = "com/velkit/runtime/launcher/FirstRun"
MAIN_SIGNATURE = "([Ljava/lang/String;)V"
# Record lines of the stand-in that only a misuse of the JNI produces.
MISUSE = ("pending ", "bad-handle ", "unexpected ", "script-error ", "array-bad-class", "param-out-of-range ")


# ---------------------------------------------------------------------------- helpers

class App:
    """A media file with a runtime stand-in in the folder "jre" beside it."""

    def __init__(self, media, home):
        self.media = media
        self.home = home
        self.jvm = home / "bin" / "client"

    @property
    def directory(self):
        return self.media.parent

    def events(self):
        return rh.jvm_events(self.jvm)

    def params(self):
        return rh.main_params(self.jvm)

    def options(self):
        return rh.jvm_options(self.jvm)

    def class_path(self):
        options = self.options()
        assert options and options[-1].startswith(CLASS_PATH), options
        assert sum(o.startswith(CLASS_PATH) for o in options) == 1, options
        return options[-1]

    def option(self, name):
        """The value of the "-D<name>=" option, None when there is none."""
        prefix = f"-D{name}="
        values = [o[len(prefix):] for o in self.options() if o.startswith(prefix)]
        assert len(values) <= 1, values
        return values[0] if values else None


config = h.MediaConfig(MAIN_CLASS, texts={"caption": CAPTION}, search_sequence="B.\\jre", **ERRORS)
# Read by the runtime search or by the class path entries; every run sets them itself.
launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES + ("LAUNCH_TEST_CP",))


def make_app(make_media, files=None, script=(), **settings):
    media = make_media(config(**settings), files=files)
    app = App(media, rh.make_runtime(media.parent / "jre"))
    if script:
        rh.jvm_script(app.jvm, *script)
    return app


def assert_clean(app):
    """The JNI was used as a JVM requires: nothing called with an exception pending, no
    foreign handle, no function outside the stand-in's set."""
    misuse = [e for e in app.events() if e.startswith(MISUSE)]
    assert misuse == [], app.events()


def message(result):
    """The quiet run's message on stderr without the log path that ends it."""
    text = result.err.replace("\r\n", "\n")
    assert result.log_path is not None, result.summary()
    ending = "\n\nLog: "
    assert ending in text, text
    body, _, log = text.rpartition(ending)
    assert log.strip().lower().endswith(result.log_path.name.lower()), text
    return body


def exe_directory(app):
    """The executable's directory as the launcher names it (from the module name property),
    after checking that it is this media file."""
    module = app.option("rundle.moduleName")
    assert module is not None and module.lower() == h.to_windows(app.media).lower(), module
    return ntpath.dirname(module)


def run_directory(app):
    directory = app.option("rundle.tempDir")
    assert directory, app.options()
    return directory


@pytest.fixture
def no_previous_run():
    """A run without -q first asks about a previous run when the install-started value is set,
    and every started JVM here leaves it set (the Java side clears it): removed around the test."""
    h.reg_delete(RUNDLE_KEY, "InstallStarted")
    yield
    h.reg_delete(RUNDLE_KEY, "InstallStarted")


# ---------------------------------------------------------------------------- main's arguments

A_B = ["a b"]
UNICODE = ["caf\u00e9 cr\u00e8me", "\u4e2d\u6587", "\U0001F600", "x\u00e9\u4e2d\U0001F600y"]


# settings, user arguments (after "-q" in quiet mode), expected launcher arguments 1, 3, 4 and
# 5 (files as written), expected tokens of key 124 ({run}: the run directory), expected user
# arguments.
MAIN_PARAMETER_CASES = {
    "plain": ({"launcher_type": 1}, A_B, ("true", "", "", "false"), [], A_B),
    "type 5, stderr file, flag, key 124, -J options, empty argument": (
        {"launcher_type": 5, "redirect_stderr": 1, "stderr_file": "error.log", "launcher_flag": 1,
         "arguments": '-x "y z"', "j_options": 1},
        ["-J-Xmx1g", "one", "", "-Dsun.locale.formatasdefault=false", "two"],
        ("false", "error.log", "", "true"), ["-x", "y z"], ["one", "", "two"]),
    "-J kept without key 125, unexpanded $ file, stdout file, key 124 expanded": (
        {"launcher_type": 1, "redirect_stderr": 1, "stderr_file": "${installer:errorLog}",
         "redirect_stdout": 1, "stdout_file": "out\\std.log",
         "arguments": '-t "${launcher:sys.launcherTempDirectory}"'},
        ["-J-Xmx1g", "-Dsun.locale.formatasdefault=true"],
        ("true", "${installer:errorLog}", "out\\std.log", "false"), ["-t", "{run}"], ["-J-Xmx1g"]),
    "outside the ANSI code page": (
        {"launcher_type": 1, "main_class": "com.caf\u00e9.Main", "arguments": '"gr\u00fc\u00df dich"',
         "redirect_stderr": 1, "stderr_file": "Fehler\u00e4.log"},
        UNICODE, ("true", "Fehler\u00e4.log", "", "false"), ["gr\u00fc\u00df dich"], UNICODE),
}


def expected_file(app, written):
    """Launcher arguments 3 and 4: "" for no file, "$..." as written, else beside the exe."""
    if written == "" or written.startswith("$"):
        return written
    return h.to_windows(app.directory / written.replace("\\", "/"))


def displayed(value, code_page="cp1252"):
    """A parameter as its log line shows it: narrowed to the ANSI code page of the prefix,
    each UTF-16 unit it lacks shown as "?"."""
    out = []
    for char in value:
        try:
            out.append(char.encode(code_page).decode(code_page))
        except UnicodeEncodeError:
            out.append("?" * (len(char.encode("utf-16-le")) // 2))
    return "".join(out)


@pytest.mark.parametrize("mode", ["quiet", "direct"])
@pytest.mark.parametrize("case", MAIN_PARAMETER_CASES.values(), ids=MAIN_PARAMETER_CASES.keys())
def test_main_receives_launcher_arguments_program_configured_and_user_arguments(make_media, case, mode,
                                                                                  no_previous_run):
    settings, user, (gui, error_file, output_file, flag), configured, passed = case
    if mode == "direct":
        settings = {**settings, "direct_mode": 1}
    app = make_app(make_media, **settings)
    result = launch(app.media, *user, quiet=mode == "quiet", env={"LC_ALL": "C.UTF-8"})
    assert result.exit_code == 0, result.summary()

    quiet = ["-q"] if mode == "quiet" else []
    expected = [gui, settings.get("main_class", MAIN_CLASS), expected_file(app, error_file),
                expected_file(app, output_file), flag, h.to_windows(app.media),
                *(token.format(run=run_directory(app)) for token in configured), *quiet, *passed]
    assert app.params() == expected
    events = app.events()
    assert f"array {len(expected)}" in events and f"main {len(expected)}" in events, events
    assert_clean(app)
    # The log names the count and every element, narrowed for display.
    lines = h.log_lines(result)
    assert f"param count: {len(expected)}" in lines
    logged = [line for line in lines if line.startswith("param ") and not line.startswith("param count: ")]
    assert len(logged) == len(expected), logged
    assert logged == [f"param {index}: {displayed(value)}" for index, value in enumerate(expected)]
    assert ("Quiet installer." in lines) == (mode == "quiet")


# ---------------------------------------------------------------------------- classes and first run

@pytest.mark.parametrize("family, launcher, velkit", [("e8", RUNDLE_LAUNCHER, False),
                                                      ("i8", VELKIT_LAUNCHER, True)])
def test_launcher_class_follows_the_family(make_media, tmp_path, family, launcher, velkit):
    # The installation folder holds no first-run marker: nothing asks the first-run question.
    app = make_app(make_media, family=family, velkit_dir=h.to_windows(tmp_path / "installation"))
    result = launch(app.media)
    assert result.exit_code == 0, result.summary()
    events = app.events()
    h.assert_in_order(events, f"findclass {launcher}", f"method main {MAIN_SIGNATURE}", "main 7", what="record")
    assert not any(FIRST_RUN in e or e == "firstrun" for e in events), events
    assert app.option("rundle.isVelkit") == ("true" if velkit else None)
    assert f"main class: {launcher}" in h.log_lines(result)
    assert_clean(app)


def first_run_marker(folder):
    marker = folder / ".velkit" / "firstrun"
    marker.parent.mkdir(parents=True)
    marker.write_bytes(b"")
    return folder


# script, main called, exit code, internal error number (None: no message), the error line
FIRST_RUN_CASES = {
    "true": (["firstrun true"], True, 0, None, None),
    "false": (["firstrun false"], False, 0, None, None),
    "throw": (["firstrun throw"], False, 0, None, None),
    "no class": ([f"no-class {FIRST_RUN}"], False, 1, "14", f"could not find first-run class {FIRST_RUN}"),
    "no method": (["no-method firstRun"], False, 1, "15", "could not find first-run method firstRun ()Z"),
}


@pytest.mark.parametrize("case", FIRST_RUN_CASES.values(), ids=FIRST_RUN_CASES.keys())
def test_first_run_marker_asks_the_first_run_class(make_media, tmp_path, case):
    script, main_called, exit_code, internal, error = case
    folder = first_run_marker(tmp_path / "installation")
    app = make_app(make_media, script=script, family="i8", velkit_dir=h.to_windows(folder))
    result = launch(app.media)
    assert result.exit_code == exit_code, result.summary()
    events = app.events()
    assert f"findclass {FIRST_RUN}" in events
    assert ("firstrun" in events) == (internal is None)
    assert any(e.startswith("main ") for e in events) == main_called, events
    stopped = "checkFirstRun stopped further execution" in h.log_lines(result)
    assert stopped == (internal is None and not main_called)
    if script == ["firstrun throw"]:
        h.assert_in_order(events, "firstrun", "describe", what="record")
    if internal is None:
        thrown = script == ["firstrun throw"]
        assert result.err.startswith('Exception in thread "main" standin.ScriptedException') == thrown, result.err
        assert thrown or result.err == ""
        assert result.run_dirs == [], result.tmp_entries
    else:
        assert message(result) == f"Internal error {internal}."
    # A fatal end has its reason in the log; the others log no error.
    errors = [l for l in h.log_lines(result) if l.startswith("ERROR: ")]
    assert errors == ([] if error is None else ["ERROR: " + error]), result.log
    assert_clean(app)


# ---------------------------------------------------------------------------- failures and the end

# script, error log lines in order, message, record lines that must be there, that must not
FAILURES = {
    "create 1": (["create 1"], ["could not initialize JVM", "Could not start JVM"], ERRORS["error_jvm_start"],
                 ["create version=0x00010002"], ["findclass "]),
    "create -6": (["create -6"], ["could not initialize JVM", "Could not start JVM"], ERRORS["error_jvm_start"],
                  ["create version=0x00010002"], ["findclass "]),
    "no launcher class": ([f"no-class {RUNDLE_LAUNCHER}"], ["could not find main class"],
                          ERRORS["error_main_class"], [f"findclass {RUNDLE_LAUNCHER}"], ["method ", "main "]),
    "no main method": (["no-method main"], ["could not find main method"], ERRORS["error_main_method"],
                       [f"method main {MAIN_SIGNATURE} missing"], ["array ", "main "]),
    "main throws": (["main throw"], ["an exception occured", "could not call main", "Could not start JVM"],
                    ERRORS["error_jvm_start"], ["main 7", "exception-occurred yes", "describe"], ["destroy"]),
    "no array": (["fail-array"], ["an exception occured", "could not call main", "Could not start JVM"],
                 ERRORS["error_jvm_start"], ["describe"], ["main ", "param ", "destroy"]),
    "no second string": (["fail-string 2"], ["an exception occured", "could not call main", "Could not start JVM"],
                         ERRORS["error_jvm_start"], ["array 7", "param 0 ", "describe"],
                         ["param 1 ", "main ", "destroy"]),
}


@pytest.mark.parametrize("case", FAILURES.values(), ids=FAILURES.keys())
def test_failure_ends_with_its_message_and_exit_code_1(make_media, case):
    script, errors, text, present, absent = case
    app = make_app(make_media, script=script)
    result = launch(app.media)
    assert result.exit_code == 1, result.summary()
    assert message(result).endswith(text)
    h.assert_in_order(h.log_lines(result), *("ERROR: " + e for e in errors))
    events = app.events()
    for line in present:
        assert any(e.startswith(line) for e in events), (line, events)
    for line in absent:
        assert not any(e.startswith(line) for e in events), (line, events)
    if "describe" in present:
        # The JVM printed the exception before the launcher's message.
        assert result.err.startswith('Exception in thread "main" standin.ScriptedException'), result.err
    assert "launch done" not in h.log_lines(result)
    assert result.run_dirs == [], result.tmp_entries
    assert_clean(app)


@pytest.mark.parametrize("mode", ["quiet", "direct"])
def test_main_returning_destroys_the_jvm_and_ends_with_0_after_the_wait(make_media, mode, no_previous_run):
    settings = {"direct_mode": 1, "launcher_type": 1} if mode == "direct" else {}
    app = make_app(make_media, script=["destroy-wait 1500"], **settings)
    began = time.monotonic()
    process = launch(app.media, quiet=mode == "quiet", wait=False)
    # No window while the JVM runs and is destroyed, in either mode.
    windows = []
    while process.alive() and time.monotonic() - began < 1.2:
        windows += process.windows()
        time.sleep(0.1)
    result = process.wait()
    elapsed = time.monotonic() - began
    assert result.exit_code == 0, result.summary()
    assert windows == []
    assert elapsed >= 1.5
    h.assert_in_order(app.events(), "main 6" if mode == "direct" else "main 7", "exception-occurred no", "destroy",
                    "destroyed", what="record")
    h.assert_in_order(h.log_lines(result), "JVM created", "calling main", "main returned", "dest JVM", "launch done")
    assert result.err == ""
    assert result.run_dirs == [], result.tmp_entries
    # The Java side came up and is done: the next run asks no previous-run question.
    assert h.reg_get(RUNDLE_KEY, "InstallStarted") is None
    assert_clean(app)


@pytest.mark.parametrize("mode", ["quiet", "direct"])
def test_main_ending_the_process_gives_its_exit_code(make_media, mode, no_previous_run):
    settings = {"direct_mode": 1} if mode == "direct" else {}
    app = make_app(make_media, files={"a.jar": b"PK a"}, script=["main exit 7"], **settings)
    result = launch(app.media, quiet=mode == "quiet", hold_cleanup=True)
    assert result.exit_code == 7, result.summary()
    events = app.events()
    assert any(e.startswith("main ") for e in events) and "destroy" not in events, events
    lines = h.log_lines(result)
    assert "calling main" in lines and "main returned" not in lines
    # The launcher never got back: the run directory with its files stays for the Java side
    # (until the cleanup, held here, acts once the process has ended).
    assert len(result.run_dirs) == 1, result.tmp_entries
    assert (result.run_dirs[0] / "a.jar").read_bytes() == b"PK a"
    assert h.to_linux(run_directory(app)) == result.run_dirs[0]


def test_direct_mode_reports_a_failure_in_a_box(make_media, no_previous_run):
    app = make_app(make_media, script=["main throw"], direct_mode=1, launcher_type=1,
                   error_caption="JVM launch failure")
    with launch(app.media, quiet=False, wait=False) as process:
        box = process.wait_for_box(title="JVM launch failure")
        assert h.box_texts(box).message.startswith(ERRORS["error_jvm_start"])
        h.press(box, "OK")
        result = process.wait(10)
    assert result.exit_code == 1, result.summary()
    assert "describe" in app.events()


def test_quiet_run_without_a_runtime_ends_with_83(make_media):
    media = make_media(config())
    result = launch(media, hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    assert result.out.replace("\r\n", "\n") == "No JRE found. Aborting.\n"
    assert "Creating JVM" not in h.log_lines(result)
    assert len(result.run_dirs) == 1, result.tmp_entries


# ---------------------------------------------------------------------------- the class path

def entries(option):
    assert option.startswith(CLASS_PATH), option
    return option[len(CLASS_PATH):]


def test_payload_archives_come_jars_then_zips_then_the_user_folder(make_media):
    files = {name: b"PK " + name.encode() for name in
             ("b.jar", "a.jar", "c.zip", "notes.txt", "user\\u.jar", "user\\w.zip", "user\\v.jar",
              # "*.jar" and "*.zip" match these through their 8.3 names; they are no archives.
              "q.jarx", "r.zipx", "user\\s.jarfile")}
    app = make_app(make_media, files=files)
    result = launch(app.media)
    assert result.exit_code == 0, result.summary()
    run = run_directory(app)
    text = entries(app.class_path())
    assert text.endswith(";")
    parts = text[:-1].split(";")
    names = [ntpath.relpath(p, run) if p.lower().startswith(run.lower() + "\\") else p for p in parts]
    # The file system's order within each pattern: the set per group, the groups in order.
    assert sorted(names[:2]) == ["a.jar", "b.jar"], names
    assert names[2] == "c.zip"
    assert sorted(names[3:5]) == ["user\\u.jar", "user\\v.jar"], names
    assert names[5:] == ["user\\w.zip"]
    assert all(p.startswith(run + "\\") for p in parts), parts
    # The count of the creation call and the log agree with the options recorded.
    options = app.options()
    assert f"create version=0x00010002 options={len(options)} ignore=1" in app.events()
    lines = h.log_lines(result)
    assert f"vmoption count {len(options)}" in lines
    assert f"vmoption {len(options) - 1}: {app.class_path()}" in lines


QUOTED = '"C:\\q one.jar;C:\\q two.jar"'
LONG_VALUE = "C:\\long\\" + "y" * 9000 + ".jar"

# key 121, env, folder "ext" beside the exe (its files), expected after the payload's a.jar;
# {exe} is the executable's directory.
CONFIGURED = {
    "A optional missing, S present": (
        "A0lib\\app.jar;S1ext", {}, ["e1.jar", "readme.txt", "e2.zip"],
        "{exe}\\lib\\app.jar;{exe}\\ext\\e1.jar;{exe}\\ext\\e2.zip;"),
    "E quoted": ("E0LAUNCH_TEST_CP", {"LAUNCH_TEST_CP": QUOTED}, None, "C:\\q one.jar;C:\\q two.jar;"),
    "E ending in ;": ("E1LAUNCH_TEST_CP;;A0x.jar", {"LAUNCH_TEST_CP": "C:\\s.jar;"}, None, "C:\\s.jar;{exe}\\x.jar;"),
    "E undefined optional": ("E0LAUNCH_TEST_CP;A0x.jar", {}, None, "{exe}\\x.jar;"),
    "S empty folder": ("S1ext", {}, [], ""),
    "S written with a trailing backslash": ("S1ext\\", {}, ["e1.jar"], "{exe}\\ext\\e1.jar;"),
    "S takes names that end in the extension": ("S1ext", {}, ["e1.jar", "e2.jarx", "e3.zipx", "e4.ZIP"],
                                                "{exe}\\ext\\e1.jar;{exe}\\ext\\e4.ZIP;"),
    "E longer than its buffer": ("E1LAUNCH_TEST_CP", {"LAUNCH_TEST_CP": LONG_VALUE}, None, LONG_VALUE + ";"),
}


@pytest.mark.parametrize("case", CONFIGURED.values(), ids=CONFIGURED.keys())
def test_configured_entries_follow_the_payload_archives(make_media, case):
    configured, env, ext, expected = case
    app = make_app(make_media, files={"a.jar": b"PK a"}, class_path=configured)
    if ext is not None:
        (app.directory / "ext").mkdir()
        for name in ext:
            (app.directory / "ext" / name).write_bytes(b"PK")
    result = launch(app.media, env=env)
    assert result.exit_code == 0, result.summary()
    exe = exe_directory(app)
    text = entries(app.class_path())
    archives = run_directory(app) + "\\a.jar;"
    assert text.startswith(archives), text
    assert text[len(archives):] == expected.format(exe=exe)
    assert f"classpath entry {configured}" in h.log_lines(result)


def test_entry_can_name_a_file_of_the_chosen_runtime(make_media):
    app = make_app(make_media, class_path="A1${launcher:sys.jvmHome}\\lib\\tools.jar")
    (app.home / "lib").mkdir()
    (app.home / "lib" / "tools.jar").write_bytes(b"PK tools")
    result = launch(app.media)
    assert result.exit_code == 0, result.summary()
    entry = entries(app.class_path())
    assert entry.endswith(";") and entry.count(";") == 1, entry
    assert ntpath.normpath(entry[:-1]).lower() == h.to_windows(app.home / "lib" / "tools.jar").lower()


# key 121, env, message, the error line ({dir}: the media file's folder)
MISSING = {
    "S required, no folder": ("A0lib\\app.jar;S1ext", {}, "Class path entry ext is missing.",
                              "required class path entry ext: the folder {dir}\\ext does not exist"),
    "A required, no file": ("A1missing.jar", {}, "Class path entry missing.jar is missing.",
                            "required class path entry missing.jar: {dir}\\missing.jar does not exist"),
    "E required, undefined": ("E1LAUNCH_TEST_CP", {}, "Variable LAUNCH_TEST_CP is not defined.",
                              "required class path entry LAUNCH_TEST_CP: the environment variable is not defined"),
    "E required, empty": ("E1LAUNCH_TEST_CP", {"LAUNCH_TEST_CP": ""}, "Class path entry LAUNCH_TEST_CP is missing.",
                          "required class path entry LAUNCH_TEST_CP: the environment variable is empty"),
}


@pytest.mark.parametrize("case", MISSING.values(), ids=MISSING.keys())
def test_missing_required_entry_ends_the_launch_before_the_jvm(make_media, case):
    configured, env, text, line = case
    app = make_app(make_media, class_path=configured)
    result = launch(app.media, env=env)
    assert result.exit_code == 1, result.summary()
    assert message(result) == text
    # Every fatal end has its reason in the log.
    errors = [l for l in h.log_lines(result) if l.startswith("ERROR: ")]
    expected = "ERROR: " + line.format(dir=h.to_windows(app.directory))
    assert [e.lower() for e in errors] == [expected.lower()], result.log
    assert app.events() == [], app.events()
    assert "Creating JVM" not in h.log_lines(result)
    assert result.run_dirs == [], result.tmp_entries


# where the directives come from, key 121, payload, expected after the prefix ({run}: the run
# directory)
DIRECTIVES = {
    "key 123: prepend, replace, append": (
        "key", '"-classpath/p C:\\pre.jar" "-classpath C:\\only.jar" "-classpath/a C:\\post.jar"',
        "A0lib\\app.jar", {"a.jar": b"PK"}, "C:\\pre.jar;{run}\\a.jar;C:\\only.jar;C:\\post.jar"),
    "key 123: replace with ;": (
        "key", '"-classpath C:\\r1.jar;C:\\r2.jar;"', "A0lib\\app.jar", {"a.jar": b"PK"},
        "{run}\\a.jar;C:\\r1.jar;C:\\r2.jar;"),
    "options file: append after nothing": ("file", "-classpath/a x\r\n", "", {}, ";x"),
    "options file: prepend and replace": (
        "file", "-classpath/p C:\\p.jar\r\n-classpath C:\\r.jar\r\n", "A0lib\\app.jar", {"a.jar": b"PK"},
        "C:\\p.jar;{run}\\a.jar;C:\\r.jar"),
}


@pytest.mark.parametrize("case", DIRECTIVES.values(), ids=DIRECTIVES.keys())
def test_class_path_directives(make_media, case):
    source, directives, configured, files, expected = case
    settings = {"class_path": configured} if configured else {}
    if source == "key":
        settings["vm_options"] = directives
    app = make_app(make_media, files=files, **settings)
    if source == "file":
        app.media.with_suffix(".vmoptions").write_bytes(directives.encode("ascii"))
    result = launch(app.media)
    assert result.exit_code == 0, result.summary()
    assert app.class_path() == CLASS_PATH + expected.format(run=run_directory(app))
    # The directives are no options of their own.
    assert not any(o.startswith("-classpath") for o in app.options()), app.options()


def big_values(total):
    """Five values for "E0BIG1;...;E0BIG5" that make a class path option of `total`
    characters when nothing else is on it, each shorter than the variable buffer."""
    room = total - len(CLASS_PATH)
    lengths = [8188] * 4
    lengths.append(room - sum(length + 1 for length in lengths) - 1)
    assert all(0 < length < 8192 for length in lengths)
    return [f"C:\\{chr(ord('a') + i)}" + "x" * (length - 4) for i, length in enumerate(lengths)]


@pytest.mark.parametrize("total", [CLASS_PATH_LIMIT, CLASS_PATH_LIMIT + 1])
def test_class_path_option_limit(make_media, total):
    values = big_values(total)
    app = make_app(make_media, class_path=";".join(f"E1BIG{i}" for i in range(1, 6)))
    result = launch(app.media, env={f"BIG{i}": value for i, value in enumerate(values, 1)})
    expected = CLASS_PATH + "".join(value + ";" for value in values)
    assert len(expected) == total
    if total <= CLASS_PATH_LIMIT:
        assert result.exit_code == 0, result.summary()
        assert app.class_path() == expected
        return
    assert result.exit_code == 1, result.summary()
    assert message(result) == "Internal error 40."
    assert (f"ERROR: the class path option has {total} characters, more than its limit of {CLASS_PATH_LIMIT}: "
            "not starting the JVM") in h.log_lines(result)
    assert app.events() == [], app.events()
    assert result.run_dirs == [], result.tmp_entries
