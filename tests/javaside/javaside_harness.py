"""Runs the Java side for real: javaside_run makes a JVM from Debian's libjvm.so the way the
launcher does and calls the launcher class's main with the launcher arguments, the program
and the application's arguments; the test application (javasidetest.App, -Dtest.mode)
notes what it saw in its record file (-Dtest.record).

    result = run_app(tmp_path, ["a b", "日本"], mode="echo")
    result.exit_code, result.out, result.err, result.log, result.record, result.arguments()

Paths come from the environment that tests/javaside/CMakeLists.txt sets (JAVASIDE_RUN,
JAVASIDE_JAR, JAVASIDE_TEST_APP, JAVASIDE_FIRSTRUN_JAR, RESTART_PROBE, MEDIABUILD, LAUNCHER_EXE).
"""

import json
import os
import subprocess
from dataclasses import dataclass, field
from pathlib import Path

RUN_TIMEOUT = 60
ROAD_FILES_PREFIX = "payload-"
SCRAMBLE = 0x9D


def tool(variable):
    value = os.environ.get(variable)
    if not value or not Path(value).exists():
        raise RuntimeError(f"{variable} is not set or names nothing ({value}); run through CTest")
    return Path(value)


def launcher_arguments(main_class, err="", out="", gui=True, flag=False):
    return ["true" if gui else "false", main_class, str(err), str(out), "true" if flag else "false"]


def units(text):
    """The record's form of an argument: its UTF-16 units as 4-digit hex."""
    data = text.encode("utf-16-le", "surrogatepass")
    return "".join(f"{data[i + 1]:02x}{data[i]:02x}" for i in range(0, len(data), 2))


@dataclass
class Result:
    exit_code: int
    out: str
    err: str
    log: list
    record: list = field(default_factory=list)

    def arguments(self):
        """The application's arguments as it saw them (decoded from the record)."""
        texts = []
        for line in self.record:
            if line.startswith("arg "):
                hex_units = line[4:]
                data = b"".join(bytes.fromhex(hex_units[i + 2:i + 4] + hex_units[i:i + 2])
                                for i in range(0, len(hex_units), 4))
                texts.append(data.decode("utf-16-le", "surrogatepass"))
        return texts

    def summary(self):
        return (f"exit code {self.exit_code}\nstdout:\n{self.out}\nstderr:\n{self.err}\nlog:\n"
                + "\n".join(self.log) + "\nrecord:\n" + "\n".join(self.record))


def java_side_command(work, parameters, options=(), family="e", first_run=False, env=None, class_path=None):
    """(command, environment, log path, record path) of a javaside_run with the Java side and
    the test application on the class path; `parameters` is the whole String[] for the
    launcher class's main."""
    work = Path(work)
    work.mkdir(parents=True, exist_ok=True)
    log = work / "launcher.log"
    record = work / "record.txt"
    for old in (log, record):
        if old.exists():
            old.unlink()
    jars = class_path if class_path is not None else [tool("JAVASIDE_JAR"), tool("JAVASIDE_TEST_APP")]
    command = [str(tool("JAVASIDE_RUN")), f"--family={family}", f"--log={log}"]
    if first_run:
        command.append("--first-run")
    command += [f"-Djava.class.path={':'.join(str(j) for j in jars)}", f"-Dtest.record={record}", "-Xmx64m",
                "-Xss1m", "-Djava.awt.headless=true", *options, "--", *[str(p) for p in parameters]]
    environment = dict(os.environ)
    environment.setdefault("LC_ALL", "C.UTF-8")
    for name, value in (env or {}).items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return command, environment, log, record


def collect(code, out, err, log, record):
    return Result(code, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                  log.read_text("utf-8").splitlines() if log.exists() else [],
                  record.read_text("utf-8").splitlines() if record.exists() else [])


def run_java_side(work, parameters, timeout=RUN_TIMEOUT, cwd=None, **kwargs):
    command, environment, log, record = java_side_command(work, parameters, **kwargs)
    completed = subprocess.run(command, capture_output=True, timeout=timeout, env=environment, cwd=cwd)
    return collect(completed.returncode, completed.stdout, completed.stderr, log, record)


def run_app(work, arguments=(), mode="echo", main_class="javasidetest.App", err="", out="", options=(), **kwargs):
    parameters = launcher_arguments(main_class, err, out) + ["setup.exe", *arguments]
    return run_java_side(work, parameters, options=[f"-Dtest.mode={mode}", *options], **kwargs)


# ---------------------------------------------------------------------------- media files

def build_media(work, config, name="setup.exe"):
    """A media file from the real stub by the real builder; returns (path, inspect --json)."""
    work = Path(work)
    work.mkdir(parents=True, exist_ok=True)
    config_path = work / (name + ".json")
    config_path.write_text(json.dumps(config), "utf-8")
    media = work / name
    subprocess.run([str(tool("MEDIABUILD")), "build", "--stub", str(tool("LAUNCHER_EXE")), "--config",
                    str(config_path), "--out", str(media)], check=True, capture_output=True)
    return media, inspect(media)


def inspect(media):
    completed = subprocess.run([str(tool("MEDIABUILD")), "inspect", str(media), "--json"], check=True,
                               capture_output=True)
    return json.loads(completed.stdout)


def extract_files(media, report, target):
    """The included files of a media file, descrambled into `target` as the launcher writes them
    (names with backslashes become folders); returns the paths in file order."""
    data = Path(media).read_bytes()
    target = Path(target)
    paths = []
    for entry in report["files"]:
        path = target.joinpath(*entry["name"].split("\\"))
        path.parent.mkdir(parents=True, exist_ok=True)
        content = data[entry["offset"]:entry["offset"] + entry["size"]]
        path.write_bytes(bytes(b ^ SCRAMBLE for b in content))
        paths.append(path)
    return paths


def replay_launch(work, media, run_options, run_parameters, app_options=()):
    """Runs natively, against Debian's JVM, what a launch under Wine handed to its (stand-in)
    JVM: main's String[] as recorded, and the launcher's properties for this machine: the
    media file, its included files extracted into `work`/files as the run directory (its jars
    on the class path, as the launcher puts them), the data position as the launcher passed it."""
    work = Path(work)
    report = inspect(media)
    run_dir = work / "files"
    extract_files(media, report, run_dir)
    jars = sorted(p for p in run_dir.iterdir() if p.suffix.lower() == ".jar")
    position = [o.split("=", 1)[1] for o in run_options if o.startswith("-Drundle.unextractedPosition=")]
    options = [f"-Drundle.moduleName={media}", f"-Drundle.tempDir={run_dir}",
               f"-Drundle.unextractedPosition={position[0] if position else -1}", *app_options]
    return run_java_side(work / "run", run_parameters, options=options, class_path=jars, cwd=run_dir)
