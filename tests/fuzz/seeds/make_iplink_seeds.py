#!/usr/bin/env python3
"""Writes the seed frames of the IP-link fuzz targets beside this script."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc(data, reg=0x04C11DB7):
    for byte in data:
        reg ^= byte << 24
        for _ in range(8):
            reg = ((reg << 1) ^ 0x04C11DB7) if reg & 0x80000000 else reg << 1
            reg &= 0xFFFFFFFF
    return reg


def frame(slot, cmd, index, count, payload):
    head = struct.pack("<BBHIII", slot, 0, cmd, index, count, len(payload))
    pad = b"\0" * ((4 - len(payload) % 4) % 4)
    return head + payload + pad + struct.pack("<I", crc(head + payload))


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


write("iplink_frame", "empty_257", frame(5, 257, 0, 1, b""))
write("iplink_frame", "time_3849", frame(16, 3849, 0, 1, b"\0\0\0\x3c"))
write("iplink_frame", "odd_259", frame(3, 259, 1, 3, b"abcde"))
write("iplink_frame", "full_260", frame(3, 260, 0, 4, bytes(range(256)) * 5 + bytes(120)))

# Reassembly ops: op, slot, command, index, count, length (see the target).
ops = b"".join(bytes([0, 3, 0, i, 3, 127]) for i in range(3))
ops += bytes([1, 4, 1, 0, 4, 127]) + bytes([4, 0, 0, 0, 0, 255]) + bytes([2, 3, 0, 2, 3, 0])
write("iplink_reassembly", "three_packets", ops)
