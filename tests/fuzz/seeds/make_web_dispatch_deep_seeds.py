#!/usr/bin/env python3
"""Deeply nested bodies for the web dispatch target (first byte: 0 a
stranger, 1 a trusted peer; then the head, an empty line, the body)."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_dispatch")


def seed(name, trusted, path, body):
    head = "POST %s HTTP/1.1\r\nHost: card\r\n\r\n" % path
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([1 if trusted else 0]) + head.encode() + body.encode())


n = 10000
seed("deep_arrays_login", False, "/Login.w", '{"token":"t","x":' + "[" * n + "]" * n + "}")
seed("deep_objects_login", False, "/Login.w", '{"token":"t","x":' + '{"a":' * n + "1" + "}" * n + "}")
seed("deep_arrays_trusted", True, "/GetLog.w", '{"token":"t","prelasttime":0,"x":' + "[" * n + "]" * n + "}")
seed("deep_unclosed_trusted", True, "/SetBissList.w", '{"token":"t","bisslist":' + "[{" * (n // 2))
seed("nesting_at_limit", True, "/GetLog.w", '{"token":"t","prelasttime":0,"x":' + "[" * 63 + "]" * 63 + "}")
seed("brackets_in_strings", True, "/GetLog.w", '{"token":"t","prelasttime":0,"s":"' + "[{" * 500 + '\\""}')
