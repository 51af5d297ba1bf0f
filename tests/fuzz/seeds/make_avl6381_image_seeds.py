#!/usr/bin/env python3
"""Seeds of fuzz_avl6381_image: the shipped synthetic images, one with no
end record and one whose record runs past the end. Run from this folder;
writes avl6381_image/."""
import os
import shutil
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "avl6381_image")
os.makedirs(out, exist_ok=True)
fw = os.path.join(here, "..", "..", "..", "data", "firmware")
for name in ("AVL6381_FwData_DTMB", "AVL6381_FwData_DVBC", "AVL6381_freezeData_DTMB"):
    shutil.copyfile(os.path.join(fw, name), os.path.join(out, name))
with open(os.path.join(out, "no_end"), "wb") as f:
    f.write(b"\0\1\2\3" + struct.pack(">II", 4, 0x280000) + b"abcd")
with open(os.path.join(out, "past_end"), "wb") as f:
    f.write(b"\0\1\2\3" + struct.pack(">II", 400, 0x280000) + b"abcd")
