#!/usr/bin/env python3
"""Seeds of fuzz_arp_reply: the 4-byte ARP target, then one received frame
(Ethernet header, ARP body, padding to 60 bytes). Run from this folder;
writes arp_reply/."""
import os


def frame(op, sender_ip, sender_mac=bytes([2, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE]), length=60):
    body = (bytes([0xFF] * 6) + sender_mac + b"\x08\x06" + b"\x00\x01\x08\x00\x06\x04" + bytes([0, op]) +
            sender_mac + bytes(sender_ip) + bytes(6) + bytes([127, 0, 0, 13]))
    return (body + bytes(60))[:length]


target = bytes([127, 0, 0, 1])
seeds = {
    "reply": target + frame(2, target),
    "reply_42_bytes": target + frame(2, target, length=42),
    "request": target + frame(1, target),
    "other_host": target + frame(2, bytes([127, 0, 0, 9])),
    "short": target + frame(2, target, length=41),
}
os.makedirs("arp_reply", exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join("arp_reply", name), "wb") as f:
        f.write(data)
