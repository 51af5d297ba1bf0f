#!/usr/bin/env python3
"""Seeds of fuzz_uart_frame: the card's slot byte, then one serial frame
(47 47 47 47, slot, command, u16 length, data, CRC-32 started at 0x04C11DB7,
all little-endian). Run from this folder; writes uart_frame/."""
import os
import struct


def crc(data):
    value = 0x04C11DB7
    for b in data:
        value ^= b << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7) if value & 0x80000000 else value << 1
            value &= 0xFFFFFFFF
    return value


def frame(slot, cmd, data=b""):
    covered = bytes([slot, cmd]) + struct.pack("<H", len(data)) + data
    return b"GGGG" + covered + struct.pack("<I", crc(covered))


seeds = {
    "time_reply": bytes([5]) + frame(5, 7, bytes([0, 0, 0, 0x5F])),
    "ip_reply": bytes([5]) + frame(5, 3, struct.pack("<4I", 0x7F00000A, 0x7F000010, 0xFFFFFF00, 0x7F000001)),
    "slotmap_reply": bytes([5]) + frame(5, 11, bytes(range(17))),
    "resource_reply": bytes([5]) + frame(5, 15, b"\x01"),
    "other_slot": bytes([5]) + frame(6, 7, bytes(4)),
    "request_pair": bytes([3]) + frame(3, 2) + frame(3, 1),
}
os.makedirs("uart_frame", exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join("uart_frame", name), "wb") as f:
        f.write(data)
