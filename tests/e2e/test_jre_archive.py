"""The bundled runtime archive for real: media files that carry a "jre.tar.gz" made by GNU tar
(or bsdtar, or Python's tarfile for what tools refuse to write) holding a stand-in runtime
(runtime_homes), run under Wine in quiet mode. The runs show the stand-in JVM reached from the
unpacked "jre", the launcher's result compared file by file with what tar itself extracts
(links skipped and logged), every failure of the unpacking with its log lines, message and exit
code, hostile archives that write nothing outside "jre", the installed runtime preferred (key
161) with the archive left alone, a packed runtime restored (key 153), and a language restart
that loads the unpacked runtime without unpacking again."""

import functools
import gzip
import hashlib
import http.server
import io
import os
import re
import shutil
import subprocess
import tarfile
import threading

import pytest

import launcher_harness as h
import runtime_homes as rh

MAIN_CLASS = "com.example.installer.Main"
CAPTION = "JRE archive test"
CORRUPTED = "The bundled JRE is corrupted. If you downloaded the setup file please download it again."
UNUSABLE = "Could not use bundled JRE. Please send this log file to your software vendor:"
# What the stand-ins write beside themselves while the launcher runs them.
RECORDS = {"standin.record", "jvm.record", "unpack200.record"}
FAILED = ["ERROR: untaring JRE was unsuccessful", "ERROR: Could not untar JRE"]


# ---------------------------------------------------------------------------- archives

def standin_home(path, script=()):
    """A stand-in runtime: bin\\java.exe (+ javaw.exe) with its script, bin\\client\\jvm.dll."""
    home = rh.make_runtime(path)
    if script:
        rh.jvm_script(home / "bin" / "client", *script)
    return home


def tar_gz(home, *options, tool="tar", names=(".",)):
    """The bytes of `tool -czf` over the home's content (names relative to it)."""
    out = home.parent / (home.name + ".tar.gz")
    subprocess.run([tool, *options, "-C", str(home), "-czf", str(out), *names], check=True, capture_output=True)
    return out.read_bytes()


def uncompressed_size(archive):
    """The tar stream's length (key 151), or 0 for what is no whole gzip stream."""
    try:
        return len(gzip.decompress(archive))
    except (OSError, EOFError):
        return 0


def crafted(entries, fmt=tarfile.GNU_FORMAT):
    """A gzip-compressed archive written entry by entry with tarfile: (name, kind, data) with kind
    "f" (file, data bytes), "d" (directory), "s" (symbolic link to data), "h" (hard link to data)."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as tar:
        for name, kind, data in entries:
            info = tarfile.TarInfo(name)
            if kind == "f":
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
            else:
                info.type = {"d": tarfile.DIRTYPE, "s": tarfile.SYMTYPE, "h": tarfile.LNKTYPE}[kind]
                info.linkname = data
                tar.addfile(info)
    return gzip.compress(buffer.getvalue())


def home_entries(home):
    """The stand-in home as tarfile entries (files and folders, no links)."""
    entries = []
    for root, dirs, files in os.walk(home):
        dirs.sort()
        relative = os.path.relpath(root, home)
        if relative != ".":
            entries.append((relative + "/", "d", ""))
        for name in sorted(files):
            path = os.path.join(root, name)
            entries.append((os.path.relpath(path, home), "f", open(path, "rb").read()))
    return entries


# ---------------------------------------------------------------------------- runs

config = h.MediaConfig(MAIN_CLASS, texts={"caption": CAPTION})
# Every run clears the variables the runtime search reads. What the run leaves is looked at:
# its cleanup is held.
run = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES, hold_cleanup=True)


def make_app(make_media, archive, files=None, **settings):
    # The archive's own uncompressed size unless the test gives another.
    return make_media(config(**{"jre_tar_size": uncompressed_size(archive), **settings}),
                      files={"jre.tar.gz": archive, "app.jar": b"PK app", **(files or {})})


def lines(result):
    return result.log.split("\n")


def assert_in_order(result, expected):
    found, at = lines(result), 0
    for line in expected:
        try:
            at = found.index(line, at) + 1
        except ValueError:
            pytest.fail(f"{line!r} is not in the log after line {at}:\n{result.log}")


def temp_dir(result):
    return re.search(r"^Temp dir: (.*)$", result.log, re.M).group(1)


def message(result):
    """The quiet run's message on standard error without the log path that ends it."""
    text = result.err.replace("\r\n", "\n")
    body, ending, log = text.rpartition("\n\nLog: ")
    assert ending, result.summary()
    assert h.to_linux(log.strip()).resolve() == result.log_path.resolve()
    return body


def tree(directory, skip=()):
    """{relative path with "/": bytes, or None for a folder} below a directory."""
    found = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), directory)] = None
        for name in files:
            if name in skip:
                continue
            path = os.path.join(root, name)
            found[os.path.relpath(path, directory)] = None if os.path.islink(path) else open(path, "rb").read()
    return found


# ---------------------------------------------------------------------------- the way through

def test_the_bundled_runtime_reaches_the_standin_jvm(make_media, tmp_path):
    home = standin_home(tmp_path / "home")
    archive = tar_gz(home)
    media = make_app(make_media, archive)
    result = run(media)
    assert result.exit_code == 0, result.summary()
    run_dir = temp_dir(result)
    java = (home / "bin" / "java.exe").stat().st_size
    assert_in_order(result, [
        "JRE included", "extracting JRE", f"extracting bin\\java.exe (size {java})", "untaring JRE was successful",
        f"JRE dir: {run_dir}\\jre", f"LoadDLL (0, {run_dir}\\jre, 0)", "Loading of JVM-DLL successful"])
    # The candidate check spells the path in lower case.
    assert f"trying {run_dir}\\jre\\bin\\client\\jvm.dll (exists 1)".lower() in result.log.lower()
    assert "ERROR: " not in result.log
    assert "JRE is packed" not in result.log


def runtime_like_tree(home):
    """A stand-in runtime with what real runtimes hold beside it: deep folders, names beyond 100
    characters, names beyond ASCII (the tools store UTF-8), empty files and folders, a symbolic
    and a hard link. Returns the link names."""
    standin_home(home, script=("main exit 7",))
    (home / "lib" / "security" / "policy" / "unlimited").mkdir(parents=True)
    (home / "lib" / "security" / "policy" / "unlimited" / "local_policy.jar").write_bytes(b"policy" * 100)
    long_dir = home / "legal" / ("java.desktop." + "d" * 60)
    long_dir.mkdir(parents=True)
    (long_dir / ("LICENSE-" + "l" * 60 + ".txt")).write_bytes(b"license\n")
    (home / "lib" / "empty.properties").write_bytes(b"")
    (home / "lib" / "empty" / "folder").mkdir(parents=True)
    (home / "lib" / "rt.jar").write_bytes(os.urandom(300000))
    (home / "lib" / "café.txt").write_bytes(b"cafe")
    # Beyond 100 bytes (a GNU long name, a pax path, the ustar prefix) and beyond the ANSI code page.
    wide = home / "lib" / ("ü" * 40) / "日本語"
    wide.mkdir(parents=True)
    (wide / ("é" * 20 + ".txt")).write_bytes(b"wide")
    os.symlink("java.exe", home / "bin" / "java-link.exe")
    os.link(home / "lib" / "rt.jar", home / "lib" / "rt-hard.jar")
    return ["bin/java-link.exe", "lib/rt-hard.jar"]


@pytest.mark.parametrize("tool,options", [
    ("tar", ["--format=gnu"]), ("tar", ["--format=ustar"]), ("tar", ["--format=pax"]), ("bsdtar", []),
], ids=["gnu", "ustar", "pax", "bsdtar"])
def test_the_unpacked_runtime_matches_what_tar_extracts(make_media, tmp_path, tool, options):
    home = tmp_path / "home"
    links = runtime_like_tree(home)
    archive = tar_gz(home, *options, tool=tool)
    media = make_app(make_media, archive)
    result = run(media)
    # The stand-in's main ends the process, so the run directory stays to be looked at.
    assert result.exit_code == 7, result.summary()
    (run_dir,) = result.run_dirs
    assert not (run_dir / "jre.tar.gz").exists(), "the archive is removed once unpacked"

    reference = tmp_path / "by-tar"
    reference.mkdir()
    (tmp_path / "archive.tar.gz").write_bytes(archive)
    subprocess.run(["tar", "-xzf", str(tmp_path / "archive.tar.gz"), "-C", str(reference)], check=True)
    expected = tree(reference)
    for link in links:
        del expected[link]
    assert tree(run_dir / "jre", skip=RECORDS) == expected
    assert expected["lib/empty/folder"] is None and expected["lib/empty.properties"] == b""
    assert expected["lib/café.txt"] == b"cafe"
    assert "extracting lib\\café.txt (size 4)" in lines(result), result.log
    skipped = [line for line in lines(result) if line.startswith("skipping link ")]
    # The hard link is the second of its two names that the tool met; either way it is skipped.
    assert len(skipped) == 2 and "skipping link bin\\java-link.exe" in skipped, result.log
    assert "ERROR: " not in result.log


def test_files_listed_before_their_folders_get_the_folders_made(make_media, tmp_path):
    home = standin_home(tmp_path / "home", script=("main exit 7",))
    (home / "lib" / "deep" / "er").mkdir(parents=True)
    (home / "lib" / "deep" / "er" / "x.txt").write_bytes(b"x")
    names = [str(p.relative_to(home)) for p in sorted(home.rglob("*")) if p.is_file()]
    archive = tar_gz(home, "--no-recursion", names=names)
    assert not any(m.isdir() for m in tarfile.open(fileobj=io.BytesIO(archive)))
    result = run(make_app(make_media, archive))
    assert result.exit_code == 7, result.summary()
    (run_dir,) = result.run_dirs
    assert (run_dir / "jre" / "lib" / "deep" / "er" / "x.txt").read_bytes() == b"x"


# ---------------------------------------------------------------------------- failures

def only_folders(tmp_path):
    (tmp_path / "dirs" / "bin" / "client").mkdir(parents=True)
    return tar_gz(tmp_path / "dirs")


def cut_in_data(tmp_path):
    home = standin_home(tmp_path / "home")
    whole = gzip.decompress(tar_gz(home, "--format=ustar", names=["bin/client/jvm.dll"]))
    # The library's header, then half of its data.
    size = (home / "bin" / "client" / "jvm.dll").stat().st_size
    return gzip.compress(whole[:512 + size // 2]), size


def bad_crc(tmp_path):
    archive = bytearray(tar_gz(standin_home(tmp_path / "home")))
    archive[-8] ^= 0xFF
    return bytes(archive)


def bad_checksum(tmp_path):
    data = bytearray(gzip.decompress(tar_gz(standin_home(tmp_path / "home"), "--format=ustar")))
    data[512 + 5] ^= 0x01  # the second header's name
    return gzip.compress(bytes(data))


def bad_size(tmp_path):
    data = bytearray(gzip.decompress(crafted([("a.txt", "f", b"a"), ("b.txt", "f", b"bb")])))
    second = 1024
    data[second + 124:second + 136] = b"0000000x002\0"
    checksum = sum(data[second:second + 148]) + 8 * 32 + sum(data[second + 156:second + 512])
    data[second + 148:second + 156] = b"%06o\0 " % checksum
    return gzip.compress(bytes(data))


def sparse(tmp_path):
    """GNU tar's sparse file (type "S"): two MiB with four bytes of data in the middle."""
    home = standin_home(tmp_path / "home")
    (home / "lib").mkdir(exist_ok=True)
    with open(home / "lib" / "sparse.bin", "wb") as f:
        f.truncate(2 << 20)
        f.seek(1 << 20)
        f.write(b"data")
    return tar_gz(home, "--sparse", "--format=gnu", names=["bin", "lib"])


def no_magic_after_files(tmp_path):
    """A runtime cut at an entry boundary, then other data: no end of the archive."""
    whole = gzip.decompress(tar_gz(standin_home(tmp_path / "home"), "--format=ustar", names=["bin"]))
    cut = whole.rstrip(b"\0")
    cut += b"\0" * (-len(cut) % 512)
    return gzip.compress(cut + b"not a tar header " * 64)


FAILURES = {
    "not gzip, too short for a header": (lambda t: b"not really a runtime", ["ERROR: unexpected eof"]),
    "empty gzip stream": (lambda t: gzip.compress(b""), ["ERROR: unexpected eof"]),
    "no ustar magic": (lambda t: gzip.compress(b"x" * 2048), ["ERROR: no magic number"]),
    "only folders": (only_folders, ["ERROR: no magic number"]),
    "damaged gzip data": (bad_crc, ["ERROR: gzread failed"]),
    "header checksum": (bad_checksum, ["ERROR: checksum of the tar header at offset 512 does not match"]),
    "size not octal": (bad_size, ["ERROR: size of b.txt is not an octal number"]),
    "unsafe name": (lambda t: crafted([("a.txt", "f", b"a"), ("../evil.txt", "f", b"x")]),
                    ["ERROR: entry name ../evil.txt leaves the JRE directory", "ERROR: extract file failed"]),
    "sparse file": (sparse, ["ERROR: entry lib\\sparse.bin is a sparse file, which cannot be extracted",
                             "ERROR: extract file failed"]),
    # Kept on purpose: a header without the magic after files is taken for a cut runtime.
    "no ustar magic after files": (no_magic_after_files, ["ERROR: no magic number"]),
}


@pytest.mark.parametrize("case", FAILURES, ids=list(FAILURES))
def test_an_archive_that_cannot_be_unpacked_is_reported_as_corrupted(make_media, tmp_path, case):
    make, expected = FAILURES[case]
    result = run(make_app(make_media, make(tmp_path)))
    assert result.exit_code == 1, result.summary()
    assert message(result) == CORRUPTED
    assert_in_order(result, ["extracting JRE", *expected, *FAILED])
    assert "JRE dir: " not in result.log and "ERROR: Could not create JRE dir" not in result.log


def test_an_entry_shorter_than_its_header_says(make_media, tmp_path):
    archive, size = cut_in_data(tmp_path)
    result = run(make_app(make_media, archive))
    assert result.exit_code == 1, result.summary()
    assert message(result) == CORRUPTED
    assert_in_order(result, [f"extracting bin\\client\\jvm.dll (size {size})",
                             f"ERROR: sizes don't match: {size // 2}, {size}", "ERROR: extract file failed", *FAILED])


def test_an_archive_that_cannot_be_opened(make_media, tmp_path):
    # A folder by the archive's name is found, but gzopen cannot open it.
    media = make_media(config(), files={"jre.tar.gz\\x.txt": b"x"})
    result = run(media)
    assert result.exit_code == 1, result.summary()
    assert message(result) == CORRUPTED
    assert_in_order(result, ["JRE included", "extracting JRE", "ERROR: Could not open gz-file", FAILED[-1]])


# Beyond the 255 characters that a name may have (on Windows and on Wine's Unix side).
LONG_NAME = "lib/" + "n" * 300
# entries after a first file, the name that cannot be created
UNCREATABLE = {
    "a character Windows refuses": ([("bin/", "d", ""), ("bin/bad|name.txt", "f", b"x")], "bin\\bad|name.txt"),
    "a file over a folder": ([("lib/", "d", ""), ("lib/a.txt", "f", b"a"), ("lib", "f", b"x")], "lib"),
    "a name beyond 255 characters": ([(LONG_NAME, "f", b"x")], LONG_NAME.replace("/", "\\")),
}


@pytest.mark.parametrize("case", UNCREATABLE, ids=list(UNCREATABLE))
def test_a_file_that_cannot_be_created_ends_the_run(make_media, tmp_path, case):
    entries, name = UNCREATABLE[case]
    archive = crafted([("first.txt", "f", b"1")] + entries)
    result = run(make_app(make_media, archive))
    assert result.exit_code == 1, result.summary()
    assert message(result) == f"Could not open file {name}\n"
    assert f"ERROR: Could not open file {name}\n" in result.log
    assert "untaring JRE was" not in result.log, "the process ends at once"
    # The archive was closed first, so the exit removed it with the run directory.
    assert result.run_dirs == [], result.tmp_entries


def test_an_existing_jre_folder_is_logged_and_used(make_media, tmp_path):
    archive = tar_gz(standin_home(tmp_path / "home"))
    result = run(make_app(make_media, archive, files={"jre\\readme.txt": b"already here"}))
    assert result.exit_code == 0, result.summary()
    assert_in_order(result, ["extracting JRE", "ERROR: Could not create JRE dir", "untaring JRE was successful",
                             "Loading of JVM-DLL successful"])


def test_an_unusable_runtime_falls_back_to_the_search(make_media, tmp_path):
    home = standin_home(tmp_path / "home")
    shutil.rmtree(home / "bin" / "client")
    media = make_app(make_media, tar_gz(home), search_sequence="B.\\installed")
    installed = standin_home(media.parent / "installed", script=("main exit 9",))
    result = run(media)
    assert result.exit_code == 9, result.summary()
    assert_in_order(result, ["untaring JRE was successful", "JRE dir: " + temp_dir(result) + "\\jre",
                             "ERROR: Could not load bundled JRE. Trying to find another JRE.",
                             "Loading of JVM-DLL successful"])
    assert rh.loads(installed / "bin" / "client"), "the installed runtime's JVM was loaded"


def test_no_runtime_at_all_is_fatal(make_media, tmp_path):
    home = standin_home(tmp_path / "home")
    shutil.rmtree(home / "bin" / "client")
    result = run(make_app(make_media, tar_gz(home), search_sequence="B.\\absent"))
    assert result.exit_code == 1, result.summary()
    assert message(result) == UNUSABLE
    assert_in_order(result, ["ERROR: Could not load bundled JRE. Trying to find another JRE.",
                             "ERROR: Could not find another JRE."])


# ---------------------------------------------------------------------------- hostile archives

HOSTILE = {
    "parent": ([("../../escaped.txt", "f", b"x")], "entry name ../../escaped.txt leaves the JRE directory"),
    "parent inside": ([("bin/../../../escaped.txt", "f", b"x")],
                      "entry name bin/../../../escaped.txt leaves the JRE directory"),
    "absolute": ([("/escaped.txt", "f", b"x")], "entry name /escaped.txt leaves the JRE directory"),
    "drive": ([("C:/escaped.txt", "f", b"x")], "entry name C:/escaped.txt leaves the JRE directory"),
    "drive relative": ([("C:escaped.txt", "f", b"x")], "entry name C:escaped.txt leaves the JRE directory"),
    "stream": ([("bin:escaped.txt", "f", b"x")], "entry name bin:escaped.txt leaves the JRE directory"),
    "device": ([("lib/NUL.txt", "f", b"x")], "entry name lib/NUL.txt is a reserved device name"),
    "port": ([("COM1", "f", b"x")], "entry name COM1 is a reserved device name"),
    "case": ([("lib/Tools.jar", "f", b"a"), ("LIB/tools.JAR", "f", b"b")],
             "entry name LIB\\tools.JAR differs only in case from lib\\Tools.jar"),
    "link then file": ([("lib", "s", "../../.."), ("lib/escaped.txt", "f", b"x")],
                       "entry name lib\\escaped.txt lies below the link lib"),
    "link then same name": ([("bin/escaped.txt", "s", "../../../escaped.txt"), ("bin/escaped.txt", "f", b"x")],
                            "entry name bin\\escaped.txt is also the name of a link"),
    "long name": ([("../" * 2 + "x" * 120 + "/escaped.txt", "f", b"x")], "entry name ../../xxxx"),
    # tarfile writes the bytes of a surrogate escape as they are: Latin-1 "é".
    "not UTF-8": ([("caf\udce9.txt", "f", b"x")], "entry name caf\\xE9.txt is not valid UTF-8"),
    "case beyond ASCII": ([("lib/Café.txt", "f", b"a"), ("LIB/CAFÉ.txt", "f", b"b")],
                          "entry name LIB\\CAFÉ.txt differs only in case from lib\\Café.txt"),
}


@pytest.mark.parametrize("case", HOSTILE, ids=list(HOSTILE))
def test_hostile_archives_write_nothing_outside_jre(make_media, tmp_path, case):
    entries, line = HOSTILE[case]
    archive = crafted([("bin/", "d", ""), ("bin/first.txt", "f", b"1")] + entries + [("last.txt", "f", b"z")],
                      fmt=tarfile.PAX_FORMAT if case == "long name" else tarfile.GNU_FORMAT)
    media = make_app(make_media, archive)
    drive_c = set(os.listdir(h.wine_prefix() / "drive_c"))
    before = tree(media.parent)
    result = run(media)
    assert result.exit_code == 1, result.summary()
    assert message(result) == CORRUPTED
    errors = [l for l in lines(result) if l.startswith("ERROR: ")]
    assert errors[0].startswith("ERROR: " + line), result.log
    assert errors[1:] == ["ERROR: extract file failed", *FAILED], result.log
    assert "extracting last.txt" not in result.log
    # Nothing beside the run directory, next to the media file or on drive C.
    assert [e for e in result.tmp_entries if "escaped" in e] == []
    assert tree(media.parent) == before
    assert set(os.listdir(h.wine_prefix() / "drive_c")) == drive_c


@pytest.fixture
def served():
    """A server on 127.0.0.1 that answers every GET with the bytes put in `served.body`."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Length", str(len(server.body)))
            self.end_headers()
            self.wfile.write(server.body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.body = b""
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield server
    server.shutdown()
    server.server_close()


@pytest.mark.parametrize("case", ["parent", "drive", "link then file", "case"])
def test_a_hostile_downloaded_archive_writes_nothing_outside_jre(make_media, served, case):
    entries, line = HOSTILE[case]
    served.body = crafted([("bin/", "d", ""), ("bin/first.txt", "f", b"1")] + entries)
    url = "http://127.0.0.1:%d/jre.tar.gz" % served.server_address[1]
    media = make_media(config(search_sequence="", auto_download=1, download_url=url,
                              download_sha256=hashlib.sha256(served.body).hexdigest()))
    drive_c = set(os.listdir(h.wine_prefix() / "drive_c"))
    result = run(media, env={"http_proxy": None, "HTTP_PROXY": None, "no_proxy": None})
    assert result.exit_code == 1, result.summary()
    assert message(result) == CORRUPTED
    assert_in_order(result, ["No JRE included", "extracting JRE", "ERROR: " + line, "ERROR: extract file failed",
                             *FAILED])
    assert [e for e in result.tmp_entries if "escaped" in e] == []
    assert set(os.listdir(h.wine_prefix() / "drive_c")) == drive_c


# ---------------------------------------------------------------------------- keys 161 and 153, restart

def test_preferring_an_installed_runtime_leaves_the_archive_alone(make_media, tmp_path):
    archive = tar_gz(standin_home(tmp_path / "home"))
    media = make_app(make_media, archive, prefer_installed=1, search_sequence="B.\\installed")
    installed = standin_home(media.parent / "installed", script=("main exit 8",))
    result = run(media)
    assert result.exit_code == 8, result.summary()
    assert "JRE included" in result.log and "extracting JRE" not in result.log
    (run_dir,) = result.run_dirs
    assert (run_dir / "jre.tar.gz").read_bytes() == archive
    assert not (run_dir / "jre").exists()
    assert rh.loads(installed / "bin" / "client")


def test_a_packed_runtime_is_restored(make_media, tmp_path):
    home = rh.make_packed(tmp_path / "home")
    rh.unpack_script(home / "bin")
    rh.jvm_script(home / "bin" / "client", "main exit 7")
    media = make_app(make_media, tar_gz(home), jre_packed=1)
    result = run(media)
    assert result.exit_code == 7, result.summary()
    (run_dir,) = result.run_dirs
    jre = run_dir / "jre"
    for jar, packed in rh.PACKED_PATHS.items():
        assert (jre / packed[:-5]).read_bytes() == rh.packed_content(jar)
        assert not (jre / packed).exists()
    assert len(rh.unpack_calls(jre / "bin")) == len(rh.PACKED_PATHS)
    assert_in_order(result, ["untaring JRE was successful", "JRE is packed", "Unpacking JRE", "Unpacking JRE done",
                             "JRE dir: " + temp_dir(result) + "\\jre", "Loading of JVM-DLL successful"])


def test_a_language_restart_loads_the_unpacked_runtime(make_media, tmp_path):
    media = make_app(make_media, tar_gz(standin_home(tmp_path / "home")))
    # The restarted process runs in the first run's directory, which holds "jre" only.
    run_dir = tmp_path / "restart"
    standin_home(run_dir / "jre", script=("main exit 6",))
    result = run(media, "__vlkt_lang_restart", "de", quiet=False, cwd=run_dir)
    assert result.exit_code == 6, result.summary()
    dir_win = h.to_windows(run_dir)
    assert_in_order(result, [f"Checking extracted JRE: {dir_win}\\jre", "JRE included",
                             f"JRE dir: {dir_win}\\jre", "Loading of JVM-DLL successful"])
    assert "extracting JRE" not in result.log and "untaring" not in result.log
    assert rh.loads(run_dir / "jre" / "bin" / "client")


# ---------------------------------------------------------------------------- the preparation dialog

@pytest.mark.parametrize("total", ["right", "too small"])
def test_the_bar_moves_through_the_unpacking_phase(make_media, tmp_path, total):
    """With the preparation dialog the bar moves from 100 to at most 200 while the archive is
    unpacked (by the stream's position against key 151), then the packed jars take it on. A
    key 151 below the archive's size leaves the bar at 200 (not at the end of its range)."""
    packed = total == "right"
    home = rh.make_packed(tmp_path / "home") if packed else standin_home(tmp_path / "home")
    rh.jvm_script(home / "bin" / "client", "main exit 7")
    # Enough entries and data that the unpacking takes a while under Wine.
    (home / "lib").mkdir(exist_ok=True)
    (home / "lib" / "big.bin").write_bytes(os.urandom(16 << 20))
    for i in range(800):
        (home / "lib" / ("f%04d.txt" % i)).write_bytes(b"x" * 700)
    archive = tar_gz(home)
    settings = {"jre_packed": 1} if packed else {"jre_tar_size": 100000}
    media = make_app(make_media, archive, launcher_type=1, **settings)
    positions = []
    # Runs whose main ended the process left the install-started mark: no previous-run question.
    h.reg_delete(r"HKCU\SOFTWARE\corvane\rundle", "InstallStarted")
    with h.launch(media, "-nocheck", quiet=False, clear=h.RUNTIME_VARIABLES, wait=False) as process:
        dialog = process.wait_for_window(cls="MyDialogClass", timeout=20)
        while process.alive():
            try:
                positions.append(h.progress(dialog, 1001).pos)
            except h.HarnessError:
                break
        result = process.wait(60)
    assert result.exit_code == 7, result.summary()
    assert max(positions) <= 390, positions
    if packed:
        unpacking = [p for p in positions if 100 < p < 200]
        assert len(unpacking) >= 2, positions
        assert unpacking == sorted(unpacking), positions
        assert_in_order(result, ["untaring JRE was successful", "JRE is packed", "Unpacking JRE done"])
    else:
        assert 200 in positions, positions
        assert "JRE is packed" not in result.log


# ---------------------------------------------------------------------------- "runtime" in the configuration

def published_runtime(top):
    """A stand-in runtime below one top folder, as runtimes are published: deep folders, names
    beyond 100 characters, an empty file and an empty folder."""
    standin_home(top, script=("main exit 7",))
    long_dir = top / "legal" / ("java.desktop." + "d" * 60)
    long_dir.mkdir(parents=True)
    (long_dir / ("LICENSE-" + "l" * 60 + ".txt")).write_bytes(b"license\n")
    (top / "lib" / "empty" / "folder").mkdir(parents=True)
    (top / "lib" / "empty.properties").write_bytes(b"")
    (top / "lib" / "rt.jar").write_bytes(os.urandom(300000))


def included_archive(media):
    """The bytes of the included "jre.tar.gz" as the media file carries them."""
    info = h.inspect_media(media)
    (entry,) = [f for f in info["files"] if f["name"] == "jre.tar.gz"]
    data = media.read_bytes()[entry["offset"]:entry["offset"] + entry["size"]]
    return bytes(b ^ 0x9D for b in data), info


@pytest.mark.parametrize("packer", ["folder", "folder with its top", "zip", "bsdtar", "gnu tar"])
def test_a_runtime_from_a_folder_or_a_published_archive_unpacks_file_by_file(make_media, tmp_path, packer):
    published = tmp_path / "published"
    top = published / "jdk8u392-b08-jre"
    published_runtime(top)
    packed = {
        "folder": top,
        "folder with its top": published,
        "zip": tmp_path / "runtime.zip",
        "bsdtar": tmp_path / "runtime-bsdtar.tar.gz",
        "gnu tar": tmp_path / "runtime-gnu.tar.gz",
    }[packer]
    if packer == "zip":
        subprocess.run(["zip", "-qr", str(packed), top.name], cwd=published, check=True)
    elif packer == "bsdtar":
        subprocess.run(["bsdtar", "-czf", str(packed), "-C", str(published), top.name], check=True)
    elif packer == "gnu tar":
        subprocess.run(["tar", "-czf", str(packed), "-C", str(published), top.name], check=True)
    # Only the main class, the jars and the runtime: every text is the builder's default.
    config = {"settings": {"main_class": MAIN_CLASS, "class_path": [{"jar": "lib\\util.jar"}]},
              "runtime": str(packed)}
    media = make_media(config, files={"app.jar": b"PK app", "lib\\util.jar": b"PK util"})

    # Key 151 is the tar stream's size; the archive holds the runtime's files at its top.
    archive, info = included_archive(media)
    assert int(info["narrow"]["151"]) == len(gzip.decompress(archive))
    with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
        assert all(m.isfile() or m.isdir() for m in tar.getmembers())
        assert "bin/java.exe" in tar.getnames()

    result = run(media)
    assert result.exit_code == 7, result.summary()
    (run_dir,) = result.run_dirs
    assert tree(run_dir / "jre", skip=RECORDS) == tree(top, skip=RECORDS)
    # The bundled runtime's JVM started with both jars on the class path.
    run_win = temp_dir(result)
    options = rh.jvm_options(run_dir / "jre" / "bin" / "client")
    assert options[-1] == f"-Djava.class.path={run_win}\\app.jar;{run_win}\\lib\\util.jar;", options
