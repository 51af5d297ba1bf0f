#!/usr/bin/env python3
"""Seeds of the dispatch, archive, oid.json and ts.config fuzz targets: one
frame from each kind of sender, small tar
archives (sound members, a link leaving the folder, a ".." name), JSON
parameter copies, and a ts.config head with one slot of every array (the
target appends the CRC)."""
import io
import os
import struct
import tarfile

here = os.path.dirname(os.path.abspath(__file__))


def tar(entries, gz=False):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz" if gz else "w", format=tarfile.USTAR_FORMAT) as t:
        for name, kind, data in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 0
            if kind == "file":
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                t.addfile(info)
            else:
                info.type = tarfile.SYMTYPE
                info.linkname = data
                t.addfile(info)
    return buf.getvalue()


def write(folder, name, data):
    os.makedirs(os.path.join(here, folder), exist_ok=True)
    with open(os.path.join(here, folder, name), "wb") as f:
        f.write(data)


write("param_archive", "new_format.tar.gz", tar([("param_new.conf", "file", b"\0" * 128 + b"{}")], gz=True))
write("param_archive", "old_format.tar", tar([("param.conf", "file", b"P" * 64)]))
write("param_archive", "escape.tar", tar([("../param_new.conf", "file", b"x"), ("l", "link", "/etc")]))
write("upgrade_unpack", "package.tar", tar([("app", "dir", None), ("app/receiver", "file", b"\x7fELF"),
                                             ("run.sh", "file", b"#!/bin/sh\n")]))
write("upgrade_unpack", "link_out.tar", tar([("app", "link", "../../etc"), ("app/x", "file", b"x")]))
write("oid_json", "copy.json", b'{"TunerParameter": [{"Frequency": 1000}], "BissParams": {}, "TsipOutput": []}')
sizes = [708, 448, 1044, 920, 492, 372, 1184, 1184, 1168, 1168]
head = struct.pack("<11I", 0, *([1] * 10)) + b"\0" * 212
write("ts_config", "one_of_each", head + b"\x5a" * sum(sizes))

# ipserver_dispatch: sender kind, command (little-endian), packet index and count, payload.
for name, kind, cmd, index, count, payload in [
        ("time_from_board", 0, 3849, 0, 1, b"\0\0\0\x3c"),
        ("plug_from_fallback_board", 1, 513, 0, 1, b"\x05\0"),
        ("stream_from_card", 2, 259, 0, 2, b"\x11" * 40),
        ("clear_from_fallback_card", 3, 266, 0, 1, b""),
        ("reboot_from_stranger", 4, 3842, 0, 1, b""),
        ("change_ip_from_board", 0, 514, 0, 1, struct.pack("<4I", 0x7F00000A, 0x7F00000D, 0xFFFFFF00, 0x7F000001))]:
    write("ipserver_dispatch", name, bytes([kind]) + struct.pack("<H", cmd) + bytes([index, count]) + payload)
