"""Runtime homes for the end-to-end tests, laid out with the stand-ins of
tests/fixtures/runtime (from $LAUNCHER_WIN_BUILD/tests/fixtures/runtime).

Every java.exe / javaw.exe is a copy of java_standin.exe; it records each start in
standin.record beside itself and follows standin.script there (first line "exit N",
"hang" or "sleep N", which waits N ms and exits with 0; the rest goes to stderr verbatim).
Every jvm.dll records "loaded <path>" in jvm.record beside itself when loaded. unpack200.exe
copies a packed file to its target and records its command line in unpack200.record.

    home = make_runtime(tmp_path / "jre8")                      # bin\\java.exe, bin\\client\\jvm.dll
    home = make_modern(tmp_path / "jdk17")                      # bin\\server\\jvm.dll, no jre folder
    folder = make_bin(tmp_path / "downloads")                   # java.exe, client\\jvm.dll in the folder itself
    script(home / "bin", exit_code=1, banner_bytes=banner("1.6.0_45"))
    starts(home / "bin"), loads(home / "bin" / "client"), unpack_calls(home / "bin")

The jvm.dll's JNI_CreateJavaVM (jvm="standin" or "with_helper") is a scripted JVM with real
JNI function tables. jvm_script(jvm_dir, *lines) writes its jvm.script (jvm_dir holds the
jvm.dll, e.g. home / "bin" / "client"); without one every call succeeds:

    create N                    creation returns N (non-zero: writes neither *pvm nor *penv)
    create-exit N               ExitProcess(N) right after the "create" and "option" lines
    no-class NAME               FindClass(NAME) returns null, NoClassDefFoundError pending (repeatable)
    no-method NAME              GetStaticMethodID of method NAME returns null, NoSuchMethodError pending
    firstrun true|false|throw   what com/velkit/runtime/launcher/FirstRun.firstRun()Z does (default true)
    main return|throw|exit N    what a static main([Ljava/lang/String;)V does; exit N = ExitProcess(N)
    main crash                  main records "crash" and writes through a null pointer (exit code 5)
    main window MS              main shows a visible top-level window (the Java side's first window),
                                keeps it MS ms with its messages pumped, closes it and returns
    main mark MS                main writes 2 into HKCU\\SOFTWARE\\corvane\\rundle "InstallStarted_<pid>"
                                (the Java side's other sign of its first window), waits MS ms, returns
    main-delay MS               main waits MS ms before doing what "main" says
    destroy-wait MS             DestroyJavaVM sleeps MS milliseconds
    fail-array                  NewObjectArray returns null, OutOfMemoryError pending
    fail-string K               the K-th NewString (from 1) returns null, OutOfMemoryError pending

Lines starting with "#" are skipped; any other line records "script-error <line>" and ends the
process with 98. The JVM records, in jvm.record after the "loaded" line, one line per event:

    create version=0x00010002 options=N ignore=0|1   (or "create no-args")
    option I <text>             per option, from the ANSI code page to UTF-8
    findclass <name>            every FindClass
    method <name> <signature>   every GetStaticMethodID, " missing" appended when scripted missing
    firstrun                    FirstRun.firstRun() called
    array <count>               NewObjectArray; then "array-bad-class" unless the element class is
                                what FindClass("java/lang/String") returned
    param I <hex>               SetObjectArrayElement: the string's UTF-16LE units as lower-case hex
                                ("param I " for an empty string, "param I null" for null;
                                "param-out-of-range I" instead for a bad index)
    main <count>                main called with a String[] of that length ("main null": null)
    exception-occurred yes|no   every ExceptionOccurred
    describe                    ExceptionDescribe; with an exception pending it writes
                                'Exception in thread "main" standin.ScriptedException' CRLF to stderr
                                and clears it
    destroy / destroyed         before and after DestroyJavaVM's wait
    window shown / window closed  main window: the window is up ("window failed": not made) / gone again
    mark                        main mark: the value is written ("mark failed": it could not be)
    pending <Function>          a JNI function other than ExceptionOccurred / ExceptionDescribe
                                called while an exception is pending (before its own line)
    call <Function> <class>.<name> <signature>   a static call of a method other than the two above
                                (" on <class>" appended when called on a class other than its own)
    bad-handle <Function>       a handle that the JVM did not hand out, or of the wrong kind
    unexpected <slot>           any other JNIEnv function (slot index in its table), then exit 99
    unexpected vm <slot>        any other JavaVM function, then exit 99

A second successful creation in one process returns JNI_EEXIST (-5), as a real JVM does.

    jvm_events(jvm_dir)         the record without the load-time "loaded" / "helper" lines
    main_params(jvm_dir)        the strings of the param lines (str, surrogates kept), by index
    jvm_options(jvm_dir)        the option strings of the option lines, in order

Paths are Linux paths (pathlib.Path); convert with harness.to_windows.
"""

import os
import shutil
from pathlib import Path

# Where make_packed puts each packed jar, relative to the home.
PACKED_PATHS = {
    "rt": "lib/rt.jar.pack",
    "charsets": "lib/charsets.jar.pack",
    "plugin": "lib/plugin.jar.pack",
    "deploy": "lib/deploy.jar.pack",
    "localedata": "lib/ext/localedata.jar.pack",
    "jsse": "lib/jsse.jar.pack",
}
DEFAULT_JARS = ("rt", "charsets", "plugin", "deploy", "localedata", "jsse")

_JVM_FILES = {"standin": "jvm_standin.dll", "noexport": "jvm_noexport.dll", "with_helper": "jvm_with_helper.dll",
              "x64": "jvm_standin64.dll"}


def standin_dir():
    return Path(os.environ["LAUNCHER_WIN_BUILD"]) / "tests" / "fixtures" / "runtime"


def standin(name):
    """Path of a built stand-in ("java_standin.exe", "jvm_standin.dll", "load_dll.exe", ...)."""
    path = standin_dir() / name
    if not path.is_file():
        raise FileNotFoundError(f"{path} is not built (the Windows build's tests/fixtures/runtime)")
    return path


def _copy(name, target):
    target = Path(target)
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(standin(name), target)
    return target


# ---------------------------------------------------------------------------- banners and scripts

def banner(version, style="classic", line_end="\r\n", date="2022-01-18"):
    """What `java -version` prints to stderr, as bytes.

    classic:        java version "1.8.0_301" / Java(TM) SE Runtime Environment ... / Java HotSpot(TM) ...
    openjdk:        openjdk version "11.0.2" / OpenJDK Runtime Environment ... / OpenJDK Server VM ...
    openjdk-dated:  openjdk version "17.0.2" 2022-01-18 / ..."""
    if style == "classic":
        lines = [f'java version "{version}"',
                 f"Java(TM) SE Runtime Environment (build {version}-b09)",
                 f"Java HotSpot(TM) Client VM (build {version}-b09, mixed mode, sharing)"]
    elif style == "openjdk":
        lines = [f'openjdk version "{version}"',
                 f"OpenJDK Runtime Environment (build {version}+9)",
                 f"OpenJDK Server VM (build {version}+9, mixed mode)"]
    elif style == "openjdk-dated":
        lines = [f'openjdk version "{version}" {date}',
                 f"OpenJDK Runtime Environment (build {version}+8-86)",
                 f"OpenJDK Server VM (build {version}+8-86, mixed mode, sharing)"]
    else:
        raise ValueError(f"unknown banner style {style!r}")
    return "".join(line + line_end for line in lines).encode("ascii")


def script(root_bin_dir, exit_code=0, banner_bytes=b"", hang=False, delay_ms=None):
    """Writes standin.script: what every java.exe / javaw.exe copy in that folder does;
    delay_ms makes it wait that long before it prints the banner and exits with 0."""
    path = Path(root_bin_dir) / "standin.script"
    path.parent.mkdir(parents=True, exist_ok=True)
    first = b"hang" if hang else b"sleep %d" % delay_ms if delay_ms is not None else b"exit %d" % exit_code
    path.write_bytes(first + b"\r\n" + banner_bytes)
    return path


def unpack_script(bin_dir, text="delete"):
    """Writes unpack200.script; "delete" makes unpack200.exe remove the packed file after copying."""
    path = Path(bin_dir) / "unpack200.script"
    path.write_text(text)
    return path


# ---------------------------------------------------------------------------- homes

def _java_bin(bin_dir, version, style, exit_code, hang, javaw, bits):
    exe = {32: "java_standin.exe", 64: "java_standin64.exe"}[bits]
    _copy(exe, Path(bin_dir) / "java.exe")
    if javaw:
        _copy(exe, Path(bin_dir) / "javaw.exe")
    script(bin_dir, exit_code, banner(version, style), hang)


def _jvms(bin_dir, vm_types, jvm):
    for vm in vm_types:
        _copy(_JVM_FILES[jvm], Path(bin_dir) / vm / "jvm.dll")
    if jvm == "with_helper":
        _copy("jvmhelper.dll", Path(bin_dir) / "jvmhelper.dll")


def make_runtime(home, version="1.8.0_301", style="classic", exit_code=0, hang=False, vm_types=("client",),
                 jvm="standin", javaw=True, bits=32):
    """A runtime home: bin\\java.exe (+ javaw.exe), bin\\standin.script, bin\\<vm>\\jvm.dll per vm type.

    jvm: "standin" (exports JNI_CreateJavaVM), "noexport", "with_helper" (imports jvmhelper.dll,
    copied into bin), "x64" (a 64-bit jvm.dll). bits=64 makes java.exe / javaw.exe 64-bit."""
    home = Path(home)
    _java_bin(home / "bin", version, style, exit_code, hang, javaw, bits)
    _jvms(home / "bin", vm_types, jvm)
    return home


def make_bin(bin_dir, version="1.8.0_301", vm_types=("client",), jvm="standin", javaw=True, bits=32):
    """A bare bin folder, as a runtime's bin holds it: java.exe (+ javaw.exe), standin.script,
    <vm>\\jvm.dll per vm type; for a java.exe planted in any folder (a downloads folder)."""
    _java_bin(bin_dir, version, "classic", 0, False, javaw, bits)
    _jvms(bin_dir, vm_types, jvm)
    return Path(bin_dir)


def make_jdk(home, version="1.8.0_301", style="classic", exit_code=0, hang=False, vm_types=("client",),
             jvm="standin", javaw=True, bits=32):
    """A JDK home: bin\\java.exe (+ javaw.exe), jre\\bin\\java.exe (+ javaw.exe),
    jre\\bin\\<vm>\\jvm.dll, lib\\tools.jar; both bins have a script."""
    home = Path(home)
    _java_bin(home / "bin", version, style, exit_code, hang, javaw, bits)
    _java_bin(home / "jre" / "bin", version, style, exit_code, hang, javaw, bits)
    _jvms(home / "jre" / "bin", vm_types, jvm)
    (home / "lib").mkdir(parents=True, exist_ok=True)
    (home / "lib" / "tools.jar").write_bytes(b"PK tools")
    return home


def make_modern(home, version="17.0.2", style="openjdk-dated", exit_code=0, hang=False, vm_types=("server",),
                jvm="standin", javaw=True, bits=32):
    """A home without a jre folder: bin\\java.exe (+ javaw.exe), bin\\server\\jvm.dll."""
    return make_runtime(home, version, style, exit_code, hang, vm_types, jvm, javaw, bits)


def packed_content(jar):
    """The bytes make_packed writes into the packed file of a jar ("rt" -> b"packed rt")."""
    return b"packed " + jar.encode("ascii")


def make_packed(home, version="1.8.0_301", jars=DEFAULT_JARS, **runtime):
    """make_runtime plus bin\\unpack200.exe and, per jar, its packed file (PACKED_PATHS);
    the unpacked jars themselves are absent."""
    home = make_runtime(home, version, **runtime)
    _copy("unpack200_standin.exe", home / "bin" / "unpack200.exe")
    for jar in jars:
        path = home / PACKED_PATHS[jar]
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(packed_content(jar))
    return home


# ---------------------------------------------------------------------------- records

def _decode(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", "replace")


def _lines(path, decode):
    path = Path(path)
    if not path.is_file():
        return []
    return [decode(line) for line in path.read_bytes().split(b"\n")[:-1]]


def starts(bin_dir):
    """Raw command lines (GetCommandLineA) of every start of a java.exe / javaw.exe in bin_dir."""
    return _lines(Path(bin_dir) / "standin.record", _decode)


_LOAD_PREFIXES = ("loaded ", "helper ")


def _jvm_record(dir_with_jvm_dll):
    return _lines(Path(dir_with_jvm_dll) / "jvm.record", lambda b: b.decode("utf-8"))


def loads(dir_with_jvm_dll):
    """Lines of jvm.record: "loaded <path>" per load (and "helper <path>" for with_helper), UTF-8;
    the scripted JVM's lines are left out (jvm_events)."""
    return [line for line in _jvm_record(dir_with_jvm_dll) if line.startswith(_LOAD_PREFIXES)]


def unpack_calls(bin_dir):
    """Raw command lines of every start of bin_dir's unpack200.exe."""
    return _lines(Path(bin_dir) / "unpack200.record", _decode)


# ---------------------------------------------------------------------------- the scripted JVM

def jvm_script(jvm_dir, *lines):
    """Writes jvm.script (UTF-8, one directive a line) beside the jvm.dll in jvm_dir."""
    path = Path(jvm_dir) / "jvm.script"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes("".join(line + "\n" for line in lines).encode("utf-8"))
    return path


def jvm_events(jvm_dir):
    """The JNI lines of jvm.record: every line but the load-time "loaded ..." and "helper ..."."""
    return [line for line in _jvm_record(jvm_dir) if not line.startswith(_LOAD_PREFIXES)]


def main_params(jvm_dir):
    """The strings stored into arrays by SetObjectArrayElement, ordered by index (the last store
    of an index wins; None for a null element), decoded from UTF-16LE with surrogates kept."""
    params = {}
    for line in jvm_events(jvm_dir):
        if line.startswith("param "):
            _, index, value = line.split(" ", 2)
            params[int(index)] = (None if value == "null"
                                  else bytes.fromhex(value).decode("utf-16-le", "surrogatepass"))
    return [params[index] for index in sorted(params)]


def jvm_options(jvm_dir):
    """The option strings handed to JNI_CreateJavaVM (every creation's, in order), as UTF-8 text."""
    return [line.split(" ", 2)[2] for line in jvm_events(jvm_dir) if line.startswith("option ")]
