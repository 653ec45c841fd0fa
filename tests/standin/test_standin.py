"""How the stand-in sends: each answer on a kept-alive connection arrives whole at once.

http.server writes an answer's headers and its body in separate sends. With
Nagle's algorithm on, the body of a later answer on the same connection waits
for the client's delayed ACK of the headers (~40 ms on Linux), which no real
server makes a client wait; the program's timings against the stand-in would
carry it.
"""

import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))

from harness import Standin  # noqa: E402

# Well under the fixed ~40 ms the fault adds, well over what loopback takes.
MOST_GAP_S = 0.020


def answer(conn, buffered):
    """Reads one answer; returns (status line, seconds between its headers and its
    body arriving whole, what followed it)."""
    data = buffered
    while b"\r\n\r\n" not in data:
        data += receive(conn)
    headers_at = time.monotonic()
    head, _, data = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    fields = {name.strip().lower(): value.strip() for name, _, value in (line.partition(":") for line in lines[1:])}
    length = int(fields["content-length"])
    while len(data) < length:
        data += receive(conn)
    return lines[0], time.monotonic() - headers_at, data[length:]


def receive(conn):
    chunk = conn.recv(65536)
    if not chunk:
        raise ConnectionError("the stand-in closed the connection")
    return chunk


class KeptAliveConnection(unittest.TestCase):
    def test_every_answer_arrives_whole_at_once(self):
        with Standin() as standin, socket.create_connection(("127.0.0.1", standin.port), timeout=10) as conn:
            buffered = b""
            for n in range(1, 4):
                conn.sendall(b"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                status, gap, buffered = answer(conn, buffered)
                self.assertEqual(status, "HTTP/1.1 200 OK", f"request {n}")
                self.assertLess(gap, MOST_GAP_S, f"request {n}: the body came {gap * 1000:.1f} ms after the headers")
            self.assertEqual(len(standin.requests("/healthz")), 3)


if __name__ == "__main__":
    unittest.main()
