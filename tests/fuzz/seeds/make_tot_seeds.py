#!/usr/bin/env python3
"""Seeds of fuzz_tot_text: a mode byte (0 texts, 1 a TOT chain of table
records, 2 a TOT section to store), then its bytes. Run from this folder;
writes tot_text/."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "tot_text")


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def tot_section():
    body = bytes([0xE8, 0xBC, 0x12, 0x34, 0x56, 0xF0, 0x0F, 0x58, 0x0D, 0x43, 0x48, 0x4E, 0x20, 0x00, 0x00,
                  0xE8, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00])
    sl = len(body) + 4
    head = bytes([0x73, 0x70 | (sl >> 8), sl & 0xFF])
    sec = head + body
    return sec + crc32_mpeg(sec).to_bytes(4, "big")


def record(valid, nxt, kind, section):
    return bytes([valid, nxt, kind, len(section)]) + section


SEEDS = {
    "time_text": b"\x00" + b"2024/02/29 12:34:56",
    "time_short": b"\x00" + b"2022/01/01 00:00",
    "offset_text": b"\x00" + b"05:30",
    "chain_one": b"\x01\x00" + record(1, 0xFF, 5, tot_section()),
    "chain_two": b"\x01\x00" + record(1, 1, 5, tot_section()) + record(1, 0xFF, 5, tot_section()),
    "chain_loop": b"\x01\x00" + record(1, 0, 5, tot_section()),
    "store_one": b"\x02" + tot_section(),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
