#!/usr/bin/env python3
"""Draws the launcher's icon (a blue tile with a white play arrow) as launcher.ico.

The 48x48 image is stored PNG-compressed (read by Windows Vista and later); the
16x16 and 32x32 ones stay uncompressed bitmaps, which every icon reader takes. The
picture has three flat colours and fully transparent corners, so those two are
4-bit paletted bitmaps with the transparency in the AND mask: the same pixels as
32-bit ones in a quarter of the space (the stub carries them).
"""
import struct
import sys
import zlib

PNG_FROM = 48  # sizes from this one up are stored as PNG


def pixels(size):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            fx, fy = (x + 0.5) / size, (y + 0.5) / size
            r = 0.18
            cx = min(max(fx, r), 1 - r)
            cy = min(max(fy, r), 1 - r)
            inside = (fx - cx) ** 2 + (fy - cy) ** 2 <= r * r
            if not inside:
                row.append((0, 0, 0, 0))
                continue
            # play arrow: triangle from (0.36,0.26) (0.36,0.74) (0.74,0.5)
            tri = fx >= 0.36 and abs(fy - 0.5) <= (0.74 - fx) * (0.24 / 0.38)
            row.append((255, 255, 255, 255) if tri else (200, 110, 30, 255))  # BGRA
        rows.append(row)
    return rows


BMP_BITS = 4  # paletted bitmap: up to 16 colours, palette index 0 is transparent black


def bmp_entry(size):
    rows = pixels(size)
    palette = [(0, 0, 0, 0)]
    for row in rows:
        for px in row:
            if px[3] != 0 and px not in palette:
                palette.append(px)
    assert len(palette) <= 1 << BMP_BITS and all(px[3] in (0, 255) for row in rows for px in row)
    colours = 1 << BMP_BITS
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, BMP_BITS, 0, 0, 0, 0, colours, 0)
    table = b''.join(bytes((b, g, r, 0)) for b, g, r, _ in palette) + b'\0' * 4 * (colours - len(palette))
    xor_row = ((size * BMP_BITS + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    data = b''
    mask = b''
    for row in reversed(rows):
        indices = bytearray(xor_row)
        bits = bytearray(mask_row)
        for x, px in enumerate(row):
            index = palette.index(px) if px[3] != 0 else 0
            indices[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        data += bytes(indices)
        mask += bytes(bits)
    return header + table + data + mask


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png_entry(size):
    # 8-bit RGBA, the form Windows expects of a PNG icon image; each row unfiltered
    # (filter byte 0), which compresses best for these flat colours.
    raw = b''.join(b'\0' + bytes(c for b, g, r, a in row for c in (r, g, b, a)) for row in pixels(size))
    ihdr = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', ihdr) + png_chunk(b'IDAT', zlib.compress(raw, 9)) +
            png_chunk(b'IEND', b''))


def main(out):
    sizes = [16, 32, 48]
    images = [png_entry(s) if s >= PNG_FROM else bmp_entry(s) for s in sizes]
    ico = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        bits = 32 if s >= PNG_FROM else BMP_BITS
        colours = 0 if bits >= 8 else 1 << bits
        ico += struct.pack('<BBBBHHII', s, s, colours, 0, 1, bits, len(img), offset)
        offset += len(img)
    with open(out, 'wb') as f:
        f.write(ico + b''.join(images))


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'launcher.ico')
