#!/usr/bin/env python3
"""Writes seeds of the stream message and IP-link reassembly targets from the
messages of a whole-process run.

    make_capture_seeds.py <backboard.jsonl>...

Each journal line is one message as a back-board peer (or a peer playing a
card) received or sent it, its bytes whole in hex. The stream message seeds
are those messages in the target's own framing (see stream_message.cpp), one
seed per message kind and one with the run's messages in their order; the
reassembly seeds are the packets each message travelled in, as the target's
operations (see iplink_reassembly.cpp), alone and interleaved with another
sender's, with a clear and an ageing step.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# stream_message.cpp: the data type is kTypes[byte % 20].
STREAM_TYPES = [259, 260, 261, 262, 263, 264, 267, 268, 269, 270, 273,
                274, 275, 288, 289, 266, 276, 277, 2068, 271]
MUX = 271
# iplink_reassembly.cpp: commands[byte % 4], lengths (byte * 11) % 1500. The
# target knows four commands; a message of another kind goes in as 259 (the
# slots keep the sender and command, not the payload's meaning).
REASSEMBLY_COMMANDS = {259: 0, 260: 1, 3841: 2, 516: 3}
MAX_PAYLOAD = 1400


def messages(paths):
    """Whole messages: a journal line is one packet, and the packets of a
    message follow one another ("packet" 0 to "packets" - 1). Each message
    carries the sizes of its packets."""
    for path in paths:
        parts = []
        with open(path) as f:
            for line in f:
                try:
                    m = json.loads(line)
                except ValueError:
                    continue
                if not isinstance(m.get("cmd"), int) or not isinstance(m.get("data", ""), str):
                    continue
                if m.get("packet", 0) == 0:
                    parts = []
                parts.append(m)
                if m.get("packet", 0) + 1 >= m.get("packets", 1):
                    whole = dict(parts[0])
                    whole["data"] = "".join(p.get("data", "") for p in parts)
                    whole["sizes"] = [len(p.get("data", "")) // 2 for p in parts]
                    parts = []
                    yield whole


def stream_record(cmd, sender, payload):
    """Type byte, then two bytes that give the length (b1 * 16 + b2) and the
    sender (b2 % 20); a length the pair cannot give exactly is padded."""
    n = len(payload)
    best = None
    for b2 in range(256):
        if b2 % 20 != sender % 20 or b2 > n + 15:
            continue
        b1 = max(0, (n - b2 + 15) // 16)
        if b1 > 255:
            continue
        length = b1 * 16 + b2
        if length >= n and (best is None or length < best[0]):
            best = (length, b1, b2)
    if best is None:
        return None
    length, b1, b2 = best
    return bytes([STREAM_TYPES.index(cmd), b1, b2]) + payload + bytes(length - n)


def length_byte(length):
    # The byte whose (b * 11) % 1500 comes nearest the length from below.
    return max(range(256), key=lambda b: ((b * 11) % 1500 <= length, (b * 11) % 1500))


def packets(slot, cmd, sizes):
    count = len(sizes)
    return [bytes([0, slot % 18, REASSEMBLY_COMMANDS[cmd], i % 6, count % 7, length_byte(size)])
            for i, size in enumerate(sizes)]


def crc(data, reg=0x04C11DB7):
    # The link's CRC-32 (most significant bit first, no final XOR), seeded
    # with the polynomial as the link's frames are.
    for byte in data:
        reg ^= byte << 24
        for _ in range(8):
            reg = ((reg << 1) ^ 0x04C11DB7) if reg & 0x80000000 else reg << 1
            reg &= 0xFFFFFFFF
    return reg


def wire_frame(slot, cmd, index, count, payload):
    head = struct.pack("<BBHIII", slot, 0, cmd, index, count, len(payload))
    pad = b"\0" * ((4 - len(payload) % 4) % 4)
    return head + payload + pad + struct.pack("<I", crc(head + payload))


def raw_op(frame):
    # Operation 5 of the reassembly target: the frame's size in bytes 4 and 5.
    return bytes([5, 0, 0, 0, len(frame) >> 8, len(frame) & 0xFF]) + frame


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main(paths):
    stream_all = b""
    kinds = {}
    largest = {}
    wire = []
    seen_wire = set()
    sizes = {}
    for m in messages(paths):
        cmd = m["cmd"]
        payload = bytes.fromhex(m.get("data", ""))
        sender = m.get("slot") if isinstance(m.get("slot"), int) else 16
        if cmd in STREAM_TYPES and cmd != MUX:
            rec = stream_record(cmd, sender, payload)
            if rec is not None:
                stream_all += rec
                kinds.setdefault(cmd, rec)
                if len(rec) > len(largest.get(cmd, kinds[cmd])):
                    largest[cmd] = rec
        if cmd == MUX:
            stream_all += bytes([STREAM_TYPES.index(MUX), 0, sender % 20])
            kinds.setdefault(MUX, bytes([STREAM_TYPES.index(MUX), 0, sender % 20]))
        sizes.setdefault((cmd if cmd in REASSEMBLY_COMMANDS else 259, tuple(m["sizes"])), sender)
        frames, at = [], 0
        for i, size in enumerate(m["sizes"]):
            frames.append(wire_frame(sender, cmd, i, len(m["sizes"]), payload[at:at + size]))
            at += size
        if (cmd, tuple(m["sizes"])) not in seen_wire:
            seen_wire.add((cmd, tuple(m["sizes"])))
            wire.append(frames)
    for cmd, rec in sorted(kinds.items()):
        write("stream_message", "captured_%d" % cmd, rec)
    for cmd, rec in sorted(largest.items()):
        write("stream_message", "captured_%d_largest" % cmd, rec)
    if stream_all:
        write("stream_message", "captured_run", stream_all[:65536])
        # The run's messages, then the mux request that follows them.
        write("stream_message", "captured_run_mux", stream_all[:65000] + bytes([STREAM_TYPES.index(MUX), 0, 0]))
    # The captured messages' packets as they went over the wire, each
    # message's packets in order and two senders' messages interleaved.
    runs = []
    for m in wire:
        runs.append(b"".join(raw_op(f) for f in m))
    for i, run in enumerate(runs[:40]):
        write("iplink_reassembly", "wire_%02d" % i, run)
    multi = [m for m in wire if len(m) > 1]
    for i, m in enumerate(multi[:8]):
        other = [f[:0] + bytes([f[0] + 1]) + f[1:] for f in m]
        other = [f[:-4] + struct.pack("<I", crc(f[:-4][:20] + f[20:20 + struct.unpack("<I", f[16:20])[0]])) for f in other]
        mixed = b"".join(raw_op(a) + raw_op(b) for a, b in zip(m, other))
        write("iplink_reassembly", "wire_multi_%02d_mixed" % i, mixed)
    for (cmd, parts), sender in sorted(sizes.items()):
        length = sum(parts)
        mine = packets(sender, cmd, parts)
        name = "captured_%d_%d_%d" % (cmd, length, len(parts))
        write("iplink_reassembly", name, b"".join(mine))
        # Another card's message of the same kind interleaved, then its clear,
        # an ageing step and the first message again.
        other = packets(sender + 1, cmd, parts)
        mixed = b"".join(a + b for a, b in zip(mine, other)) + b"".join(mine[len(other):] + other[len(mine):])
        clear = bytes([2, (sender + 1) % 18, REASSEMBLY_COMMANDS[cmd], 0, len(other) % 7, 0])
        age = bytes([4, 0, 0, 0, 0, 255])
        write("iplink_reassembly", name + "_mixed", mixed + clear + age + b"".join(mine))
    print("stream_message: %d kinds; iplink_reassembly: %d sizes" % (len(kinds), len(sizes)))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
