"""A vendor's icon, version information and manifest, and the means to read them back without
the builder: an icon file written here (bitmaps of several sizes and depths and a PNG, each in a
colour of its own), wrestool (icoutils) for the resources, a PE reader of the headers and
sections, the header checksum, and a VS_VERSIONINFO parser. Shared by test_vendor_resources,
test_signing and test_stub64."""

import re
import struct
import subprocess
import zlib
from pathlib import Path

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
            "dpi_aware": aware.group(1) if aware else None, "long_path_aware": long_path.group(1) if long_path else None}
