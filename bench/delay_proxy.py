#!/usr/bin/python3
"""A TCP proxy on loopback that makes a service on loopback look far away.

Each new connection waits one round trip before anything passes (the TCP
handshake of a distant server), then every chunk in either direction is held
for half a round trip, in order. Upstream must be a loopback address.

    delay_proxy.py --upstream 127.0.0.1:8080 [--rtt-ms 80] [--port 0]

The first stdout line is "listening on http://127.0.0.1:<port>"; then one line
per accepted connection, "accept <unix time>", so a caller can count them.
"""

import argparse
import asyncio
import ipaddress
import signal
import sys
import time


def loopback(host):
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host == "localhost"


async def pump(reader, writer, delay):
    # Chunks keep their order: each is released delay seconds after it
    # arrived, by one sender per direction.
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
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.ensure_future(release())
    try:
        while True:
            data = await reader.read(65536)
            queue.put_nowait((time.monotonic() + delay, data or None))
            if not data:
                break
        await sender
    except (ConnectionError, asyncio.CancelledError):
        sender.cancel()


async def serve(client_reader, client_writer, upstream, rtt):
    accepted = time.time()
    print(f"accept {accepted:.6f}", flush=True)
    try:
        await asyncio.sleep(rtt)
        up_reader, up_writer = await asyncio.open_connection(*upstream)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(pump(client_reader, up_writer, rtt / 2), pump(up_reader, client_writer, rtt / 2))
    except ConnectionError:
        pass
    finally:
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

    server = await asyncio.start_server(lambda r, w: serve(r, w, upstream, rtt), "127.0.0.1", args.port)
    print(f"listening on http://127.0.0.1:{server.sockets[0].getsockname()[1]}", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    async with server:
        await stop.wait()


if __name__ == "__main__":
    asyncio.run(main())
