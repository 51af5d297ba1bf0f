#!/usr/bin/env python3
"""Seeds of fuzz_stv0373_defaults: the shipped table, a number form, a bad
row and an empty list. Run from this folder; writes stv0373_defaults/."""
import os
import shutil

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "stv0373_defaults")
os.makedirs(out, exist_ok=True)
shutil.copyfile(os.path.join(here, "..", "..", "..", "data", "stv0373_defaults.json"), os.path.join(out, "shipped"))
seeds = {
    "numbers": '{"registers": [[0, 17], [1, 48], [169, 250]]}',
    "bad_row": '{"registers": [["0x00"], ["0x01", "0x30"]]}',
    "empty": '{"registers": []}',
}
for name, text in seeds.items():
    with open(os.path.join(out, name), "w") as f:
        f.write(text)
