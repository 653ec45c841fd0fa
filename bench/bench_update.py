"""The update check's cost against hostile servers: one process per case, the request as the
program makes it."""

import json
import os
import socket
import subprocess
import threading
import time

# the update check against hostile servers


class HostileServer(threading.Thread):
    """Answers GET /<case> the way a broken or hostile server might, until the client goes away."""

    CASES = {
        "endless": "an endless body inside one JSON string",
        "endless-after": "a whole document, then endless white space",
        "drip-body": "a body one byte every 0.5 s, never ending",
        "drip-headers": "headers one byte every 0.5 s, never ending",
    }

    def __init__(self):
        super().__init__(daemon=True)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.stopping = threading.Event()

    def run(self):
        self.sock.settimeout(0.2)
        while not self.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        # Each piece goes out as it is written, as from a real server, not
        # held back by Nagle's algorithm until the client's delayed ACK.
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with conn:
            try:
                request = conn.recv(4096).decode("latin-1")
                case = request.split(" ", 2)[1].lstrip("/")
                head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                if case == "drip-headers":
                    for b in head[:-2] + b"X-Slow: " + b"a" * 100000:
                        if self.stopping.wait(0.5):
                            return
                        conn.sendall(bytes([b]))
                    return
                conn.sendall(head)
                if case == "drip-body":
                    for b in b'{"version":"9.9.9","notes":"' + b"a" * 100000:
                        if self.stopping.wait(0.5):
                            return
                        conn.sendall(bytes([b]))
                    return
                first = b'{"version":"9.9.9","notes":"' if case == "endless" else b'{"version":"9.9.9"}'
                conn.sendall(first)
                filler = (b"a" if case == "endless" else b" ") * 65536
                deadline = time.monotonic() + 30
                while not self.stopping.is_set() and time.monotonic() < deadline:
                    conn.sendall(filler)
            except OSError:
                pass

    def stop(self):
        self.stopping.set()
        self.sock.close()


def update_check_cost(build):
    tool = os.path.join(build, "bench", "bench_update_check")
    server = HostileServer()
    server.start()
    rows = []
    try:
        for case, what in HostileServer.CASES.items():
            start = time.monotonic()
            out = subprocess.run([tool, f"http://127.0.0.1:{server.port}/{case}"], capture_output=True, text=True,
                                 timeout=60).stdout
            wall = (time.monotonic() - start) * 1000
            row = json.loads(out)
            row.update(case=case, what=what, process_ms=wall)
            rows.append(row)
    finally:
        server.stop()
    return rows

