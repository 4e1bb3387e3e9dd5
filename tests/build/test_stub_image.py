"""The built launcher stub: a stripped, statically linked Win32 GUI program with its
manifest and icon group."""

import os
import re
import subprocess

import pytest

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
    assert imports <= ALLOWED_IMPORTS, imports - ALLOWED_IMPORTS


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
# pieces of launcher/runtime_support.cpp, it is about 104 KB; the library's own
# string or exception code sneaking back in would add some 200 KB at once.
STUB_SIZE_LIMIT = 120 * 1024


def test_small(stub):
    assert os.path.getsize(stub) < STUB_SIZE_LIMIT, os.path.getsize(stub)
