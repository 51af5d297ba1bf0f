#!/usr/bin/env python3
"""Seeds of fuzz_snmp_handlers: per card profile (first byte), a walk start,
a get-bulk, gets and sets of the first registered objects' cells (a whole
number and a text). Byte layout as the target reads it: profile, request
(0 get, 1 get-next, 2 get-bulk, 3 set; bulk: then max-repetitions), then per
varbind a selector (0 cell or instance .0, 3 raw arcs), the object, column
and row, and for sets a type index (0 INTEGER, 3 OCTET STRING) and value.
Run from this folder; writes snmp_handlers/."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "snmp_handlers")
PROFILES = 16


def seeds():
    for k in range(PROFILES):
        yield f"p{k:02d}_walk", bytes([k, 1, 3, 0])
        yield f"p{k:02d}_bulk", bytes([k, 2, 24, 3, 0])
        cells = b"".join(bytes([0, obj, 2, 1]) for obj in range(8))
        yield f"p{k:02d}_get", bytes([k, 0]) + cells
        for obj in range(8):
            number = bytes([0, obj, 3, 1, 0, 1])
            text = bytes([0, obj, 3, 2, 3, 8]) + b"0A1B2C3D"
            yield f"p{k:02d}_set{obj}", bytes([k, 3]) + number + text


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
