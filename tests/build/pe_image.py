#!/usr/bin/env python3
"""The DLLs that a PE image imports: those of its import directory, resolved when the image
is loaded, and those of its delay-import descriptors, loaded at their first call.

The MinGW linker leaves the delay-import directory entry of the header empty (dlltool's
descriptors sit in .text), so without that entry the descriptors are found by their
shape: 32 bytes, attributes 1 (addresses are RVAs), the DLL name, module handle, address
table and name table inside the image, the bound and unload tables and the time stamp
zero, and the name an ASCII DLL name.

Usage: pe_image.py IMAGE   prints "load NAME" and "delay NAME" lines, upper case, sorted, and
"unbound DLL!FUNCTION" for a delayed function whose slot leads nowhere."""
import re
import struct
import sys

DLL_NAME = re.compile(rb"[A-Za-z0-9_.\-]+\.(dll|drv)\Z", re.I)


class Image:
    def __init__(self, data):
        self.data = data
        e = struct.unpack_from("<I", data, 60)[0]
        if data[e:e + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        count, optional_size = struct.unpack_from("<H", data, e + 6)[0], struct.unpack_from("<H", data, e + 20)[0]
        optional = e + 24
        wide = struct.unpack_from("<H", data, optional)[0] == 0x20B
        self.size_of_image = struct.unpack_from("<I", data, optional + 56)[0]
        self.pointer = 8 if wide else 4
        first = optional + (112 if wide else 96)
        self.directories = [struct.unpack_from("<II", data, first + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(count):
            at = optional + optional_size + 40 * i
            virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw, raw_size))

    def offset(self, rva):
        """The file offset of an RVA that has file data, else None."""
        for start, size, raw, raw_size in self.sections:
            if start <= rva < start + min(size, raw_size):
                return raw + rva - start
        return None

    def inside(self, rva):
        return any(start <= rva < start + size for start, size, _, _ in self.sections)

    def string(self, rva, limit=256):
        at = self.offset(rva)
        if at is None:
            return None
        end = self.data.find(b"\0", at, at + limit)
        return self.data[at:end] if end >= 0 else None

    def load_imports(self):
        rva, size = self.directories[1]
        names = []
        at = self.offset(rva) if rva else None
        while at is not None and at + 20 <= len(self.data):
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not (lookup or name or thunks):
                break
            names.append(self.string(name).decode("ascii"))
            at += 20
        return names

    def delay_imports(self):
        return [name for name, _ in self.delay_descriptors()]

    def delay_descriptors(self):
        """(DLL name, (import address table RVA, name table RVA)) of each delay-import descriptor."""
        rva, size = self.directories[13]
        if rva:
            at, end = self.offset(rva), self.offset(rva) + size
            starts = range(at, end - 31, 32)
        else:
            starts = (raw + i for _, _, raw, raw_size in self.sections for i in range(0, raw_size - 31, 4))
        names = []
        for at in starts:
            attributes, name, module, iat, int_, bound, unload, stamp = struct.unpack_from("<8I", self.data, at)
            if attributes != 1 or bound or unload or stamp:
                if rva and not (attributes or name):
                    break
                continue
            if not all(self.inside(x) for x in (name, module, iat, int_)):
                continue
            text = self.string(name)
            if text is not None and DLL_NAME.match(text):
                names.append((text.decode("ascii"), (iat, int_)))
        return names

    def unbound_delay_slots(self):
        """The delay-imported functions whose address slot does not lead to a loading stub
        (it holds 0): a call through it jumps to address 0."""
        form = "<Q" if self.pointer == 8 else "<I"
        unbound = []
        for dll, (iat, int_) in self.delay_descriptors():
            for k in range(100000):
                entry = struct.unpack_from(form, self.data, self.offset(int_ + k * self.pointer))[0]
                if entry == 0:
                    break
                slot = struct.unpack_from(form, self.data, self.offset(iat + k * self.pointer))[0]
                if slot == 0:
                    name = self.string(entry + 2) if not entry >> (self.pointer * 8 - 1) else None
                    unbound.append("%s!%s" % (dll, name.decode("ascii") if name else "#%d" % k))
        return unbound


def imports(path):
    """({DLLs resolved at load}, {DLLs loaded at first use}), names in upper case."""
    with open(path, "rb") as f:
        image = Image(f.read())
    return ({n.upper() for n in image.load_imports()}, {n.upper() for n in image.delay_imports()})


def unbound_delay_slots(path):
    with open(path, "rb") as f:
        return Image(f.read()).unbound_delay_slots()


def main():
    load, delay = imports(sys.argv[1])
    for name in sorted(load):
        print("load", name)
    for name in sorted(delay):
        print("delay", name)
    for name in unbound_delay_slots(sys.argv[1]):
        print("unbound", name)


if __name__ == "__main__":
    main()
