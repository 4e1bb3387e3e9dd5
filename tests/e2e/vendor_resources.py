"""A vendor's icon, version information and manifest, and the means to read them back without
the builder: an icon file written here (bitmaps of several sizes and depths and a PNG, each in a
colour of its own), wrestool (icoutils) for the resources, a PE reader of the headers and
sections, the header checksum, and a VS_VERSIONINFO parser. Shared by test_vendor_resources,
test_signing and test_stub64."""

import os
import re
import struct
import subprocess
import zlib
from pathlib import Path

import launcher_harness as h

TOOL_TIMEOUT = 60

# (width, bits per pixel, RGB colour); 256 is stored as a PNG.
ICON_IMAGES = [(16, 32, 0xD02020), (32, 32, 0x20A040), (32, 8, 0xE0C000), (48, 32, 0x2040D0), (256, 32, 0xC020C0)]
COLOUR_OF_SIZE = {16: 0xD02020, 32: 0x20A040, 48: 0x2040D0, 256: 0xC020C0}

VERSION_INFO = {
    "file_version": "4.5.6",
    "product_version": "4.5.6.7",
    "company_name": "Fjordlicht Software AS",
    "product_name": "Nordlys Studio",
    "file_description": "Nordlys Studio Setup \u2013 \u00e6\u00f8\u00e5",
    "legal_copyright": "\u00a9 2026 Fjordlicht Software AS",
    "original_filename": "nordlys-setup.exe",
    "internal_name": "nordlys-setup",
    "comments": "Built for the tests \u03a9",
    "language": "0x0414",
}
LANGUAGE = 0x0414
# The names Windows knows them by, from the fields above.
VERSION_STRINGS = {
    "CompanyName": VERSION_INFO["company_name"],
    "FileDescription": VERSION_INFO["file_description"],
    "FileVersion": "4.5.6",
    "InternalName": VERSION_INFO["internal_name"],
    "LegalCopyright": VERSION_INFO["legal_copyright"],
    "OriginalFilename": VERSION_INFO["original_filename"],
    "ProductName": VERSION_INFO["product_name"],
    "ProductVersion": "4.5.6.7",
    "Comments": VERSION_INFO["comments"],
}
MANIFEST = {"execution_level": "highestAvailable", "dpi_awareness": "per_monitor_v2", "long_path_aware": True}


# ---------------------------------------------------------------------------- the icon file

def _png(size, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    pixel = bytes([(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF])
    raw = b"".join(b"\0" + pixel * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def _dib(size, bits, rgb):
    """A bitmap image of an icon: BITMAPINFOHEADER (twice the height), palette, colours, AND mask."""
    mask_row = ((size + 31) // 32) * 4
    if bits == 32:
        palette = b""
        row = bytes([rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, 0xFF]) * size
    else:  # 8 bits: colour 1 of a 256-entry palette
        palette = bytes(4) + bytes([rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, 0]) + bytes(4 * 254)
        row = bytes([1]) * size
    row += bytes((-len(row)) % 4)
    pixels = row * size + bytes(mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    return header + palette + pixels


def icon_file(images=ICON_IMAGES):
    """The bytes of an .ico file holding `images`, data in directory order right after it."""
    datas = [(_png(size, rgb) if size == 256 else _dib(size, bits, rgb)) for size, bits, rgb in images]
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for (size, bits, _), data in zip(images, datas):
        colours = 0 if bits >= 8 else 1 << bits
        out += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(datas)


def icon_images(data):
    """The image data of an icon file, in directory order."""
    count = struct.unpack_from("<H", data, 4)[0]
    return [data[offset:offset + size] for size, offset in
            (struct.unpack_from("<II", data, 6 + 16 * i + 8) for i in range(count))]


# ---------------------------------------------------------------------------- reading back

def wrestool(*args):
    done = subprocess.run(["wrestool", *map(str, args)], capture_output=True, timeout=TOOL_TIMEOUT,
                          stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stderr
    return done.stdout


def extract(media, kind, name, raw=True):
    return wrestool("-x", f"--type={kind}", f"--name={name}", *(["--raw"] if raw else []), media)


def resource_list(media):
    """{(type, name): language} as wrestool lists them."""
    found = {}
    for line in wrestool("-l", media).decode().splitlines():
        fields = dict(part.split("=", 1) for part in line.split() if part.startswith("--"))
        found[(fields["--type"], fields["--name"])] = int(fields["--language"])
    return found


def parse_version_info(data):
    """(fixed numbers, {table key: {name: value}}, translations) of a VS_VERSIONINFO."""
    def block(at):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = data.index(b"\0\0", at + 6)
        while (end - at - 6) % 2:
            end = data.index(b"\0\0", end + 1)
        key = data[at + 6:end].decode("utf-16-le")
        value_at = (end + 2 + 3) // 4 * 4
        size = value_length * 2 if kind == 1 else value_length
        children_at = (value_at + size + 3) // 4 * 4
        return key, kind, data[value_at:value_at + size], children_at, at + length

    def children(start, end):
        at = start
        while at < end:
            item = block(at)
            yield item
            at = (item[4] + 3) // 4 * 4

    key, _, fixed, start, end = block(0)
    assert key == "VS_VERSION_INFO", key
    signature, _, fms, fls, pms, pls, _, _, file_os, file_type = struct.unpack_from("<10I", fixed)
    assert signature == 0xFEEF04BD
    number = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    tables, translations = {}, []
    for key, _, _, child_start, child_end in children(start, end):
        if key == "StringFileInfo":
            for table, _, _, s_start, s_end in children(child_start, child_end):
                tables[table] = {name: value.decode("utf-16-le").rstrip("\0")
                                 for name, _, value, _, _ in children(s_start, s_end)}
        elif key == "VarFileInfo":
            for name, _, value, _, _ in children(child_start, child_end):
                assert name == "Translation"
                translations += [struct.unpack_from("<HH", value, i) for i in range(0, len(value), 4)]
    return ({"file_version": number(fms, fls), "product_version": number(pms, pls), "file_os": file_os,
             "file_type": file_type}, tables, translations)


class Image:
    """The PE headers and sections of a file."""

    def __init__(self, data):
        self.data = data
        e = struct.unpack_from("<I", data, 60)[0]
        self.count, = struct.unpack_from("<H", data, e + 6)
        optional_size, = struct.unpack_from("<H", data, e + 20)
        self.optional = e + 24
        magic, = struct.unpack_from("<H", data, self.optional)
        self.pe32_plus = magic == 0x20B
        self.section_alignment, self.file_alignment = struct.unpack_from("<II", data, self.optional + 32)
        self.size_of_initialized_data, = struct.unpack_from("<I", data, self.optional + 8)
        self.size_of_image, self.size_of_headers, self.checksum = struct.unpack_from("<III", data, self.optional + 56)
        directories = self.optional + (112 if self.pe32_plus else 96)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(16)]
        self.section_table = self.optional + optional_size
        self.sections = []
        for i in range(self.count):
            at = self.section_table + 40 * i
            name = data[at:at + 8].rstrip(b"\0").decode()
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
            flags, = struct.unpack_from("<I", data, at + 36)
            self.sections.append({"name": name, "virtual_size": virtual_size, "rva": rva, "raw_size": raw_size,
                                  "raw_offset": raw_offset, "flags": flags})

    def section(self, name):
        return next(s for s in self.sections if s["name"] == name)

    def raw(self, name):
        s = self.section(name)
        return self.data[s["raw_offset"]:s["raw_offset"] + s["raw_size"]]

    @property
    def end(self):
        last = self.sections[-1]
        return last["raw_offset"] + last["raw_size"]


def align(value, to):
    return (value + to - 1) // to * to


def pe_checksum(data):
    """The header checksum over the whole file: 16-bit words with end-around carry, the
    field itself as zero, plus the length (what linkers and CheckSumMappedFile compute)."""
    at = Image(data).optional + 64
    padded = bytearray(data)
    padded[at:at + 4] = bytes(4)
    if len(padded) % 2:
        padded += b"\0"
    total = sum(struct.unpack(f"<{len(padded) // 2}H", padded))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def manifest_choices(text):
    """What a manifest's text asks for, read with plain string searches."""
    level = re.search(r'requestedExecutionLevel level="([^"]+)"', text).group(1)
    awareness = re.search(r"<dpiAwareness[^>]*>([^<]*)<", text)
    aware = re.search(r"<dpiAware [^>]*>([^<]*)<", text)
    long_path = re.search(r"<longPathAware[^>]*>([^<]*)<", text)
    return {"execution_level": level, "dpi_awareness": awareness.group(1) if awareness else None,
            "dpi_aware": aware.group(1) if aware else None,
            "long_path_aware": long_path.group(1) if long_path else None}


# ---------------------------------------------------------------------------- checks of a built media file

def probe_exe(build=None):
    return h.require(Path(build or os.environ["LAUNCHER_WIN_BUILD"]) / "tests" / "winhelper" / "resource_probe.exe",
                     "resource_probe.exe")


def probe(*args, build=None):
    code, lines, err = h._helper(probe_exe(build), args)
    assert code == 0 and len(lines) == 1, (code, lines, err)
    return lines[0]


def check_resources(media, stub):
    """What wrestool finds in the media file against the stub's resources."""
    icon = icon_file()
    # wrestool writes the group as an icon file, with zero bytes after the last image (so it
    # does for the stub's own icon, which windres compiled).
    extracted = extract(media, 14, 1001, raw=False)
    assert extracted[:len(icon)] == icon and extracted[len(icon):].strip(b"\0") == b""
    listed = resource_list(media)
    images = sorted(int(name) for kind, name in listed if kind == "3")
    assert [extract(media, 3, i) for i in images] == icon_images(icon), listed
    # The stub's own images are gone, the dialogs stay as they were.
    for dialog in ("103", "104"):
        assert extract(media, 5, dialog) == extract(stub, 5, dialog)
    assert listed[("16", "1")] == LANGUAGE
    fixed, tables, translations = parse_version_info(extract(media, 16, 1))
    assert fixed == {"file_version": "4.5.6.0", "product_version": "4.5.6.7", "file_os": 0x40004, "file_type": 1}
    assert tables == {"041404B0": VERSION_STRINGS} and translations == [(LANGUAGE, 1200)]
    manifest = extract(media, 24, 1).decode("utf-8")
    assert manifest_choices(manifest) == {"execution_level": "highestAvailable",
                                             "dpi_awareness": "PerMonitorV2, PerMonitor", "dpi_aware": "true/pm",
                                             "long_path_aware": "true"}
    for kept in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                 "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"):
        assert kept in manifest, kept


def check_layout(media, stub):
    """The image as a linker would have laid it out with the new resources."""
    new, old = Image(media.read_bytes()), Image(stub.read_bytes())
    names = [s["name"] for s in new.sections]
    assert names == [s["name"] for s in old.sections] and names[-2:] == [".rsrc", ".reloc"], names
    rsrc, reloc = new.section(".rsrc"), new.section(".reloc")
    # Everything before the resources is the stub's, byte for byte.
    start = old.section(".rsrc")["raw_offset"]
    assert rsrc["raw_offset"] == start and new.data[new.section_table + 40 * new.count:start] == \
        old.data[old.section_table + 40 * old.count:start]
    assert new.sections[:-2] == old.sections[:-2]
    # The sections follow each other in memory and in the file, each aligned.
    for before, after in zip(new.sections, new.sections[1:]):
        if before["raw_size"]:
            assert after["rva"] == align(before["rva"] + before["virtual_size"], new.section_alignment)
    assert rsrc["raw_size"] == align(rsrc["virtual_size"], new.file_alignment)
    assert reloc["raw_offset"] == rsrc["raw_offset"] + rsrc["raw_size"]
    assert reloc["raw_size"] == old.section(".reloc")["raw_size"] and new.raw(".reloc") == old.raw(".reloc")
    assert rsrc["virtual_size"] > old.section(".rsrc")["virtual_size"]
    # The directories follow their sections; SizeOfImage ends with the last one.
    assert new.directories[2] == (rsrc["rva"], rsrc["virtual_size"])
    assert new.directories[5] == (reloc["rva"], old.directories[5][1])
    assert new.size_of_image == align(reloc["rva"] + reloc["virtual_size"], new.section_alignment)
    # SizeOfInitializedData: the raw sizes of the initialized-data sections, the linker's rule
    # (which the stub's own value shows).
    def initialized(image):
        return sum(s["raw_size"] for s in image.sections if s["flags"] & 0x40)
    assert old.size_of_initialized_data == initialized(old) and new.size_of_initialized_data == initialized(new)
    # The header checksum over the whole media file, as the linker wrote the stub's.
    assert old.checksum == pe_checksum(old.data) != 0
    assert new.checksum == pe_checksum(new.data)
    # The payload starts right after the last section, where the launcher looks.
    assert h.inspect_media(media)["payload_start"] == new.end
    # objdump reads the image and names the directories' sections.
    tool = "x86_64-w64-mingw32-objdump" if new.pe32_plus else "i686-w64-mingw32-objdump"
    headers = subprocess.run([tool, "-p", str(media)], capture_output=True, text=True, check=True).stdout
    width = 16 if new.pe32_plus else 8
    assert f"Entry 2 {rsrc['rva']:0{width}x} {rsrc['virtual_size']:08x} Resource Directory [.rsrc]" in headers
    assert f"Entry 5 {reloc['rva']:0{width}x} {old.directories[5][1]:08x} Base Relocation Directory [.reloc]" in headers


def relocation_check(media, build=None):
    """resource_probe's count of base relocations applied right at another address, on a copy
    marked as a DLL (which Wine's loader relocates)."""
    data = bytearray(media.read_bytes())
    e = struct.unpack_from("<I", data, 60)[0]
    struct.pack_into("<H", data, e + 22, struct.unpack_from("<H", data, e + 22)[0] | 0x2000)
    copy = media.with_name(media.stem + "-as-dll.exe")
    copy.write_bytes(bytes(data))
    return probe("--relocated", h.to_windows(copy), build=build), copy


def check_probe(media, build=None):
    """Windows' own view: every string, both numbers, icon 1001 at each size, the manifest."""
    seen = probe(h.to_windows(media), 16, 32, 48, 256, build=build)
    version = seen["version"]
    assert version["signature"] == 0xFEEF04BD
    assert (version["file_version"], version["product_version"]) == ("4.5.6.0", "4.5.6.7")
    assert version["translations"] == [[LANGUAGE, 1200]] and version["strings"] == VERSION_STRINGS
    for icon in seen["icons"]:
        size = icon["size"]
        assert icon["loaded"] and (icon["width"], icon["height"]) == (size, size), icon
        assert int(icon["centre"], 16) == COLOUR_OF_SIZE[size], icon
    assert 'level="highestAvailable"' in seen["manifest"] and "<longPathAware" in seen["manifest"]
    return seen
