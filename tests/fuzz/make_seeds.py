#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzzers into corpus/<target>/seed-*.

A fuzzer starting from random bytes rarely gets past the magic and the first
counts; these seeds give it whole tables and name lists to mutate.
Run it again after a format change; libFuzzer's merge keeps what is useful."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
MAGIC = 0xE8E413D5


def i32(v):
    return struct.pack('<i', v)


def narrow(s):
    b = s.encode('latin-1') if isinstance(s, str) else s
    return i32(len(b)) + b


def wide(s):
    b = s.encode('utf-16-le')
    return i32(len(b)) + b


def table(narrows, wides, sections, flag=0, crc=0, covered=0):
    out = struct.pack('<IiIq', MAGIC, flag, crc, covered)
    out += i32(len(narrows)) + b''.join(i32(k) + narrow(v) for k, v in narrows)
    out += i32(len(wides)) + b''.join(i32(k) + wide(v) for k, v in wides)
    out += i32(len(sections))
    for prefix, entries in sections:
        out += narrow(prefix) + i32(len(entries)) + b''.join(i32(k) + wide(v) for k, v in entries)
    return out


def config_table_seeds():
    base = [(107, '1'), (122, 'com.example.installer.Main'), (1000, 'Setup'), (2002, '2'),
            (2003, 'readme.txt;lib\\app.jar'), (126, '1.8'), (159, ' -12')]
    texts = [(20013, 'Setup'), (20016, 'The installer file is damaged.')]
    yield 'full', table(base, texts, [('de', [(20013, 'Einrichtung')]), ('de_CH', [(20013, 'Installation')]),
                                      ('', [(20016, 'Kaputt')]), (b'de\0x', [(20013, 'Null')])], 1, 0x1234, 4096)
    yield 'empty', table([], [], [])
    yield 'repeated', table([(122, 'a'), (122, 'b')], [(20013, 'x'), (20013, 'y')],
                            [('de', [(20013, 'z'), (20013, 'w')]), ('de', [(20013, 'v')])])
    yield 'odd_wide', table([], [], [])[:-8] + i32(1) + i32(20013) + i32(3) + b'A\0B' + i32(0)
    yield 'long_text', table([(124, 'x' * 3000)], [(20014, 'y' * 2000)], [('en', [(20014, 'z' * 500)])])
    # Longer than the readers' 64 KiB chunk.
    yield 'chunked', table([(123, '-Xmx1g ' * 9500)], [], [])
    full = table(base, texts, [('de', [(20013, 'Einrichtung')])])
    yield 'truncated', full[:-5]
    yield 'huge_count', struct.pack('<IiIq', MAGIC, 0, 0, 0) + i32(0x7FFFFFFF) + i32(102)
    yield 'huge_length', struct.pack('<IiIq', MAGIC, 0, 0, 0) + i32(1) + i32(102) + i32(0x7FFFFFFF) + b'abc'


def included_names_seeds():
    yield 'plain', b'readme.txt;lib\\app.jar;user/Updater.jar'
    yield 'empty_pieces', b';;a;;b;'
    yield 'parents', b'..\\x;a\\..\\b;.. \\c;...;a/../b;. .\\d'
    yield 'absolute', b'\\x;/y;C:\\z;x:stream'
    yield 'devices', b'CON;prn.txt;Aux ;nul.;CONIN$;conout$.log;COM1;lpt9.x.y;COM0;lib\\com3'
    yield 'superscripts', b'COM\xB9;LPT\xB2.txt;com\xB3;COM\xC2\xB9;lpt\xC2\xB3 .log'
    yield 'near_devices', b'COM10;CONSOLE;AUX1;com;lpt;NULL.txt;xCON;CLOCK$;CONIN;.hidden;a..b.txt;.\\x'


def configured_format_seeds():
    # precision byte, a double, then the text as UTF-16LE
    def seed(precision, number, text):
        return bytes([precision]) + struct.pack('<d', number) + text.encode('utf-16-le')
    yield 'download', seed(2, 1.005, '%.2f MB of %.2f MB (%.1f%%), %.0f KB/s')
    yield 'locate', seed(10, 0.125, 'No %S-bit Java runtime was found. Download one or locate java.exe.')
    yield 'hostile', seed(9, 1e308, '%s %n %S %S %d %ls %.10f %')
    yield 'tiny', seed(9, 5e-324, '%f%%%.9f%S')


def main():
    for target, seeds in (('config_table', config_table_seeds()), ('included_names', included_names_seeds()),
                          ('configured_format', configured_format_seeds())):
        folder = os.path.join(HERE, 'corpus', target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds:
            with open(os.path.join(folder, 'seed-' + name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
