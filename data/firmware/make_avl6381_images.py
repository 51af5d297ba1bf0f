#!/usr/bin/env python3
"""Synthetic AVL6381 firmware images for the simulated card, in the chip's
record format (4-byte header; records of u32 big-endian length L, u32
big-endian chip address and L data bytes; a zero length ends the image),
and the manifest of their sizes and CRC-32s (polynomial 0x04C11DB7, most
significant bit first, initial 0xFFFFFFFF, no final XOR). They boot only the
simulated chip: the last record before the end is a signature block
(magic 0x41564C36 "AVL6", then the standard: 0 DTMB, 1 DVB-C, 2 both) that
the chip model looks for. Run from this folder; rewrites the four files."""
import json
import struct

MAGIC = 0x41564C36
SIGNATURE_ADDRESS = 0x2FFF00


def crc32(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def record(address, data):
    return struct.pack(">II", len(data), address) + data


def image(standard, fillers, base):
    out = b"\x00\x01\x02\x03"  # header, skipped by the loader
    for i in range(fillers):
        out += record(base + 0x100 * i, bytes((i + j) & 0xFF for j in range(16 + i % 48)))
    out += record(base + 0x8000, bytes(j & 0xFF for j in range(240)))
    out += record(SIGNATURE_ADDRESS, struct.pack(">II", MAGIC, standard))
    out += struct.pack(">II", 0, 0)
    out += b"\xEE" * 8  # trailing bytes after the end, ignored
    return out


images = {
    "AVL6381_FwData_DTMB": image(0, 24, 0x280000),
    "AVL6381_FwData_DVBC": image(1, 12, 0x280000),
    "AVL6381_freezeData_DTMB": image(2, 8, 0x2D0008),
}
manifest = {"images": []}
for name, data in images.items():
    with open(name, "wb") as f:
        f.write(data)
    manifest["images"].append({"name": name, "size": len(data), "crc32": "0x%08X" % crc32(data)})
with open("avl6381_manifest.json", "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
