"""The vendor's own executable: a media file built with "icon", "version_info" and "manifest"
carries the vendor's icon group 1001 (every image of the icon file), a VERSIONINFO and the
manifest with the chosen execution level, DPI awareness and long-path awareness, and stays a
sound PE image that runs.

Read back without the builder: wrestool (icoutils) extracts the icon group, the version
resource and the manifest; a PE reader here checks the image's layout against the stub it was
built on (the resource section grown in place, .reloc moved behind it with its directory, the
section table, SizeOfImage, SizeOfInitializedData, the header checksum over the whole file);
under Wine resource_probe asks Windows' own functions (GetFileVersionInfoW, VerQueryValueW,
LoadImageW, FindResourceW) and has the loader apply every base relocation at another address.
The media file then runs in quiet and in dialog mode (a screenshot shows the vendor's icon in
the preparation dialog) and with requireAdministrator. Bad inputs give one line and no output.
The 64-bit stub's media file is checked in test_stub64, signing in test_signing."""

import functools
import json
import os
import shutil
import struct
import subprocess
import time
from pathlib import Path

import pytest

import launcher_harness as h
import runtime_homes as rh
import vendor_resources as vr

MAIN_CLASS = "com.example.installer.Main"
CAPTION = "Nordlys Studio Setup"
DIALOG_CLASS = "MyDialogClass"
FILES = {"app.jar": bytes(range(256)) * 40, "lib\\native.dll": b"native" * 300}
SOURCE = Path(__file__).resolve().parents[2]


config = h.MediaConfig(MAIN_CLASS, texts={"caption": CAPTION, "preparing": "Nordlys Studio is being prepared.",
                                          "cancel_button": "Cancel"},
                       launcher_type=1, search_sequence="B.\\jre", error_internal="Internal error {0}.")
# The runtime search finds only what a test lays out beside the media file.
launch = functools.partial(h.launch, clear=h.RUNTIME_VARIABLES)


def vendor_config(tmp_path, manifest=None):
    """The configuration with the vendor's resources: the icon (written into tmp_path), the
    version information and the manifest (vr.MANIFEST unless given)."""
    icon = tmp_path / "vendor.ico"
    icon.write_bytes(vr.icon_file())
    return config(sections={"icon": str(icon), "version_info": vr.VERSION_INFO, "manifest": manifest or vr.MANIFEST})


def tree(directory):
    found = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, directory).replace(os.sep, "\\")] = Path(path).read_bytes()
    return found


def test_the_media_file_carries_the_vendor_s_resources_in_a_sound_image(make_media, tmp_path):
    media = make_media(vendor_config(tmp_path), files=FILES)
    stub = h.launcher_exe()
    vr.check_resources(media, stub)
    vr.check_layout(media, stub)

    # Windows reads them, and the loader relocates the image with the moved .reloc.
    vr.check_probe(media)
    moved, copy = vr.relocation_check(media)
    assert moved["moved"] and moved["relocations"] > 1000 and moved["wrong"] == 0, moved
    # The check can fail: with the directory left where .reloc was (now inside the resources),
    # the loader finds no relocations there, or wrong ones.
    stale = bytearray(copy.read_bytes())
    image, old = vr.Image(bytes(stale)), vr.Image(stub.read_bytes())
    struct.pack_into("<I", stale, image.optional + (112 if image.pe32_plus else 96) + 8 * 5, old.directories[5][0])
    copy.write_bytes(bytes(stale))
    code, lines, _ = h._helper(vr.probe_exe(), ["--relocated", h.to_windows(copy)])
    assert code != 0 or lines[0]["wrong"] > 0 or lines[0]["relocations"] != moved["relocations"], lines

    # inspect shows the icon's sizes, the version strings and the manifest's choices.
    info = h.inspect_media(media)["resources"]
    assert info["icon"] == [{"width": 16, "height": 16, "bit_count": 32, "bytes": info["icon"][0]["bytes"],
                             "png": False},
                            {"width": 32, "height": 32, "bit_count": 32, "bytes": info["icon"][1]["bytes"],
                             "png": False},
                            {"width": 32, "height": 32, "bit_count": 8, "bytes": info["icon"][2]["bytes"],
                             "png": False},
                            {"width": 48, "height": 48, "bit_count": 32, "bytes": info["icon"][3]["bytes"],
                             "png": False},
                            {"width": 256, "height": 256, "bit_count": 32, "bytes": info["icon"][4]["bytes"],
                             "png": True}]
    assert info["version_info"] == {"file_version": "4.5.6.0", "product_version": "4.5.6.7", "language": vr.LANGUAGE,
                                    "code_page": 1200, "strings": vr.VERSION_STRINGS}
    assert info["manifest"] == vr.MANIFEST and info["problem"] is None
    text = subprocess.run([str(h.mediabuild_exe()), "inspect", str(media)], capture_output=True, text=True,
                          check=True).stdout
    assert "icon 1001: 16x16 32-bit, 32x32 32-bit, 32x32 8-bit, 48x48 32-bit, 256x256 32-bit PNG\n" in text
    assert "version info: file 4.5.6.0, product 4.5.6.7, language 0x0414, code page 1200\n" in text
    assert '  CompanyName = "Fjordlicht Software AS"\n' in text
    assert "manifest: execution level highestAvailable, dpi awareness per_monitor_v2, long path aware yes\n" in text
    # A media file built without the three keeps the stub's resources, and inspect says so.
    plain = h.inspect_media(make_media({"settings": {"main_class": MAIN_CLASS}}))["resources"]
    stub_icon = vr.extract(h.launcher_exe(), 14, 1001, raw=False)
    count = struct.unpack_from("<H", stub_icon, 4)[0]
    sizes = [struct.unpack_from("<BBxxHH", stub_icon, 6 + 16 * i) for i in range(count)]
    assert [(i["width"], i["height"], i["bit_count"]) for i in plain["icon"]] == \
        [(width, height, bits) for width, height, _, bits in sizes]
    assert len(plain["icon"]) == 3
    assert plain["version_info"] is None
    assert plain["manifest"] == {"execution_level": "asInvoker", "dpi_awareness": "unaware", "long_path_aware": False}


def test_the_default_manifest_is_the_stub_s_own(make_media, tmp_path):
    """"manifest": {} gives what launcher.manifest says, byte for byte: the launcher keeps what
    it needs (common controls 6, the supported-OS entries, asInvoker)."""
    media = make_media({"settings": {"main_class": MAIN_CLASS}, "manifest": {}})
    assert vr.extract(media, 24, 1) == (SOURCE / "resources" / "launcher.manifest").read_bytes()
    assert vr.extract(media, 24, 1) == vr.extract(h.launcher_exe(), 24, 1)
    for kind, name in (("14", "1001"), ("5", "103"), ("5", "104")):
        assert vr.extract(media, kind, name) == vr.extract(h.launcher_exe(), kind, name)


# ---------------------------------------------------------------------------- bad inputs

def test_bad_inputs_give_one_line_and_no_output(tmp_path):
    builder = h.mediabuild_exe()
    (tmp_path / "text.ico").write_text("just text, not an icon\n")
    (tmp_path / "cut.ico").write_bytes(vr.icon_file()[:40])
    neither = bytearray(vr.icon_file([(16, 32, 0x123456)]))
    neither[6 + 16:6 + 16 + 4] = b"\0\0\0\0"  # the bitmap header's size
    (tmp_path / "neither.ico").write_bytes(bytes(neither))
    (tmp_path / "good.ico").write_bytes(vr.icon_file())
    cases = [
        ({"icon": "text.ico"}, "text.ico: not an icon file (no icon directory)"),
        ({"icon": "cut.ico"}, "cut.ico: not an icon file (its directory of 5 images is cut short)"),
        ({"icon": "neither.ico"}, "neither.ico: not an icon file (image 1 is neither a PNG nor a "
                                  "bitmap)"),
        ({"icon": "missing.ico"}, "missing.ico: cannot open (No such file or directory)"),
        ({"icon": ""}, "cfg.json: \"icon\" must be the path of an icon file"),
        ({"version_info": {"file_version": "1.2.x"}},
         'cfg.json: version_info: file_version "1.2.x" is no version number ("1.2.3" or "1.2.3.4", each part 0 to '
         "65535)"),
        ({"version_info": {"product_version": "1.2"}},
         'cfg.json: version_info: product_version "1.2" is no version number ("1.2.3" or "1.2.3.4", each part 0 to '
         "65535)"),
        ({"version_info": {"file_version": "1.2.3.65536"}},
         'cfg.json: version_info: file_version "1.2.3.65536" is no version number ("1.2.3" or "1.2.3.4", each part '
         "0 to 65535)"),
        ({"version_info": {"language": "German"}},
         'cfg.json: version_info: language "German" is no Windows language id (0 to 65535, or hexadecimal text such '
         'as "0x0409")'),
        ({"version_info": {"company": "x"}}, 'cfg.json: version_info: unknown field "company"'),
        ({"version_info": {"product_name": 7}}, "cfg.json: version_info: product_name must be a string"),
        ({"version_info": "1.2.3"}, 'cfg.json: "version_info" must be an object'),
        ({"manifest": {"execution_level": "asAdministrator"}},
         'cfg.json: manifest: execution_level "asAdministrator" is unknown (asInvoker, highestAvailable or '
         "requireAdministrator)"),
        ({"manifest": {"dpi_awareness": "per_monitor"}},
         'cfg.json: manifest: dpi_awareness "per_monitor" is unknown (unaware, system or per_monitor_v2)'),
        ({"manifest": {"long_path_aware": "yes"}}, "cfg.json: manifest: long_path_aware must be true or false"),
        ({"manifest": {"uac": True}}, 'cfg.json: manifest: unknown field "uac"'),
    ]
    out = tmp_path / "out"
    out.mkdir()
    for extra, message in cases:
        cfg = tmp_path / "cfg.json"
        cfg.write_text(json.dumps({"settings": {"main_class": MAIN_CLASS}, **extra}))
        done = subprocess.run([str(builder), "build", "--stub", str(h.launcher_exe()), "--config", "cfg.json", "--out",
                               str(out / "setup.exe")], capture_output=True, text=True, cwd=tmp_path, timeout=60)
        assert (done.returncode, done.stdout, done.stderr) == (1, "", f"mediabuild: {message}\n"), extra
        assert list(out.iterdir()) == [], extra


# ---------------------------------------------------------------------------- running it

def test_quiet_and_dialog_mode_with_the_vendor_s_icon(make_media, tmp_path):
    media = make_media(vendor_config(tmp_path), files=FILES)
    # Quiet mode without a runtime: verified, extracted byte for byte, exit code 83.
    result = launch(media, hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    (run_dir,) = result.run_dirs
    assert tree(run_dir) == FILES

    # Dialog mode with a stand-in runtime that keeps main busy: the preparation dialog shows
    # icon 1001, which is now the vendor's.
    home = rh.make_runtime(media.parent / "jre")
    rh.jvm_script(home / "bin" / "client", "main-delay 30000")
    process = launch(media, quiet=False, wait=False)
    dialog = process.wait_for_window(cls=DIALOG_CLASS, timeout=20)
    texts = h.box_texts(dialog)
    assert texts.title == CAPTION
    icon = next(c for c in texts.controls if c["id"] in (-1, 0xFFFF) and c["class"].lower() == "static")
    assert icon["visible"]
    shot = tmp_path / "vendor_dialog.png"
    left, top, right, bottom = icon["rect"]
    for _ in range(20):
        time.sleep(0.3)
        subprocess.run(["import", "-display", os.environ["DISPLAY"], "-window", "root", str(shot)], timeout=30,
                       check=True, capture_output=True)
        # The icon's centre, in the 32x32 image's colour.
        x, y = (left + right) // 2, (top + bottom) // 2
        pixel = subprocess.run(["convert", str(shot), "-crop", f"1x1+{x}+{y}", "-format",
                                "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
                               capture_output=True, text=True, timeout=30, check=True).stdout
        rgb = tuple(int(v) for v in pixel.split(","))
        if rgb != (0, 0, 0):
            break
    def near(rgb, colour):
        return all(abs(a - b) <= 8 for a, b in zip(rgb, ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)))
    assert near(rgb, vr.COLOUR_OF_SIZE[32]), (rgb, shot)
    # The caption bar's small icon (the window class's icon, which the taskbar shows too) is
    # the vendor's 16x16 image.
    x, y = dialog.rect[0] + 11, dialog.rect[1] + 11
    pixel = subprocess.run(["convert", str(shot), "-crop", f"1x1+{x}+{y}", "-format",
                            "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"],
                           capture_output=True, text=True, timeout=30, check=True).stdout
    assert near(tuple(int(v) for v in pixel.split(",")), vr.COLOUR_OF_SIZE[16]), (pixel, shot)
    shots = os.environ.get("DIALOG_SHOTS_DIR")
    if shots:
        Path(shots).mkdir(parents=True, exist_ok=True)
        Path(shots, "vendor_dialog.png").write_bytes(shot.read_bytes())
    process.kill()


def test_require_administrator_starts(make_media, tmp_path):
    media = make_media(vendor_config(tmp_path, manifest={"execution_level": "requireAdministrator"}), files=FILES)
    assert 'level="requireAdministrator"' in vr.extract(media, 24, 1).decode()
    assert h.inspect_media(media)["resources"]["manifest"]["execution_level"] == "requireAdministrator"
    result = launch(media, hold_cleanup=True)
    assert result.exit_code == 83, result.summary()
    (run_dir,) = result.run_dirs
    assert tree(run_dir) == FILES


def test_the_windows_build_of_the_builder_writes_the_same_file(tmp_path):
    """mediabuild.exe (the MinGW build) run under Wine gives the native builder's bytes."""
    windows_builder = Path(os.environ["LAUNCHER_WIN_BUILD"]) / "tools" / "mediabuild" / "mediabuild.exe"
    if not windows_builder.is_file():
        pytest.skip(f"{windows_builder} is not built")
    (tmp_path / "vendor.ico").write_bytes(vr.icon_file())
    (tmp_path / "a.txt").write_bytes(b"alpha")
    shutil.copyfile(h.launcher_exe(), tmp_path / "stub.exe")
    (tmp_path / "cfg.json").write_text(json.dumps({"settings": {"main_class": MAIN_CLASS}, "files": ["a.txt"],
                                                  "icon": "vendor.ico", "version_info": vr.VERSION_INFO,
                                                  "manifest": vr.MANIFEST}, ensure_ascii=False), encoding="utf-8")
    for builder, out in ((["wine", str(windows_builder)], "windows.exe"), ([str(h.mediabuild_exe())], "native.exe")):
        done = subprocess.run(builder + ["build", "--stub", "stub.exe", "--config", "cfg.json", "--out", out],
                              cwd=tmp_path, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
        assert done.returncode == 0, done.stderr
    assert (tmp_path / "windows.exe").read_bytes() == (tmp_path / "native.exe").read_bytes()
