#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A real aiosmtpd server on 127.0.0.1 for the tests (Debian's
python3-aiosmtpd, which imports only in /usr/bin/python3).

Usage: aiosmtpd_server.py PORTFILE OUTDIR smtputf8|plain

Listens on a free port and writes it to PORTFILE once it listens. For each
message it writes OUTDIR/msg-N.eml (the bytes received) and then
OUTDIR/msg-N.envelope, lines of "from", "rcpt" and "option" with the
envelope as the server read it (UTF-8). Runs until SIGTERM.
"""

import asyncio
import os
import signal
import sys

from aiosmtpd.smtp import SMTP


class Recorder:
    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.out_dir, f"msg-{self.count}")
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or b"")
        lines = [f"from\t{envelope.mail_from}"]
        lines += [f"rcpt\t{rcpt}" for rcpt in envelope.rcpt_tos]
        lines += [f"option\t{option}" for option in envelope.mail_options]
        with open(base + ".tmp", "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".tmp", base + ".envelope")
        return "250 OK"


async def main():
    port_file, out_dir, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    recorder = Recorder(out_dir)
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(recorder, enable_SMTPUTF8=(mode == "smtputf8"), hostname="aiosmtpd.test"), "127.0.0.1", 0)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()
    server.close()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: aiosmtpd_server.py PORTFILE OUTDIR smtputf8|plain")
    asyncio.run(main())
