#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: the error log records and
replies of the library's own test cases. Run once; the files are kept."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

def record(mark=0, version=0, fields=(), texts=(), seal=True):
    b = bytearray(512)
    b[2], b[3] = mark, version
    for at, width, value in fields:
        b[at:at + width] = value.to_bytes(width, "big")
    for at, text in texts:
        b[at:at + len(text)] = text
    if seal:
        b[510:512] = struct.pack(">H", sum(b[:510]) & 0xFFFF)
    return bytes(b)

def fmt_byte(log_format):
    return {3: 0, 4: 1}.get(log_format, log_format | 0x80)

def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)

def seed(target, name, log_format, capacity, reply):
    write(target, name, bytes([fmt_byte(log_format)]) + struct.pack(">H", capacity) + reply)

Z, Y = ord("Z"), ord("Y")
w_values = [(at, 2, at) for at in range(452, 500, 2)]

seed("log_summary", "zeros-4", 4, 2048, bytes(512))
seed("log_summary", "zeros-3", 3, 2048, bytes(512))
seed("log_summary", "empty-4", 4, 100, b"")
seed("log_summary", "z2-count5-3-exact", 3, 57, record(Z, 2, [(500, 4, 5)]))
seed("log_summary", "z2-count5-3-short", 3, 56, record(Z, 2, [(500, 4, 5)]))
seed("log_summary", "z1-3", 3, 2048, record(Z, 1))
seed("log_summary", "record1-4", 4, 2048, record(fields=[(16, 4, 1)]))
seed("log_summary", "y7-4", 4, 2048, record(Y, 7, w_values))
seed("log_summary", "z4-wide-4", 4, 2048,
     record(Z, 4, w_values, [(20, bytes(range(65, 65 + 26)) * 4 + b"ABCD")]))
seed("log_summary", "z6-4", 4, 2048,
     record(Z, 6, w_values + [(438, 2, 0x8009), (440, 2, 0xFFF6), (478, 2, 0xFFFF)],
            [(20, b"AB\rCD"), (148, b"slot1"), (180, b"\x12\x34")]))
seed("log_summary", "slots-3", 3, 2048,
     record(Z, 2, [(148 + 36 * k + 32, 2, 0xA1 + k) for k in range(8)],
            [(148 + 36 * k, b"slot%d" % (k + 1)) for k in range(8)]))
seed("log_summary", "unknown-format", 5, 2048, bytes(512))

entry3 = [(16, 4, 1), (20, 4, 2), (24, 4, 4), (32, 4, 3), (36, 4, 0x01020304), (40, 4, 0xA0B0C0D0),
          (44, 4, 44), (68, 4, 68), (72, 4, 72), (96, 2, 128), (98, 2, 144), (100, 2, 96),
          (102, 2, 128), (192, 4, 192), (196, 4, 196), (294, 2, 294), (296, 2, 296),
          (304, 4, 304), (448, 2, 0xAB)]
entry4 = [f for f in entry3 if f[0] < 140 or f[0] == 448] + [
    (120, 2, 51), (126, 2, 255), (128, 1, 128), (129, 1, 129), (143, 1, 255), (146, 2, 255),
    (148, 2, 0xFFFF), (150, 2, 51), (156, 1, 156), (158, 1, 158), (224, 4, 224),
    (228, 4, 0xFFFFFFFF), (326, 2, 326), (328, 2, 328), (336, 4, 0xFFFFFFFF), (342, 2, 342),
    (344, 4, 344)]
texts = [(48, b"12\r3"), (52, b"ABCDEFGHIJKLMNOP"), (400, b"T400"), (416, b"T416")]

seed("log_entry", "zeros-4", 4, 2048, bytes(512))
seed("log_entry", "zeros-3", 3, 2048, bytes(512))
seed("log_entry", "z2-3-exact", 3, 72, record(Z, 2))
seed("log_entry", "z2-3-short", 3, 71, record(Z, 2))
seed("log_entry", "fields-3", 3, 2048, record(Z, 2, entry3, texts))
seed("log_entry", "fields-4-v3", 4, 2048, record(Z, 3, entry4, texts))
seed("log_entry", "fields-4-v2", 4, 2048, record(Y, 2, entry4, texts))
seed("log_entry", "sensors-out-of-range", 3, 2048,
     record(Z, 2, [(96, 2, 256), (98, 2, 300), (100, 2, 500), (102, 2, 0xFFFF)]))
seed("log_entry", "checksum-off", 3, 2048, record(Z, 2, seal=False))

for name, prefix, text in [
        ("digits", b"", b"00000012"), ("signed", b"", b"  -42xyz"), ("pqty", b"PQTY", b"PQTY00000150"),
        ("pqty-mismatch", b"PQTY", b"PQT"), ("saturated", b"", b"9223372036854775808"),
        ("negative-limit", b"", b"-9223372036854775808"), ("spaces", b"", b"  1234"),
        ("letter", b"", b"A123"), ("sign-only", b"", b"- 5"), ("length-field", b"", b"00004096")]:
    write("reply_scan", name, bytes([len(prefix)]) + prefix + text)
