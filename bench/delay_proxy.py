#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A slow link for the benchmarks: accepts connections on 127.0.0.1 and
relays each to a server on 127.0.0.1, holding every chunk back by a fixed
delay in each direction (a round trip costs twice the delay), bandwidth
untouched. Loopback only; bounded in connections and in bytes held; it ends
by itself once its lifetime is over or when nobody has connected for a
while, so a benchmark that dies leaves nothing running.

usage: bench/delay_proxy.py --target-port PORT [--listen-port PORT]
                            [--delay-ms 25] [--lifetime 900] [--idle 120]
Prints "listening PORT" once it accepts connections.
"""
import argparse
import asyncio
import socket
import sys

LOOPBACK = "127.0.0.1"
MAX_CONNECTIONS = 8
MAX_HELD = 8 * 1024 * 1024  # bytes held back per direction before reading pauses
CHUNK = 64 * 1024


class Direction:
    """One way of one connection: what is read now is written `delay` later."""

    def __init__(self, reader, writer, delay):
        self.reader, self.writer, self.delay = reader, writer, delay
        self.queue = asyncio.Queue()
        self.held = 0
        self.room = asyncio.Event()
        self.room.set()

    async def read_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                await self.room.wait()
                data = await self.reader.read(CHUNK)
                self.queue.put_nowait((loop.time() + self.delay, data))
                if not data:
                    return
                self.held += len(data)
                if self.held > MAX_HELD:
                    self.room.clear()
        except (ConnectionError, OSError):
            self.queue.put_nowait((loop.time() + self.delay, b""))

    async def write_side(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if self.writer.can_write_eof():
                        self.writer.write_eof()
                    return
                self.writer.write(data)
                await self.writer.drain()
                self.held -= len(data)
                if self.held <= MAX_HELD:
                    self.room.set()
        except (ConnectionError, OSError):
            pass


class Proxy:
    def __init__(self, target_port, delay, idle):
        self.target_port, self.delay, self.idle = target_port, delay, idle
        self.active = 0
        self.last_activity = None

    async def handle(self, client_reader, client_writer):
        loop = asyncio.get_running_loop()
        self.last_activity = loop.time()
        if self.active >= MAX_CONNECTIONS:
            client_writer.close()
            return
        self.active += 1
        try:
            server_reader, server_writer = await asyncio.open_connection(LOOPBACK, self.target_port)
            for w in (client_writer, server_writer):
                w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            up = Direction(client_reader, server_writer, self.delay)
            down = Direction(server_reader, client_writer, self.delay)
            await asyncio.gather(up.read_side(), up.write_side(), down.read_side(), down.write_side())
            server_writer.close()
        except (ConnectionError, OSError):
            pass
        finally:
            client_writer.close()
            self.active -= 1
            self.last_activity = loop.time()

    async def run(self, listen_port, lifetime):
        loop = asyncio.get_running_loop()
        server = await asyncio.start_server(self.handle, LOOPBACK, listen_port, backlog=MAX_CONNECTIONS)
        print(f"listening {server.sockets[0].getsockname()[1]}", flush=True)
        start = self.last_activity = loop.time()
        async with server:
            while loop.time() - start < lifetime:
                if self.active == 0 and loop.time() - self.last_activity > self.idle:
                    break
                await asyncio.sleep(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--listen-port", type=int, default=0, help="0: any free port")
    parser.add_argument("--delay-ms", type=float, default=25.0, help="delay each way (default 25)")
    parser.add_argument("--lifetime", type=float, default=900.0, help="seconds before it stops (default 900)")
    parser.add_argument("--idle", type=float, default=120.0,
                        help="seconds without a connection before it stops (default 120)")
    args = parser.parse_args()
    if not (0 <= args.delay_ms <= 1000 and 0 < args.lifetime <= 3600 and 0 < args.idle <= 3600):
        parser.error("delay 0..1000 ms, lifetime and idle 0..3600 s")
    asyncio.run(Proxy(args.target_port, args.delay_ms / 1000.0, args.idle).run(args.listen_port, args.lifetime))


if __name__ == "__main__":
    sys.exit(main())
