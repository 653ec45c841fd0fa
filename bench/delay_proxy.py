#!/usr/bin/python3
"""A TCP proxy on loopback that makes a service on loopback look far away.

Each new connection waits one round trip before anything passes (the TCP
handshake of a distant server), then every chunk in either direction is held
for half a round trip, in order. Upstream must be a loopback address.

    delay_proxy.py --upstream 127.0.0.1:8080 [--rtt-ms 80] [--port 0]

The first stdout line is "listening on http://127.0.0.1:<port>"; then one line
per event, unix time second, the connection's number third, so a caller can
count connections and follow every request over them (plain HTTP/1.x):

    accept <time> <conn>                      a connection from the client
    request <time> <conn> <method> <target>   a request's head reached the proxy
    response <time> <conn> <status> <first>   a response's last byte went on to the
                                              client; <first> when its first byte did
    close <time> <conn>                       the client's side of it ended
"""

import argparse
import asyncio
import ipaddress
import itertools
import signal
import sys
import time


def loopback(host):
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host == "localhost"


def say(*fields):
    print(" ".join(str(f) for f in fields), flush=True)


class HttpStream:
    """Finds where the HTTP/1.x messages of one direction begin and end, so the
    timeline can name requests and the moments their answers are complete.
    Gives up quietly on anything it cannot follow (the bytes pass regardless)."""

    def __init__(self, conn, requests, methods):
        self.conn = conn
        self.requests = requests  # True: client to server
        self.methods = methods  # the methods of requests not answered yet, shared by both directions
        self.buf = b""
        self.body = None  # bytes of body still to come; -1: until the connection ends
        self.chunked = False
        self.started = None
        self.status = None
        self.broken = False

    def feed(self, data, when):
        if self.broken:
            return
        self.buf += data
        try:
            while self.buf and not self.broken:
                if self.body is None and not self._head(when):
                    return
                if self.body is not None and not self._rest(when):
                    return
        except (ValueError, IndexError):
            self.broken = True

    def end(self, when):
        if self.body == -1 and not self.requests:
            self._done(when)

    def _head(self, when):
        end = self.buf.find(b"\r\n\r\n")
        if end < 0:
            return False
        lines = self.buf[:end].decode("latin-1").split("\r\n")
        self.buf = self.buf[end + 4:]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        self.chunked = "chunked" in headers.get("transfer-encoding", "").lower()
        length = int(headers.get("content-length", "0") or 0)
        if self.requests:
            method, target = lines[0].split(" ")[:2]
            self.methods.append(method)
            say("request", f"{when:.6f}", self.conn, method, target)
            self.body = 0 if self.chunked else length
            self.chunked = False  # request bodies in chunks: not followed, nothing here sends them
        else:
            self.status = int(lines[0].split(" ")[1])
            self.started = self.started or when
            method = self.methods[0] if self.methods else "GET"
            if self.status < 200:
                self.started = None
                return True
            if method == "HEAD" or self.status in (204, 304):
                self.body = 0
            elif self.chunked or "content-length" in headers:
                self.body = length
            else:
                self.body = -1
        return True

    def _rest(self, when):
        if self.chunked:
            while True:
                if self.body > 0:
                    take = min(self.body, len(self.buf))
                    self.buf, self.body = self.buf[take:], self.body - take
                    if self.body:
                        return False
                    continue
                line_end = self.buf.find(b"\r\n")
                if line_end < 0:
                    return False
                line, self.buf = self.buf[:line_end], self.buf[line_end + 2:]
                if not line:
                    continue  # the line end after a chunk's data
                size = int(line.split(b";")[0], 16)
                if size == 0:
                    trailer = self.buf.find(b"\r\n")
                    if trailer < 0:
                        self.buf = line + b"\r\n" + self.buf
                        return False
                    self.buf = self.buf[trailer + 2:]
                    self._done(when)
                    return True
                self.body = size
        if self.body == -1:
            self.buf = b""
            return False
        take = min(self.body, len(self.buf))
        self.buf, self.body = self.buf[take:], self.body - take
        if self.body:
            return False
        self._done(when)
        return True

    def _done(self, when):
        if not self.requests:
            if self.methods:
                self.methods.pop(0)
            say("response", f"{when:.6f}", self.conn, self.status, f"{self.started:.6f}")
            self.started = None
        self.body = None
        self.chunked = False


async def pump(reader, writer, delay, stream):
    # Chunks keep their order: each is released delay seconds after it
    # arrived, by one sender per direction. Requests are logged as they
    # arrive from the client, responses as they are handed on to it.
    queue = asyncio.Queue()

    async def release():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
            if not stream.requests:
                stream.feed(data, time.time())
        if not stream.requests:
            stream.end(time.time())
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.ensure_future(release())
    try:
        while True:
            data = await reader.read(65536)
            if data and stream.requests:
                stream.feed(data, time.time())
            queue.put_nowait((time.monotonic() + delay, data or None))
            if not data:
                break
        await sender
    except (ConnectionError, asyncio.CancelledError):
        sender.cancel()


# asyncio sets TCP_NODELAY on both sides' sockets itself, so what the pumps
# write leaves at once, as from a real proxy.
async def serve(client_reader, client_writer, upstream, rtt, conn):
    say("accept", f"{time.time():.6f}", conn)
    try:
        await asyncio.sleep(rtt)
        up_reader, up_writer = await asyncio.open_connection(*upstream)
    except OSError:
        client_writer.close()
        return
    methods = []
    try:
        await asyncio.gather(pump(client_reader, up_writer, rtt / 2, HttpStream(conn, True, methods)),
                             pump(up_reader, client_writer, rtt / 2, HttpStream(conn, False, methods)))
    except ConnectionError:
        pass
    finally:
        say("close", f"{time.time():.6f}", conn)
        for w in (client_writer, up_writer):
            w.close()


async def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--upstream", required=True, help="host:port on loopback")
    p.add_argument("--rtt-ms", type=float, default=80.0)
    p.add_argument("--port", type=int, default=0)
    args = p.parse_args(argv)
    host, _, port = args.upstream.rpartition(":")
    if not loopback(host):
        sys.exit("upstream must be on loopback")
    upstream = (host, int(port))
    rtt = args.rtt_ms / 1000.0
    numbers = itertools.count(1)

    server = await asyncio.start_server(lambda r, w: serve(r, w, upstream, rtt, next(numbers)), "127.0.0.1",
                                        args.port)
    say(f"listening on http://127.0.0.1:{server.sockets[0].getsockname()[1]}")
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    async with server:
        await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())
