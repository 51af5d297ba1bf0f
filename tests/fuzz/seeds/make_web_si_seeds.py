#!/usr/bin/env python3
"""Seeds of fuzz_web_si_import (a selector byte, then a request head or a NIT
table file) and of fuzz_web_dispatch for the output SI commands. Run from
this folder; writes web_si_import/ and adds to web_dispatch/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def crc32_mpeg2(data):
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def section(body):
    """A NIT section: table id 0x40, network id 0x1234, version 0, one section."""
    length = 5 + len(body) + 4
    head = bytes([0x40, 0xF0 | (length >> 8), length & 0xFF, 0x12, 0x34, 0xC1, 0, 0])
    s = head + body
    return s + struct.pack(">I", crc32_mpeg2(s))


def nit(network=b"", entries=()):
    loop = b"".join(struct.pack(">HH", tsid, 1) + bytes([0xF0 | (len(d) >> 8), len(d) & 0xFF]) + d
                    for tsid, d in entries)
    return section(bytes([0xF0 | (len(network) >> 8), len(network) & 0xFF]) + network +
                   bytes([0xF0 | (len(loop) >> 8), len(loop) & 0xFF]) + loop)


def nit_file(data, mark=0x0D2009):
    head = struct.pack("<IIIII", mark, 0xEEFD, 0, len(data), crc32_mpeg2(data)) + bytes(8)
    return head + data


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


one = nit(b"\x40\x03Net", [(2, b"\x83\x04\x01\x00\xfc\x01")])
two = one + nit(entries=[(3, b"\x41\x03\x00\x01\x01")])
FILES = {
    "one_section": nit_file(one),
    "two_sections": nit_file(two),
    "cut_section": nit_file(two[:-3]),
    "short_head": nit_file(one)[:20],
    "not_nit": nit_file(b"\x42" + one[1:]),
}
for name, data in FILES.items():
    write("web_si_import", name, b"\x00" + data)
HEADS = {
    "query": b"POST /ImportSiTable.w?port=0&channel=1&tableid=64 HTTP/1.1\r\nHost: card\r\n",
    "query_token": b"POST /ImportSiTable.w?token=ab&tableid=64&channel=3 HTTP/1.1\r\n",
    "query_no_amp": b"POST /ImportSiTable.w?tableid=64 HTTP/1.1\r\nReferer: http://card/?a=1&port=2\r\n",
}
for name, head in HEADS.items():
    write("web_si_import", name, b"\x01" + head)


def post(name, body, query=""):
    head = "POST /%s%s HTTP/1.1\r\nHost: card\r\n" % (name, "?" + query if query else "")
    return b"\x01" + head.encode() + b"\r\n" + body.encode()


PC = '"token": "t", "port": 0, "channel": 1'
COMMANDS = {
    "get_nit": ("GetNIT.w", "{%s}" % PC),
    "set_nit_version": ("SetNitVersionNum.w", '{%s, "networkid": 4096}' % PC),
    "add_nit_network": ("AddNITNetwork.w", '{%s, "tag": "40", "data": "Net"}' % PC),
    "del_nit_network": ("DeleteNITNetwork.w", '{%s, "NIT": 0}' % PC),
    "add_nit_stream": ("AddNITStream.w", '{%s, "originalID": 1, "tsid": 2}' % PC),
    "del_nit_stream": ("DeleteNITStream.w", '{%s, "NIT": 0}' % PC),
    "del_lcn": ("DeleteLCN.w", '{%s, "NIT": 0, "descriptor": 0}' % PC),
    "set_lcn": ("SetLCN.w", '{%s, "NIT": 0, "descriptor": 0, "tagId": 131, "data": [1, 0, 252, 1], '
                            '"tagId2": 136, "data2": [1], "editFlag": false}' % PC),
    "add_descriptor": ("AddDescriptor.w", '{%s, "NIT": 0, "descriptor": 0, "tableindex": 0, "tagId": 67, '
                                          '"tableid": 64, "data": [0,0,0,0,0,0,161,0,0,0,3], "frequency": 11747, '
                                          '"orbitalposition": 19, "symbolrate": 27500, "editFlag": false}' % PC),
    "get_tot": ("GetTOTLocaltimeoffsetDescriptor.w", "{%s}" % PC),
    "set_tot": ("SetTOTLocaltimeoffsetDescriptor.w", '{%s, "streamList": [{"CountryCode": [68, 69, 85], '
                                                     '"CountryRegID": 0, "LocalTimeOffsetPol": 0, '
                                                     '"LocalTimeOffset": "01:00", "TimeOfChange": '
                                                     '"2024/03/31 01:00:00", "NextTimeOffset": "02:00"}]}' % PC),
    "export_si": ("ExportSiTable.w", '{"token": "t", "tableid": 64, "port": 0, "channel": 1}'),
    "get_psip": ("GetSubboardPSIPChannel.w", '{"token": "t"}'),
    "set_psip": ("SetSubboardPSIPChannel.w", '{"token": "t", "portlist": [{"port": 0, "channellist": [{"channel": 1, '
                                             '"enable": 1, "flag": {"pat": 1, "pmt": 1, "cat": 1, "sdt": 1, '
                                             '"nit": 1, "TDT": 1, "TOT": 1, "mgt": 1, "vct": 1, "stt": 1, '
                                             '"vcttype": 0}}]}]}'),
}
for name, (command, body) in COMMANDS.items():
    write("web_dispatch", name, post(command, body))
write("web_dispatch", "import_si", post("ImportSiTable.w", "", "port=0&channel=1&tableid=64"))
