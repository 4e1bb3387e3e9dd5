"""Runtime homes for the end-to-end tests, laid out with the stand-ins of
tests/fixtures/runtime (from $LAUNCHER_WIN_BUILD/tests/fixtures/runtime).

Every java.exe / javaw.exe is a copy of java_standin.exe; it records each start in
standin.record beside itself and follows standin.script there (first line "exit N" or
"hang", the rest goes to stderr verbatim). Every jvm.dll records "loaded <path>" in
jvm.record beside itself when loaded. unpack200.exe copies a packed file to its target
and records its command line in unpack200.record.

    home = make_runtime(tmp_path / "jre8")                      # bin\\java.exe, bin\\client\\jvm.dll
    home = make_modern(tmp_path / "jdk17")                      # bin\\server\\jvm.dll, no jre folder
    script(home / "bin", exit_code=1, banner_bytes=banner("1.6.0_45"))
    starts(home / "bin"), loads(home / "bin" / "client"), unpack_calls(home / "bin")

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


def script(root_bin_dir, exit_code=0, banner_bytes=b"", hang=False):
    """Writes standin.script: what every java.exe / javaw.exe copy in that folder does."""
    path = Path(root_bin_dir) / "standin.script"
    path.parent.mkdir(parents=True, exist_ok=True)
    first = b"hang" if hang else b"exit %d" % exit_code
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


def loads(dir_with_jvm_dll):
    """Lines of jvm.record: "loaded <path>" per load (and "helper <path>" for with_helper), UTF-8."""
    return _lines(Path(dir_with_jvm_dll) / "jvm.record", lambda b: b.decode("utf-8"))


def unpack_calls(bin_dir):
    """Raw command lines of every start of bin_dir's unpack200.exe."""
    return _lines(Path(bin_dir) / "unpack200.record", _decode)
