"""Media files signed after they were built: Authenticode signatures made by osslsigncode
with a self-signed code-signing certificate that openssl makes for the test. Signing changes
the header's checksum and certificate directory and appends alignment bytes and the
certificate table after the payload; the launcher still finds, verifies and extracts the
payload and starts the JVM, mediabuild reads the payload as before and reports the table,
and osslsigncode verifies the signature against the test's certificate. A byte changed
after signing fails the signature (and, inside the payload, the CRC); a signed stub is
refused by the builder."""

import functools
import os
import struct
import subprocess
from concurrent.futures import ThreadPoolExecutor

import pytest

import launcher_harness as h
import runtime_homes as rh
import vendor_resources as vr

CAPTION = "Signed Setup"
CORRUPTED = "The signed media file is damaged."
MAIN_CLASS = "com.example.installer.Main"
FILES = {
    "app.jar": bytes(range(256)) * 97 + b"tail",
    "lib\\native.dll": bytes((i * 7 + 3) & 0xFF for i in range(20011)),
    "empty.txt": b"",
    "z.txt": b"last",
}
JAVA_DATA = b"data for the Java side, after the files"
TOOL_TIMEOUT = 60

config = h.MediaConfig(MAIN_CLASS, texts={"caption": CAPTION, "corrupted": CORRUPTED}, launcher_type=1,
                       search_sequence="B.\\jre", error_internal="Internal error {0}.")
# The runtime search finds only what a test lays out beside the media file.
launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES)


def tool(*command, check=True):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=TOOL_TIMEOUT,
                          stdin=subprocess.DEVNULL)
    if check and done.returncode != 0:
        pytest.fail(f"{command[0]} failed ({done.returncode}): {done.stdout}{done.stderr}")
    return done


class Signer:
    """A self-signed code-signing certificate and its key, in the test's own directory."""

    def __init__(self, directory):
        self.cert = directory / "cert.pem"
        self.key = directory / "key.pem"
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", self.cert,
             "-days", "2", "-subj", "/CN=Launcher Signing Test", "-addext", "extendedKeyUsage=codeSigning")

    def sign(self, source, target):
        tool("osslsigncode", "sign", "-certs", self.cert, "-key", self.key, "-n", "Signing test", "-h", "sha256",
             "-in", source, "-out", target)
        return target

    def verify(self, media, trusted=True):
        """osslsigncode's verdict on the signature: (exit code, output). The certificate does
        not chain to a trusted root, so it is named as the trusted one."""
        done = tool("osslsigncode", "verify", *(["-CAfile", self.cert] if trusted else []), "-in", media,
                    check=False)
        return done.returncode, done.stdout + done.stderr


@pytest.fixture(scope="module")
def signer(tmp_path_factory):
    return Signer(tmp_path_factory.mktemp("certificate"))


class Pe:
    """The offsets that signing touches, from the PE headers."""

    def __init__(self, data):
        e = struct.unpack_from("<I", data, 60)[0]
        optional = e + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        self.checksum_at = optional + 64
        self.directory_at = optional + (128 if magic == 0x10B else 144)
        self.table_offset, self.table_size = struct.unpack_from("<II", data, self.directory_at)


def media_files(tmp_path, make_media, signer):
    """(unsigned, signed) media files, each alone in its folder. The media file is made to end
    off an 8-byte boundary, so that the signature's alignment bytes are there to be tested."""
    java_data = JAVA_DATA
    unsigned = make_media(config(), files=FILES, java_data=java_data)
    if unsigned.stat().st_size % 8 == 0:
        java_data += b"!"
        unsigned = make_media(config(), files=FILES, java_data=java_data)
    folder = tmp_path / "signed"
    folder.mkdir()
    return unsigned, signer.sign(unsigned, folder / "setup.exe"), java_data


def copy_into(tmp_path, name, data):
    folder = tmp_path / name
    folder.mkdir()
    media = folder / "setup.exe"
    media.write_bytes(data)
    return media


def tree(directory):
    found = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory).replace(os.sep, "\\")] = f.read()
    return found


def test_signed_media_file_verifies_and_runs(harness, make_media, signer, tmp_path):
    unsigned, signed, java_data = media_files(tmp_path, make_media, signer)
    before, after = unsigned.read_bytes(), signed.read_bytes()

    # What signing did: two header fields, then alignment bytes and the table after the payload.
    pe = Pe(after)
    assert Pe(before).table_offset == Pe(before).table_size == 0
    padding = (-len(before)) % 8
    assert 0 < padding < 8
    assert pe.table_offset == len(before) + padding and pe.table_offset + pe.table_size == len(after)
    assert after[len(before):pe.table_offset] == bytes(padding)
    changed = [i for i in range(len(before)) if before[i] != after[i]]
    assert changed and set(changed) <= set(range(pe.checksum_at, pe.checksum_at + 4)) | \
        set(range(pe.directory_at, pe.directory_at + 8)), changed

    code, output = signer.verify(signed)
    assert code == 0 and "Signature verification: ok" in output, output
    # Not trusted without the test's own certificate: the verdict above rests on it.
    code, output = signer.verify(signed, trusted=False)
    assert code != 0, output

    # mediabuild reads the payload as before and names the table.
    plain, info = h.inspect_media(unsigned), h.inspect_media(signed)
    assert plain["signature"] is None
    signature = info.pop("signature")
    assert signature["table_offset"] == pe.table_offset and signature["table_size"] == pe.table_size
    assert signature["directory_offset"] == pe.directory_at and signature["problem"] is None
    (certificate,) = signature["certificates"]
    assert certificate["offset"] == pe.table_offset and certificate["type"] == 2
    assert certificate["revision"] == 0x200 and pe.table_size - 8 < certificate["length"] <= pe.table_size
    del plain["signature"]
    for data in (plain, info):
        del data["file"], data["file_size"]
    assert info == plain and info["crc_matches"] is True
    assert info["payload_end"] == len(before) and info["unextracted_offset"] == len(before) - len(java_data)
    verified = tool(h.mediabuild_exe(), "verify", signed)
    assert verified.stdout.splitlines()[1:] == [
        f"{signed}: signed: certificate table of {pe.table_size} bytes at offset {pe.table_offset} after the "
        "payload; the signature itself is not checked here (osslsigncode verify checks it)"], verified.stdout

    # The launcher: the payload checked and every file extracted byte for byte...
    bare = copy_into(tmp_path, "bare", after)
    result = launch(bare, hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    crc = info["header"]["crc"]
    signed_crc = crc - (1 << 32) if crc >= 1 << 31 else crc
    assert f"starting at {info['payload_start']}\n" in result.log
    assert f"checksums: {crc} {crc} {signed_crc} {signed_crc}\n" in result.log
    (run_dir,) = result.run_dirs
    assert tree(run_dir) == {name: data for name, data in FILES.items() if data}

    # ... and with a runtime beside it, the JVM started and told where the Java side's data
    # begins, which ends where the certificate table's alignment bytes begin.
    with_runtime = copy_into(tmp_path, "with runtime", after)
    home = rh.make_runtime(with_runtime.parent / "jre")
    rh.jvm_script(home / "bin" / "client", "main exit 7")
    result = launch(with_runtime)
    assert result.exit_code == 7, result.summary()
    options = rh.jvm_options(home / "bin" / "client")
    assert f"-Drundle.unextractedPosition={len(before) - len(java_data)}" in options, options
    events = rh.jvm_events(home / "bin" / "client")
    assert events[0].startswith("create ") and events[-1].startswith("main "), events


def test_a_media_file_with_the_vendor_s_resources_signs_verifies_and_runs(harness, make_media, signer, tmp_path):
    """Icon, version information and a requireAdministrator manifest written by the builder: the
    rewritten image signs like the stub's own, the signature verifies, and the signed file runs
    with its resources intact."""
    icon = tmp_path / "vendor.ico"
    icon.write_bytes(vr.icon_file())
    cfg = config(sections={"icon": str(icon), "version_info": vr.VERSION_INFO,
                           "manifest": {"execution_level": "requireAdministrator", "dpi_awareness": "system"}})
    unsigned = make_media(cfg, files=FILES)
    folder = tmp_path / "vendor-signed"
    folder.mkdir()
    signed = signer.sign(unsigned, folder / "setup.exe")
    before, after = unsigned.read_bytes(), signed.read_bytes()
    pe = Pe(after)
    # The builder's checksum is the one signing would compute for the unsigned file.
    assert vr.Image(before).checksum == vr.pe_checksum(before)
    assert vr.Image(after).checksum == vr.pe_checksum(after)
    changed = [i for i in range(len(before)) if before[i] != after[i]]
    assert set(changed) <= set(range(pe.checksum_at, pe.checksum_at + 4)) | \
        set(range(pe.directory_at, pe.directory_at + 8)), changed
    code, output = signer.verify(signed)
    assert code == 0 and "Signature verification: ok" in output, output

    _, tables, _ = vr.parse_version_info(vr.extract(signed, 16, 1))
    assert tables == {"041404B0": vr.VERSION_STRINGS}
    extracted = vr.extract(signed, 14, 1001, raw=False)
    assert extracted[:len(icon.read_bytes())] == icon.read_bytes()
    assert h.inspect_media(signed)["resources"]["manifest"] == {
        "execution_level": "requireAdministrator", "dpi_awareness": "system", "long_path_aware": False}

    result = launch(signed, hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    (run_dir,) = result.run_dirs
    assert tree(run_dir) == {name: data for name, data in FILES.items() if data}


def run_with_box(harness, media):
    with launch(media, wait=False) as process:
        box = process.wait_for_box(timeout=30)
        texts = harness.box_texts(box)
        harness.press(box, "OK")
        return (texts.title, texts.message), process.wait()


def test_a_change_after_signing_fails_the_signature(harness, make_media, signer, tmp_path):
    """The signature covers the stub's image, the payload and the alignment bytes; the CRC only
    the payload. The launcher checks the CRC alone: Windows, not the launcher, judges a
    signature."""
    unsigned, signed, _ = media_files(tmp_path, make_media, signer)
    data = signed.read_bytes()
    pe = Pe(data)
    info = h.inspect_media(unsigned)
    app = info["files"][0]
    der = struct.unpack_from(">H", data, pe.table_offset + 10)[0] + 4  # SEQUENCE with a two-byte length
    assert data[pe.table_offset + 8:pe.table_offset + 10] == b"\x30\x82"
    cases = {
        # position, mediabuild verify's exit code, the launcher's outcome
        "dos stub text": (data.index(b"DOS mode"), 0, 83),
        "included file content": (app["offset"] + app["size"] // 2, 1, "box"),
        "java data": (info["payload_end"] - 1, 1, "box"),
        "alignment bytes": (info["payload_end"], 0, 83),
        "signature value": (pe.table_offset + 8 + der - 1, 0, 83),
    }

    def one(item):
        name, (position, _, outcome) = item
        changed = bytearray(data)
        changed[position] ^= 0x01
        media = copy_into(tmp_path, name.replace(" ", "_"), bytes(changed))
        if outcome == "box":
            return name, media, run_with_box(harness, media)
        return name, media, (None, launch(media, hold_cleanup=True))

    with ThreadPoolExecutor(len(cases)) as pool:
        outcomes = list(pool.map(one, cases.items()))
    for name, media, (box, result) in outcomes:
        _, verify_code, outcome = cases[name]
        code, output = signer.verify(media)
        assert code != 0 and "Signature verification: failed" in output, f"{name}: {output}"
        verified = tool(h.mediabuild_exe(), "verify", media, check=False)
        assert verified.returncode == verify_code, f"{name}: {verified.stdout}{verified.stderr}"
        if verify_code == 1:
            assert ": CRC mismatch: stored " in verified.stderr, name
        else:
            assert f"{media}: signed: certificate table of {pe.table_size} bytes" in verified.stdout, name
        if outcome == "box":
            assert box == (CAPTION, CORRUPTED) and result.exit_code == 1, f"{name}: {result.summary()}"
            assert result.run_dirs == [], name
        else:
            assert result.exit_code == 83, f"{name}: {result.summary()}"
            (run_dir,) = result.run_dirs
            assert tree(run_dir) == {n: d for n, d in FILES.items() if d}, name


def test_a_signed_stub_is_refused(harness, signer, tmp_path):
    """Signing comes after building: a signed stub's table would sit where the payload goes and
    its certificate directory would point into the payload."""
    builder = h.mediabuild_exe()
    stub = signer.sign(h.launcher_exe(), tmp_path / "signed-launcher.exe")
    pe = Pe(stub.read_bytes())
    assert pe.table_offset > 0
    source = tmp_path / "src"
    source.mkdir()
    (source / "a.txt").write_bytes(b"alpha")
    cfg = source / "setup.json"
    cfg.write_text('{"settings": {"main_class": "a.B"}, "files": ["a.txt"]}')
    out = tmp_path / "out" / "setup.exe"
    out.parent.mkdir()

    refused = tool(builder, "build", "--stub", stub, "--config", cfg, "--out", out, check=False)
    assert refused.returncode == 1 and refused.stdout == ""
    assert refused.stderr == (
        f"mediabuild: {stub}: the stub is signed (certificate table of {pe.table_size} bytes at offset "
        f"{pe.table_offset}); its signature cannot cover a payload and would point into it: build from the "
        "unsigned stub, then sign the media file (osslsigncode remove-signature makes an unsigned copy)\n")
    assert list(out.parent.iterdir()) == []
    inspected = tool(builder, "inspect", stub, check=False)
    assert inspected.returncode == 1
    assert inspected.stderr == (f"mediabuild: {stub}: no payload: the file ends with its certificate table at "
                                f"offset {pe.table_offset} (signed without a payload: build from the unsigned "
                                "stub, then sign)\n")

    # The remedy the message names gives back the stub as it was built (but for the header's
    # checksum, which the tool computes anew).
    unsigned = tmp_path / "unsigned-launcher.exe"
    tool("osslsigncode", "remove-signature", "-in", stub, "-out", unsigned)
    tool(builder, "build", "--stub", unsigned, "--config", cfg, "--out", out)
    reference = tmp_path / "out" / "reference.exe"
    tool(builder, "build", "--stub", h.launcher_exe(), "--config", cfg, "--out", reference)

    def without_checksum(path):
        data = bytearray(path.read_bytes())
        data[pe.checksum_at:pe.checksum_at + 4] = bytes(4)
        return bytes(data)

    assert without_checksum(out) == without_checksum(reference)
    assert Pe(out.read_bytes()).table_offset == 0
