"""The built launcher stub: a stripped, statically linked Win32 GUI program with its
manifest and icon group."""

import os
import re
import struct
import subprocess

import pytest

import pe_image

ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "advapi32.dll", "comctl32.dll", "comdlg32.dll",
                   "shell32.dll", "ole32.dll", "gdi32.dll", "version.dll", "msvcrt.dll"}


@pytest.fixture(scope="module")
def stub():
    path = os.environ["LAUNCHER_EXE"]
    assert os.path.isfile(path), path
    return path


def objdump(*args):
    return subprocess.run(["i686-w64-mingw32-objdump", *args], capture_output=True, text=True, check=True).stdout


def test_gui_subsystem_and_only_system_imports(stub):
    headers = objdump("-p", stub)
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M)
    imports = {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}
    assert imports, headers
    load, delay = pe_image.imports(stub)
    assert {n.lower() for n in load} == imports
    everything = imports | {n.lower() for n in delay}
    assert everything <= ALLOWED_IMPORTS, everything - ALLOWED_IMPORTS


# The cleanup watcher is a copy of the stub that needs only kernel32: the image itself
# loads nothing else, and the other DLLs come at their first call (under Wine
# initialising user32 and comctl32 made the watcher's start three times as long).
@pytest.mark.parametrize("which", ["32", "64"])
def test_only_kernel32_and_the_c_runtime_load_with_the_image(stub, which):
    path = stub if which == "32" else os.environ.get("LAUNCHER64_EXE")
    if not path:
        pytest.skip("LAUNCHER64_EXE is not set (no 64-bit build configured)")
    load, delay = pe_image.imports(path)
    assert load == {"KERNEL32.DLL", "MSVCRT.DLL"}, load
    assert {"USER32.DLL", "COMCTL32.DLL", "ADVAPI32.DLL"} <= delay, delay
    assert not load & delay, load & delay
    # Each delayed function's slot leads to its loading stub until the first call binds it
    # (the MinGW linker drops the stubs as unused unless the image is linked with LTO).
    assert pe_image.unbound_delay_slots(path) == []


def test_stripped(stub):
    assert "no symbols" in objdump("-t", stub)


def test_manifest_and_icon_group(stub):
    rc = subprocess.run(["i686-w64-mingw32-windres", "-i", stub, "-O", "rc"], capture_output=True, text=True,
                        check=True).stdout
    assert re.search(r"^1001 14 /\* RT_GROUP_ICON \*/", rc, re.M)
    block = re.search(r"^1 24 /\* RT_MANIFEST \*/\nBEGIN\n(.*?)^END", rc, re.M | re.S)
    assert block, rc[:2000]
    manifest = "".join(re.findall(r'^\s*"(.*)"\s*$', block.group(1), re.M)).replace('""', '"')
    manifest = re.sub(r"\s+", " ", manifest)
    for needle in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"', 'level="asInvoker"',
                   "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"):
        assert needle in manifest, (needle, manifest)


# The stub travels in every media file. Without exceptions, with the runtime
# pieces of launcher/cxx_runtime_support.cpp, it is about 159 KiB, some 25 KB of
# it zlib's inflate and crc32 (built from third_party/zlib with function
# sections) for the runtime archive; the library's own string or exception
# code, MinGW's printf, or zlib's gzip file functions sneaking back in would
# add 10 to 200 KB at once.
STUB_SIZE_LIMIT = 160 * 1024


def test_small(stub):
    assert os.path.getsize(stub) <= STUB_SIZE_LIMIT, os.path.getsize(stub)


# The 64-bit stub: the same program built for x86-64 (build/win64), checked against the
# 32-bit one above. Its code is some 2 to 9 % larger; library code that only it pulls in
# would show as more.
STUB64_SIZE_RATIO = 1.15


@pytest.fixture(scope="module")
def stub64():
    path = os.environ.get("LAUNCHER64_EXE")
    if not path:
        pytest.skip("LAUNCHER64_EXE is not set (no 64-bit build configured)")
    assert os.path.isfile(path), path
    return path


def objdump64(*args):
    return subprocess.run(["x86_64-w64-mingw32-objdump", *args], capture_output=True, text=True, check=True).stdout


def imported_dlls(headers):
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", headers)}


def test_64_bit_stub_is_an_x86_64_gui_program_importing_no_more_than_the_32_bit_one(stub, stub64):
    assert re.search(r"file format pei-x86-64$", objdump64("-f", stub64), re.M)
    headers = objdump64("-p", stub64)
    assert re.search(r"^Magic\s+020b\s+\(PE32\+\)", headers, re.M)
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", headers, re.M)
    imports = imported_dlls(headers)
    assert imports, headers
    narrow = imported_dlls(objdump("-p", stub))
    assert imports <= narrow, imports - narrow
    delayed, delayed_narrow = pe_image.imports(stub64)[1], pe_image.imports(stub)[1]
    assert delayed <= delayed_narrow, delayed - delayed_narrow
    assert "no symbols" in objdump64("-t", stub64)


def test_64_bit_stub_has_the_32_bit_one_s_resources(stub, stub64):
    def resources(windres, path):
        return subprocess.run([windres, "-i", path, "-O", "rc"], capture_output=True, text=True, check=True).stdout
    wide = resources("x86_64-w64-mingw32-windres", stub64)
    assert re.search(r"^1 24 /\* RT_MANIFEST \*/", wide, re.M) and re.search(r"^1001 14 ", wide, re.M)
    assert wide == resources("i686-w64-mingw32-windres", stub)


def test_64_bit_stub_small(stub, stub64):
    size, narrow = os.path.getsize(stub64), os.path.getsize(stub)
    print(f"stub sizes: 32-bit {narrow} bytes, 64-bit {size} bytes")
    assert size < narrow * STUB64_SIZE_RATIO, (size, narrow)


# The builder writes the vendor's resources by growing .rsrc in place and moving what follows
# it; only the base relocations may follow, as nothing in the image addresses them.
def sections_and_directories(data):
    e = struct.unpack_from("<I", data, 60)[0]
    count, optional_size = struct.unpack_from("<H", data, e + 6)[0], struct.unpack_from("<H", data, e + 20)[0]
    optional = e + 24
    wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
    directories = [struct.unpack_from("<II", data, optional + (112 if wide else 96) + 8 * i) for i in range(16)]
    sections = []
    for i in range(count):
        at = optional + optional_size + 40 * i
        sections.append((data[at:at + 8].rstrip(b"\0").decode(), *struct.unpack_from("<II", data, at + 8)))
    return sections, directories


@pytest.mark.parametrize("which", ["32", "64"])
def test_only_the_relocations_follow_the_resources(stub, which):
    path = stub if which == "32" else os.environ.get("LAUNCHER64_EXE")
    if not path:
        pytest.skip("LAUNCHER64_EXE is not set (no 64-bit build configured)")
    data = open(path, "rb").read()
    sections, directories = sections_and_directories(data)
    names = [name for name, _, _ in sections]
    assert names[-2:] == [".rsrc", ".reloc"], names
    (_, _, rsrc_rva), (_, _, reloc_rva) = sections[-2:]
    assert directories[2][0] == rsrc_rva and directories[5][0] == reloc_rva
    # No other directory lies in or after the resources.
    for index, (rva, size) in enumerate(directories):
        if index not in (2, 4, 5) and rva:
            assert rva < rsrc_rva, (index, rva)


RESOURCE_IDS = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "resource_ids.h")


def test_the_stub_s_resources_carry_the_shared_ids(stub):
    ids = dict(re.findall(r"^#define (RES_\w+) (\d+)", open(RESOURCE_IDS).read(), re.M))
    rc = subprocess.run(["i686-w64-mingw32-windres", "-i", stub, "-O", "rc"], capture_output=True, text=True,
                        check=True).stdout
    for name, kind in (("RES_PREPARATION_DIALOG", "DIALOGEX"), ("RES_LOCATE_DIALOG", "DIALOGEX"),
                       ("RES_PRODUCT_ICON", "14"), ("RES_MANIFEST", "24")):
        assert re.search(rf"^{ids[name]} {kind} ", rc, re.M), (name, ids[name])
