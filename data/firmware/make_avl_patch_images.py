#!/usr/bin/env python3
"""Synthetic AVL6882 (format 1) and AVL67X2 (format 4) firmware patch images
for the simulated card, in the exact patch format (big-endian words; header
format, length in words, standard, parameter block, data start B, C
identification words, script length S, script, data section), and the
manifests of their sizes and CRC-32s (polynomial 0x04C11DB7, MSB first,
initial 0xFFFFFFFF, no final XOR). They boot only the simulated chips: the
script writes a signature block (magic 0x41564C42, standard) at 0x3F0000
that the chip model looks for, and its first check expects the model's
answer to command 22. Run from this folder; rewrites the images and the
two manifests. The real images and manifests must be supplied for a card."""
import json
import struct

MAGIC = 0x41564C42
SIGNATURE = 0x3F0000
PARAM = 0x1000
ENTRY = 0x200000
CONST = 0x20000


def crc32(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def answer(x, y):  # the model's result of command 22
    return ((x ^ 0xA5A5A5A5) + y * 3) & 0xFFFFFFFF


def cmd(conds, op, args, trailing=()):
    body = [len(conds)] + [w for c in conds for w in c] + [op] + list(args) + [len(trailing)] + list(trailing)
    return [len(body) + 1] + body


def image(version, standard, blocks):
    data = []
    script = []
    script += cmd([], 5, [])
    script += cmd([], 10, [0], [1])                       # var1 := 0
    script += cmd([(0, 1)], 11, [])                       # false: skipped, unknown to format 1
    script += cmd([], 0, [answer(5, 9), 5, 9], [2])       # var2 := answer matches
    for i, n in enumerate(blocks):
        words = [(i << 24) | (j * 0x01010101 & 0xFFFFFF) for j in range(n)]
        off = len(data)
        data += words
        if version == 1:
            script += cmd([(0, 2)], 2, [n, 0x300000 + 0x1000 * i, off])
        else:
            script += cmd([(0, 2)], 2, [2, 4 * n, 2, 0x300000 + 0x1000 * i, 0, off])
    if version == 1:
        script += cmd([], 7, [4, SIGNATURE, MAGIC])
        script += cmd([], 7, [4, SIGNATURE + 4, standard])
    else:
        script += cmd([], 2, [2, 4, 2, SIGNATURE, 2, MAGIC])
        script += cmd([], 2, [2, 4, 2, SIGNATURE + 4, 2, standard])
        table = len(data)
        raw = struct.pack(">BBHI", 3, 2, 2, 0x380000) + struct.pack(">I", 0)[1:] + struct.pack(">H", 4) + b"\x01\x02\x03\x04"
        raw += struct.pack(">I", 0x10)[1:] + struct.pack(">H", 4) + b"\x05\x06\x07\x08"
        raw += b"\x00" * (-len(raw) % 4)
        data += list(struct.unpack(">%dI" % (len(raw) // 4), raw))
        script += cmd([], 13, [len(raw), table])
        script += cmd([], 14, [21, 2, 2, 1, 1, 2], [3, 4])
        script += cmd([], 12, [4, SIGNATURE, MAGIC, 3])
    script += cmd([], 3, [0x330000, 1, 0x01020304, 0x05060708, 0x090A0B0C])
    script += cmd([], 4, [0, 1, 2, 3, 4])
    script += cmd([], 8, [4, SIGNATURE + 4], [5])
    script += cmd([], 1, [], [6])
    script += cmd([], 6, [])
    script += cmd([(0, 6), (CONST | 5, 1)], 9, [ENTRY, 0])
    if version == 4:
        script += cmd([], 11, [])
    ids = [0x1D0, 0x1D1] if version == 1 else [0x1D0, 0x1D1, 0x1D2]
    fmt = 0x10000001 if version == 1 else 4
    head = [fmt, 0, standard, PARAM, 0, len(ids)] + ids + [len(script)]
    b = len(head) + len(script)
    head[4] = b
    words = head + script + data
    words[1] = len(words)
    return struct.pack(">%dI" % len(words), *words)


families = {
    "avl6882_manifest.json": {
        "AVL6882_Patch_DVBCFw": image(1, 0, [40, 12]),
        "AVL6882_Patch_DVBSxFw": image(1, 1, [24, 8]),
        "AVL6882_Patch_DVBTxFw": image(1, 2, [64, 30, 9]),
        "AVL6882_Patch_ISDBTFw": image(1, 3, [70, 20]),
    },
    "avl67x2_manifest.json": {
        "AVL67X2_Patch_DVBCFw": image(4, 0, [36, 10]),
        "AVL67X2_Patch_DVBTxFw": image(4, 2, [80, 33, 5]),
        "AVL67X2_Patch_ISDBTFw": image(4, 3, [60, 16]),
    },
}
for manifest_name, images in families.items():
    manifest = {"images": []}
    for name, data in images.items():
        with open(name, "wb") as f:
            f.write(data)
        manifest["images"].append({"name": name, "size": len(data), "crc32": "0x%08X" % crc32(data)})
    with open(manifest_name, "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")

# Fuzz seeds: a loader selector byte (0 format 1, 1 format 4) and an image.
import os
seeds = os.path.join("..", "..", "tests", "fuzz", "seeds", "avl_fwpatch")
os.makedirs(seeds, exist_ok=True)
for selector, name in ((0, "AVL6882_Patch_DVBTxFw"), (1, "AVL67X2_Patch_DVBTxFw")):
    with open(name, "rb") as f, open(os.path.join(seeds, name), "wb") as out:
        out.write(bytes([selector]) + f.read())
