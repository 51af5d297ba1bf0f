#!/usr/bin/env python3
"""Seeds of fuzz_si_sections (a selector byte naming the table, then one
section, from tests/fixtures/si/) and of fuzz_dvb_text (a mode byte, then
text). Run from this folder; writes si_sections/ and dvb_text/."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "fixtures", "si")

TABLES = {"pat.bin": 0, "pmt_ca.bin": 1, "pmt_long_info.bin": 1, "cat.bin": 2, "sdt_0.bin": 3, "sdt_1.bin": 3,
          "nit_0.bin": 4, "nit_1.bin": 5, "bat.bin": 6, "tot.bin": 7, "mgt.bin": 8, "tvct.bin": 9, "cvct.bin": 10,
          "bad_pmt_es_past_end.bin": 1, "bad_sdt_loop_past_end.bin": 3, "bad_nit_ts_loop_past_end.bin": 4}

TEXTS = {
    "read_utf8": b"\x00\x15ABC", "read_8859_6": b"\x00\x02A\xbaB", "read_ucs2": b"\x00\x11\x04\x10\x00A",
    "read_gb": b"\x00\x13\xb0\xa1\xa4\xa1", "read_big5": b"\x00\x14\xa1\x40\xfa\x40", "read_part": b"\x00\x10\x00\x02\xa1",
    "write_cyrillic": b"\x01\xd0\x9f\xd1\x80\xe2\x82\xac", "write_hanzi": b"\x0125\xc2\xb0C\xe5\x95\x8a",
    "write_cut": b"\x01\xd0\x9f\xd0", "write_latin": "\x01café".encode("utf-8"),
}


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


for name, selector in TABLES.items():
    with open(os.path.join(FIXTURES, name), "rb") as f:
        write("si_sections", name, bytes([selector]) + f.read())
for name, data in TEXTS.items():
    write("dvb_text", name, data)
