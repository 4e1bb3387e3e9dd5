"""Where things are in a built media file, and ways to damage or patch it, for the
integrity and extraction tests. Offsets are absolute file positions."""

import struct
import zlib
from dataclasses import dataclass

HEADER_SIZE = 20
SCRAMBLE = 0x9D


@dataclass
class Read:
    start: int
    end: int
    reader: str  # the fatal message's reader when the file ends inside [start, end)
    need: int = 0  # a count: the bytes its entries take at least; fewer left fail as readInt


@dataclass
class IncludedFile:
    name: str
    size_at: int     # the 8-byte size field
    content_at: int
    size: int


@dataclass
class Layout:
    data: bytes
    payload_start: int
    covered_length: int
    files_offset: int
    files: list
    unextracted_offset: int
    reads: list      # header and table reads in the order the launcher makes them

    @property
    def end(self):
        return len(self.data)

    def failing_read(self, cut):
        """The reader that fails when the file is cut to `cut` bytes, or None when the header
        and the table are complete."""
        for r in self.reads:
            if r.end > cut:
                return r.reader
            if cut - r.end < r.need:
                return "readInt"
        return None

    def file_at(self, position):
        """(file, "size" or "content") for a position inside the included files, else None."""
        for f in self.files:
            if f.size_at <= position < f.content_at:
                return f, "size"
            if f.content_at <= position < f.content_at + f.size:
                return f, "content"
        return None


def _table_reads(data, start):
    reads, pos = [], start

    def take(n, reader):
        nonlocal pos
        reads.append(Read(pos, pos + n, reader))
        pos += n

    def i32():
        value = struct.unpack_from("<i", data, pos)[0]
        take(4, "readInt")
        return value

    def count():
        # Every entry (and section header) takes at least 8 bytes: a count that
        # what is left cannot hold fails at once, before its entries are read.
        value = i32()
        reads[-1].need = 8 * max(value, 0)
        return value

    def string(reader):
        n = i32()
        if n > 0:
            take(n, reader)

    for _ in range(max(count(), 0)):        # narrow entries
        i32()
        string("readString")
    for _ in range(max(count(), 0)):        # wide entries
        i32()
        string("readWString")
    for _ in range(max(count(), 0)):        # language sections
        string("readString")
        for _ in range(max(count(), 0)):
            i32()
            string("readWString")
    return reads, pos


def layout(media, info):
    """The layout of a media file from its bytes and the builder's `inspect --json` report."""
    data = media.read_bytes()
    p = info["payload_start"]
    reads = [Read(p, p + 4, "readInt"), Read(p + 4, p + 8, "readInt"), Read(p + 8, p + 12, "readInt"),
             Read(p + 12, p + 20, "readLong")]
    table, files_offset = _table_reads(data, p + HEADER_SIZE)
    assert files_offset == info["files_offset"], "table parsed differently from the builder's report"
    files = [IncludedFile(f["name"], f["offset"] - 8, f["offset"], f["size"]) for f in info["files"]]
    return Layout(data=data, payload_start=p, covered_length=info["header"]["covered_length"],
                  files_offset=files_offset, files=files, unextracted_offset=info["unextracted_offset"],
                  reads=reads + table)


def with_crc(data, payload_start):
    """The media bytes with the header's CRC recomputed over the covered range."""
    data = bytearray(data)
    length = struct.unpack_from("<q", data, payload_start + 12)[0]
    begin = payload_start + HEADER_SIZE
    struct.pack_into("<I", data, payload_start + 8, zlib.crc32(bytes(data[begin:begin + length])))
    return bytes(data)


def flipped(data, position, mask=0xFF):
    data = bytearray(data)
    data[position] ^= mask
    return bytes(data)


def replaced(data, old, new):
    """`old` (which must occur exactly once) replaced by `new` of the same length."""
    assert len(old) == len(new) and data.count(old) == 1, (old, new)
    return data.replace(old, new)
