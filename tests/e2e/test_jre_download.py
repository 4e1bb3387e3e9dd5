"""The runtime download for real: media files without a runtime anywhere fetch "jre.tar.gz"
from a real HTTP server on 127.0.0.1 (tests/harness/http_server.py) through the system's
WinINet, check its SHA-256 with the system's bcrypt and hand it to the extraction. Quiet mode
("-q" with auto_download): the messages go to stderr. Every failure of the transfer shows its
log line and the configured message, exits with 1 and leaves no "jre.tar.gz" behind; the
server's record shows what the launcher asked for (how often, with which agent). Redirects are
followed by the launcher itself and logged (ten at most, http and https only); a server that
never answers, answers slowly or sends slowly meets the limits, made short for the tests through
keys 10012 (stall), 10015 (one response) and 10016 (the tries for a length)."""

import functools
import hashlib
import os
import re
import shutil
import subprocess
import time

import pytest

import launcher_harness as h
import runtime_homes as rh
from http_server import http_server  # noqa: F401 (fixture)

MAIN_CLASS = "com.example.installer.Main"
CAPTION = "Download test"
TEXTS = {
    "caption": CAPTION,
    "download_failed": "The runtime could not be downloaded.",
    "download_init_failed": "The download cannot be started.",
    "download_status": "Downloading the Java runtime",
    "connecting": "Connecting",
    "download_progress": "%.2f MB of %.2f MB (%.1f%%) at %.1f kb/s",
}
AGENT = "velkit download agent"
TRYING = "No JRE found. Trying to download.\n"
SYSTEM_WININET = "Loaded C:\\windows\\system32\\wininet.dll"
MIB = 1 << 20


# ---------------------------------------------------------------------------- helpers

def runtime_archive(tmp_path, name="jre.tar.gz", main="exit 42"):
    """A runtime home (stand-ins, its scripted JVM ending the process with 42) packed by tar
    as a gzip-compressed ustar archive; returns its path."""
    home = rh.make_runtime(tmp_path / (name + "-home"))
    rh.jvm_script(home / "bin" / "client", f"main {main}")
    archive = tmp_path / name
    entries = sorted(os.listdir(home))
    subprocess.run(["tar", "--format=ustar", "-czf", str(archive), "-C", str(home), *entries], check=True)
    return archive


def digest(data):
    return hashlib.sha256(data).hexdigest()


config = h.MediaConfig(MAIN_CLASS, texts=TEXTS, search_sequence="", auto_download=1)
# Every run removes the variables the runtime search reads, so that no runtime is found.
# What a quiet run leaves is looked at: its cleanup is held.
launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES, hold_cleanup=True, timeout=60)


def make_download(make_media, url, settings=None, archive=None, sha256=None, texts=None, files=None,
                  unverified=False, keys=None):
    """A media file that finds no runtime and downloads one from `url` at once. The digest
    comes from the archive file (computed by the builder) or is given."""
    all_settings = {"download_url": url}
    if sha256 is not None:
        all_settings["download_sha256"] = sha256
    if unverified:
        all_settings["download_unverified"] = 1
    all_settings.update(settings or {})
    sections = {}
    if archive is not None:
        sections["download_archive"] = str(archive)
    if keys:
        sections["keys"] = {str(k): v for k, v in keys.items()}
    return make_media(config(texts=texts, sections=sections, **all_settings), files=files)


def overrides(*entries):
    """WINEDLLOVERRIDES for one run: the harness's own and these."""
    return ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES"), *entries]))


def message(result):
    """The quiet run's message on stderr without the log path that ends it."""
    text = result.err.replace("\r\n", "\n")
    assert result.log_path is not None, result.summary()
    body, separator, log = text.rpartition("\n\nLog: ")
    assert separator, text
    assert log.strip().lower().endswith(result.log_path.name.lower()), text
    return body


def archives_left(result):
    return sorted(p for p in result.tmp_dir.rglob("*") if p.name.lower() == "jre.tar.gz")


def assert_runtime_started(result):
    """The accepted archive was unpacked and its runtime started: its JVM ran main, which
    ended the process with 42 (so the run directory stays, the archive gone from it)."""
    assert result.exit_code == 42, result.summary()
    h.assert_in_order(h.log_lines(result), "Done", "extracting JRE", "untaring JRE was successful",
                    "Loading of JVM-DLL successful", "calling main")
    assert len(result.run_dirs) == 1, result.summary()
    events = rh.jvm_events(result.run_dirs[0] / "jre" / "bin" / "client")
    assert len([e for e in events if e.startswith("main ")]) == 1, events
    assert archives_left(result) == []


# ---------------------------------------------------------------------------- good downloads

def test_archive_is_downloaded_verified_unpacked_and_started(make_media, http_server, tmp_path):
    archive = runtime_archive(tmp_path)
    data = archive.read_bytes()
    http_server.route("/jre.tar.gz", body=data)
    media = make_download(make_media, http_server.url("/jre.tar.gz"), archive=archive)
    result = launch(media)

    assert result.out.replace("\r\n", "\n") == TRYING, result.summary()
    h.assert_in_order(h.log_lines(result), "No JRE included", f"Download location: {http_server.url('/jre.tar.gz')}",
                    "Downloading JRE", SYSTEM_WININET,
                    "HTTP status 200", re.compile(rf"file size: {len(data)}, handle [0-9A-Fa-f]+"),
                    "download successful", f"SHA-256 of jre.tar.gz matches: {digest(data)}", "Done")
    assert "ERROR: " not in result.log, result.log
    requests = http_server.requests()
    assert [r.path for r in requests] == ["/jre.tar.gz"]
    assert requests[0].headers.get("User-Agent") == AGENT
    assert_runtime_started(result)


# Redirects, followed by the launcher itself: (path, status, Location) per hop, then the
# path where the last one leads, which serves the archive. {url} stands for the server's
# root, {host} for its address and port.
REDIRECTS = {
    "absolute": ([("/latest", 302, "{url}/jre.tar.gz")], "/jre.tar.gz"),
    "relative to the folder": ([("/a/b/latest", 302, "jre.tar.gz")], "/a/b/jre.tar.gz"),
    "with dot segments": ([("/a/b/latest", 301, "../c/./jre.tar.gz")], "/a/c/jre.tar.gz"),
    "from the root": ([("/a/latest", 307, "/jre.tar.gz")], "/jre.tar.gz"),
    "without a scheme": ([("/latest", 308, "//{host}/x/jre.tar.gz")], "/x/jre.tar.gz"),
    "ten in a row, each status twice": (
        [(f"/r{n}", status, f"/r{n + 1}") for n, status in zip(range(1, 10), [301, 302, 303, 307, 308] * 2)]
        + [("/r10", 302, "/jre.tar.gz")], "/jre.tar.gz"),
}


@pytest.mark.parametrize("case", REDIRECTS)
def test_redirects_are_followed_and_logged(make_media, http_server, tmp_path, case):
    hops, target = REDIRECTS[case]
    archive = runtime_archive(tmp_path)
    data = archive.read_bytes()
    root = http_server.url("")
    http_server.route(target, body=data)
    for path, status, location in hops:
        http_server.route(path, status=status, body=b"moved",
                          headers={"Location": location.format(url=root, host=f"127.0.0.1:{http_server.port}")})
    media = make_download(make_media, http_server.url(hops[0][0]), sha256=digest(data))
    result = launch(media)

    paths = [path for path, _, _ in hops] + [target]
    assert [r.path for r in http_server.requests()] == paths
    followed = [f"Redirected (HTTP status {status}) to {root}{path}" for (_, status, _), path in zip(hops, paths[1:])]
    lines = h.log_lines(result)
    h.assert_in_order(lines, f"Download location: {http_server.url(hops[0][0])}", *followed, "HTTP status 200",
                      re.compile(rf"file size: {len(data)}, .*"), "download successful",
                      f"SHA-256 of jre.tar.gz matches: {digest(data)}", "Done")
    assert len([l for l in lines if l.startswith("Redirected ")]) == len(hops)
    assert_runtime_started(result)


# A slow link that goes on sending: the stall limit (2.5 s here) counts bytes, not full
# transfer buffers. Route options of a body of 1200 bytes, which takes longer than the limit.
SLOW_BUT_LIVE = {
    "300 bytes per second": dict(rate=300),
    "pauses shorter than the stall limit": dict(pause_at={400: 1.5, 800: 1.5}),
}


@pytest.mark.parametrize("case", SLOW_BUT_LIVE)
def test_slow_but_live_link_is_not_a_stall(make_media, http_server, case):
    body = os.urandom(1200)
    http_server.route("/jre.tar.gz", body=body, **SLOW_BUT_LIVE[case])
    media = make_download(make_media, http_server.url("/jre.tar.gz"), sha256=digest(body), keys={"10012": 2500})
    result = launch(media)

    # Not an archive: the download is whole and verified, its extraction fails.
    assert result.exit_code == 1, result.summary()
    h.assert_in_order(h.log_lines(result), "Downloading JRE", re.compile(r"file size: 1200, handle .*"),
                      "download successful", f"SHA-256 of jre.tar.gz matches: {digest(body)}", "Done",
                      "extracting JRE")
    assert "No data received" not in result.log
    assert [r.path for r in http_server.requests()] == ["/jre.tar.gz"]


def test_unverified_download_is_logged_and_left_to_the_extraction(make_media, http_server, tmp_path):
    archive = runtime_archive(tmp_path)
    data = archive.read_bytes()
    http_server.route("/jre.tar.gz", body=data)
    media = make_download(make_media, http_server.url("/jre.tar.gz"), unverified=True)
    result = launch(media)

    h.assert_in_order(h.log_lines(result), "download successful",
                    "The downloaded runtime archive jre.tar.gz was not verified (download_unverified); "
                    "only its gzip trailer is checked while it is unpacked", "Done")
    assert "SHA-256" not in result.log
    assert_runtime_started(result)


def test_unverified_damaged_archive_is_caught_by_its_gzip_trailer(make_media, http_server, tmp_path):
    archive = runtime_archive(tmp_path)
    data = bytearray(archive.read_bytes())
    data[-6] ^= 0xFF  # the trailer's CRC-32: every tar entry still reads
    http_server.route("/jre.tar.gz", body=bytes(data))
    media = make_download(make_media, http_server.url("/jre.tar.gz"), unverified=True)
    result = launch(media)

    assert result.exit_code == 1, result.summary()
    h.assert_in_order(h.log_lines(result), "download successful", re.compile(r"The downloaded runtime archive .*"),
                    "Done", "extracting JRE", "ERROR: Could not untar JRE")
    assert "Loading of JVM-DLL successful" not in result.log


def test_dlls_beside_the_media_file_are_not_used(make_media, http_server, tmp_path):
    """WinINet and bcrypt come from the system directory. With Wine told to prefer native
    DLLs, a plain LoadLibrary("wininet.dll") would take the planted one (a DLL without the
    functions) from the executable's folder, which is also the current directory here."""
    archive = runtime_archive(tmp_path)
    data = archive.read_bytes()
    http_server.route("/jre.tar.gz", body=data)
    media = make_download(make_media, http_server.url("/jre.tar.gz"), archive=archive)
    for name in ("wininet.dll", "bcrypt.dll"):
        shutil.copyfile(rh.standin("jvm_noexport.dll"), media.parent / name)
    result = launch(media, env={"WINEDLLOVERRIDES": overrides("wininet,bcrypt=n,b")})

    h.assert_in_order(h.log_lines(result), SYSTEM_WININET, "download successful",
                    f"SHA-256 of jre.tar.gz matches: {digest(data)}", "Done")
    assert_runtime_started(result)


# ---------------------------------------------------------------------------- failures

def line(pattern):
    return re.compile(pattern)


def no_length_lines():
    return [line(rf"ERROR: HttpQueryInfo \(try {n}\) failed with error code 12150") for n in range(1, 21)]


def redirect_lines(count, status=302, path="/jre.tar.gz"):
    return [line(rf"Redirected \(HTTP status {status}\) to http://127\.0\.0\.1:\d+{re.escape(path)}")] * count


# route options (None: no server), settings, expected log lines after "Downloading JRE",
# the message's text key, the number of requests the server sees.
FAILURES = {
    "404 with a body and a length: saved, then refused by its digest": (
        dict(status=404, body=b"<html><body>Not here</body></html>"), {},
        ["HTTP status 404", line(r"file size: 34, handle .*"), "download successful",
         line(rf"ERROR: SHA-256 of jre\.tar\.gz is {digest(b'<html><body>Not here</body></html>')}, "
              r"expected {digest}")],
        "download_failed", 1),
    "another archive than the digest names": (
        dict(body=b"\x1f\x8b" + b"not the archive" * 100), {},
        ["download successful", line(r"ERROR: SHA-256 of jre\.tar\.gz is [0-9a-f]{64}, expected {digest}")],
        "download_failed", 1),
    "no Content-Length: 20 tries 300 ms apart, reopening each time": (
        dict(body=b"x" * 5000, length=None), {},
        [*no_length_lines(), "ERROR: Giving up"],
        "download_failed", 21),
    "the reopening during the tries fails": (
        dict(body=b"x" * 5000, length=None, refuse_after=1), {},
        [line(r"ERROR: HttpQueryInfo \(try 1\) failed with error code 12150"),
         line(r"ERROR: InternetOpenUrl 2 failed with error code \d+")],
        "download_failed", None),
    "a body shorter than its length": (
        dict(body=b"y" * 100000, length=150000), {},
        [line(r"file size: 150000, .*"), line(r"ERROR: InternetReadFile failed with error code \d+")],
        "download_failed", 1),
    "a server that stalls in the middle": (
        dict(body=b"z" * 300000, stall_after=128 * 1024), {"keys": {"10012": 1500}},
        [line(r"file size: 300000, .*"), "ERROR: No data received for 1500 ms",
         "ERROR: InternetReadFile failed with error code 12002"],
        "download_failed", 1),
    "a redirect loop: ten redirects followed, the eleventh refused": (
        dict(status=302, headers={"Location": "/jre.tar.gz"}), {},
        [*redirect_lines(10), "ERROR: More than 10 redirects",
         "ERROR: InternetOpenUrl failed with error code 12156"],
        "download_failed", 11),
    "a redirect to ftp": (
        dict(status=301, headers={"Location": "ftp://127.0.0.1/jre.tar.gz"}), {},
        ["ERROR: Redirect to ftp://127.0.0.1/jre.tar.gz refused: only http and https are followed",
         "ERROR: InternetOpenUrl failed with error code 12156"],
        "download_failed", 1),
    "a redirect to a file": (
        dict(status=302, headers={"Location": "file:///C:/windows/win.ini"}), {},
        ["ERROR: Redirect to file:///C:/windows/win.ini refused: only http and https are followed",
         "ERROR: InternetOpenUrl failed with error code 12156"],
        "download_failed", 1),
    "a server that never sends its headers": (
        dict(silent_after=0), {"keys": {"10015": 1500}},
        ["ERROR: No response within 1500 ms", "ERROR: InternetOpenUrl failed with error code 12002"],
        "download_failed", 1),
    "slow redirects that together outlast the response limit": (
        dict(status=302, headers={"Location": "/jre.tar.gz"}, header_delay=0.5), {"keys": {"10015": 3000}},
        [*redirect_lines(2), "ERROR: No response within 3000 ms",
         "ERROR: InternetOpenUrl failed with error code 12002"],
        "download_failed", None),
    "no length, then a reopening that is never answered": (
        dict(body=b"x" * 5000, length=None, silent_after=1), {"keys": {"10015": 3000}},
        [line(r"ERROR: HttpQueryInfo \(try 1\) failed with error code 12150"), "ERROR: No response within 3000 ms",
         "ERROR: InternetOpenUrl 2 failed with error code 12002"],
        "download_failed", 2),
    "slow answers without a length until the whole wait is spent": (
        dict(body=b"x" * 5000, length=None, header_delay=0.4), {"keys": {"10015": 5000, "10016": 2500}},
        [line(r"ERROR: HttpQueryInfo \(try 1\) failed with error code 12150"),
         "ERROR: No content length within 2500 ms", "ERROR: Giving up"],
        "download_failed", None),
    "nothing listens": (
        None, {},
        [line(r"ERROR: InternetOpenUrl failed with error code 12029")],
        "download_failed", 0),
    "an empty download location": (
        None, {"settings": {"download_url": ""}},
        [line(r"ERROR: InternetOpenUrl failed with error code \d+")],
        "download_failed", 0),
    "no digest for an empty location": (
        None, {"settings": {"download_url": ""}, "no_digest": True},
        ["ERROR: No SHA-256 digest is configured for the downloaded runtime archive"],
        "download_failed", 0),
}


@pytest.mark.parametrize("case", FAILURES)
def test_failed_download_shows_its_line_and_message_and_leaves_no_archive(make_media, http_server, tmp_path,
                                                                          case):
    route, extra, expected, text, request_count = FAILURES[case]
    archive = runtime_archive(tmp_path)
    sha256 = None if extra.get("no_digest") else digest(archive.read_bytes())
    if route is not None:
        http_server.route("/jre.tar.gz", **route)
        url = http_server.url("/jre.tar.gz")
    else:
        url = "http://127.0.0.1:9/jre.tar.gz"  # the discard port: nothing listens there
    settings = dict(extra.get("settings", {}))
    media = make_download(make_media, settings.pop("download_url", url), sha256=sha256, settings=settings,
                          keys=extra.get("keys"))
    result = launch(media)

    assert result.exit_code == 1, result.summary()
    assert result.out.replace("\r\n", "\n") == TRYING
    assert message(result) == TEXTS[text]
    expected = [line(e.pattern.replace("{digest}", sha256 or "")) if isinstance(e, re.Pattern) else e
                for e in expected]
    h.assert_in_order(h.log_lines(result), "Downloading JRE", *expected)
    assert "Done" not in h.log_lines(result)
    assert "extracting JRE" not in result.log
    assert archives_left(result) == []
    if request_count is not None:
        assert len(http_server.requests()) == request_count, http_server.requests()
    if case.startswith("no Content-Length"):
        times = [r.time for r in http_server.requests()]
        gaps = [b - a for a, b in zip(times, times[1:])]
        assert min(gaps) >= 0.29, gaps


KEPT_FOLDER_CASES = {
    "a body shorter than its length": dict(body=b"y" * 100000, length=150000),
    "a server that stalls in the middle": dict(body=b"z" * 300000, stall_after=128 * 1024),
    "another archive than the digest names": dict(body=b"\x1f\x8b" + b"not the archive" * 100),
}


@pytest.mark.parametrize("case", KEPT_FOLDER_CASES)
def test_failed_download_deletes_its_file_where_the_folder_stays(make_media, http_server, tmp_path, case):
    """After a language restart the run's folder is the current directory, which the exit
    does not remove: what a failed download wrote there must be gone all the same."""
    archive = runtime_archive(tmp_path)
    http_server.route("/jre.tar.gz", **KEPT_FOLDER_CASES[case])
    media = make_download(make_media, http_server.url("/jre.tar.gz"), sha256=digest(archive.read_bytes()),
                          keys={"10012": 1500})
    folder = tmp_path / "restarted"
    folder.mkdir()
    result = h.launch(media, "__vlkt_lang_restart", quiet=False, clear=h.RUNTIME_VARIABLES, cwd=folder, timeout=60)

    assert result.exit_code == 1, result.summary()
    assert message(result) == TEXTS["download_failed"]
    h.assert_in_order(h.log_lines(result), "Downloading JRE", re.compile(r"file size: \d+, .*"),
                    re.compile(r"ERROR: (InternetReadFile failed with error code \d+|SHA-256 of jre\.tar\.gz .*)"),
                    re.compile(r"not removing .*"))
    assert sorted(os.listdir(folder)) == []


def test_destination_that_cannot_be_created(make_media, http_server, tmp_path):
    """A folder "jre.tar.gz" in the run directory (from the payload; "-manual" sets the
    included archive aside) makes the destination file impossible."""
    archive = runtime_archive(tmp_path)
    data = archive.read_bytes()
    http_server.route("/jre.tar.gz", body=data)
    media = make_download(make_media, http_server.url("/jre.tar.gz"), sha256=digest(data),
                          files={"jre.tar.gz\\placeholder.txt": b"x"})
    result = launch(media, "-manual")

    assert result.exit_code == 1, result.summary()
    assert message(result) == TEXTS["download_failed"]
    h.assert_in_order(h.log_lines(result), "Included JRE not used because of manual switch", "Downloading JRE",
                    re.compile(r"file size: \d+, .*"),
                    re.compile(r"ERROR: opening the destination file jre\.tar\.gz failed with error code \d+"))
    assert "Done" not in h.log_lines(result)


@pytest.fixture
def system32():
    """The prefix's system directory; a wininet.dll put there is restored afterwards."""
    directory = h.wine_prefix() / "drive_c" / "windows" / "system32"
    saved = (directory / "wininet.dll").read_bytes()
    yield directory
    (directory / "wininet.dll").write_bytes(saved)


@pytest.mark.parametrize("case", ["missing", "without its functions"])
def test_wininet_that_cannot_be_used(make_media, http_server, tmp_path, system32, case):
    archive = runtime_archive(tmp_path)
    http_server.route("/jre.tar.gz", body=archive.read_bytes())
    media = make_download(make_media, http_server.url("/jre.tar.gz"), archive=archive)
    if case == "missing":
        # Native only, and the system directory holds none: as if the DLL were missing.
        env = {"WINEDLLOVERRIDES": overrides("wininet=n")}
        expected = "ERROR: Could not load wininet.dll"
    else:
        shutil.copyfile(rh.standin("jvm_noexport.dll"), system32 / "wininet.dll")
        env = {"WINEDLLOVERRIDES": overrides("wininet=n")}
        expected = "ERROR: Could not load wininet functions"
    result = launch(media, env=env)

    assert result.exit_code == 1, result.summary()
    assert message(result) == TEXTS["download_init_failed"]
    h.assert_in_order(h.log_lines(result), "Downloading JRE", expected)
    assert http_server.requests() == []
    assert archives_left(result) == []


def test_write_failure_deletes_the_file(make_media, http_server, tmp_path):
    """After a language restart the run's folder is the current directory: there "jre.tar.gz"
    leads to /dev/full, so every write of the download fails ("-manual" sets that "included
    archive" aside, so that the download starts). Wine does not delete a link to a device, so
    the link stays; no file took its place."""
    body = os.urandom(1 * MIB)
    http_server.route("/jre.tar.gz", body=body)
    media = make_download(make_media, http_server.url("/jre.tar.gz"), sha256=digest(body))
    folder = tmp_path / "restarted"
    folder.mkdir()
    (folder / "jre.tar.gz").symlink_to("/dev/full")
    result = h.launch(media, "__vlkt_lang_restart", "-manual", quiet=False, clear=h.RUNTIME_VARIABLES, cwd=folder,
                      timeout=60)

    assert result.exit_code == 1, result.summary()
    assert message(result) == TEXTS["download_failed"]
    h.assert_in_order(h.log_lines(result), "Included JRE not used because of manual switch", "Downloading JRE",
                    re.compile(rf"file size: {MIB}, .*"),
                    re.compile(r"ERROR: writing the destination file jre\.tar\.gz failed with error code \d+"))
    assert "download successful" not in result.log
    assert sorted(os.listdir(folder)) == ["jre.tar.gz"]
    assert os.readlink(folder / "jre.tar.gz") == "/dev/full"


# ---------------------------------------------------------------------------- dialog mode

RUNDLE_KEY = "HKCU\\SOFTWARE\\corvane\\rundle"
DIALOG_CLASS = "MyDialogClass"
MESSAGE, STATUS, PROGRESS, CANCEL = 1003, 1002, 1001, 2


@pytest.fixture
def no_previous_run():
    """Runs without -q first ask about a previous run whose install-started value is still set
    (the quiet failures above leave it): removed around the test."""
    h.reg_delete(RUNDLE_KEY, "InstallStarted")
    yield
    h.reg_delete(RUNDLE_KEY, "InstallStarted")


# What the run leaves is looked at: its cleanup is held.
start_dialog_mode = functools.partial(h.launch, quiet=False, clear=h.RUNTIME_VARIABLES, hold_cleanup=True, wait=False)


def controls(window):
    return {c["id"]: c for c in h.box_texts(window).controls}


def wait_for_status(window, pattern, timeout=20):
    """Control 1002's text once it matches `pattern`."""
    deadline = time.monotonic() + timeout
    text = None
    while time.monotonic() < deadline:
        text = controls(window)[STATUS]["text"]
        match = re.fullmatch(pattern, text)
        if match:
            return match
        time.sleep(0.1)
    pytest.fail(f"the status line never matched {pattern!r}; last {text!r}")


def test_progress_line_and_bar_of_a_100_mib_download(make_media, http_server, tmp_path, no_previous_run):
    """The server sends half of the body, then three transfer buffers 0.8 s apart (each one
    due for the display, which is shown at most every 500 ms) and holds: the dialog then shows
    50 MiB and 48 KiB received."""
    body = os.urandom(100 * MIB)
    half, chunk = 50 * MIB, 16384
    gate = http_server.route("/jre.tar.gz", body=body, pause_at={half + i * chunk: 0.8 for i in range(3)},
                             hold_at=half + 3 * chunk)
    media = make_download(make_media, http_server.url("/jre.tar.gz"), sha256=digest(b"another archive"),
                          settings={"launcher_type": 1})
    process = start_dialog_mode(media)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    assert gate.reached.wait(60)

    # 52477952 bytes: 50.046875 MiB, 50.046875 percent.
    match = wait_for_status(dialog, r"50\.05 MB of 100\.00 MB \(50\.0%\) at (\d+\.\d) kb/s")
    assert float(match.group(1)) > 0
    texts = controls(dialog)
    assert texts[STATUS]["visible"]
    assert texts[MESSAGE]["text"] == TEXTS["download_status"]
    assert h.progress(dialog, PROGRESS).pos == 50
    gate.release()

    box = process.wait_for_box(title=CAPTION, timeout=60)
    assert h.box_texts(box).message.startswith(TEXTS["download_failed"] + "\n\nLog: ")
    h.press(box, "OK")
    result = process.wait(30)
    assert result.exit_code == 1, result.summary()
    h.assert_in_order(h.log_lines(result), "Downloading JRE", re.compile(rf"file size: {100 * MIB}, handle .*"),
                    "download successful",
                    f"ERROR: SHA-256 of jre.tar.gz is {digest(body)}, expected {digest(b'another archive')}")
    assert archives_left(result) == []


def test_locate_or_download_dialog_leads_to_the_download(make_media, http_server, tmp_path, no_previous_run):
    archive = runtime_archive(tmp_path)
    http_server.route("/jre.tar.gz", body=archive.read_bytes())
    media = make_download(make_media, http_server.url("/jre.tar.gz"), archive=archive,
                          settings={"launcher_type": 1, "auto_download": 0})
    process = start_dialog_mode(media)
    preparation = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    choice = process.wait_for_box(timeout=20)
    assert choice.owner == preparation.hwnd
    assert http_server.requests() == []
    h.press(choice, 1004)
    result = process.wait(60)

    assert [r.path for r in http_server.requests()] == ["/jre.tar.gz"]
    h.assert_in_order(h.log_lines(result), f"Download location: {http_server.url('/jre.tar.gz')}", "Downloading JRE",
                    "download successful", re.compile(r"SHA-256 of jre\.tar\.gz matches: .*"), "Done")
    assert_runtime_started(result)


def test_direct_mode_shows_the_dialog_only_for_the_download(make_media, http_server, tmp_path,
                                                             no_previous_run):
    """Direct mode (key 155): the preparation dialog comes up for the download alone and the
    download ends it; the launch then goes on with the downloaded runtime."""
    archive = runtime_archive(tmp_path)
    gate = http_server.route("/jre.tar.gz", body=archive.read_bytes(), hold_at=65536)
    media = make_download(make_media, http_server.url("/jre.tar.gz"), archive=archive,
                          settings={"launcher_type": 1, "direct_mode": 1})
    process = start_dialog_mode(media)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    assert gate.reached.wait(30)
    assert controls(dialog)[MESSAGE]["text"] == TEXTS["download_status"]
    gate.release()
    result = process.wait(60)

    h.assert_in_order(h.log_lines(result), "Downloading JRE", "download successful", "Done", "extracting JRE")
    assert_runtime_started(result)


