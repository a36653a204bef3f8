#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Python's smtplib as a peer in the benchmarks of bench/run: sends a saved
message (the component's own output, CR LF line ends, not dot-stuffed) COUNT
times in one SMTP session to HOST:PORT, each to RCPTS recipients
(rcpt@example.org, or rcpt1@ to rcptN@ for more), and prints the session
time, reading of the file included, as "elapsed_s=...". smtplib does the
dot-stuffing and adds the final "." itself.

usage: smtplib_send.py HOST PORT FILE [COUNT [RCPTS]]
"""
import smtplib
import sys
import time

SENDER = "sender@example.org"
RECIPIENT = "rcpt@example.org"


def main():
    if len(sys.argv) not in (4, 5, 6):
        sys.exit(__doc__)
    host, port, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    count = int(sys.argv[4]) if len(sys.argv) >= 5 else 1
    rcpts = int(sys.argv[5]) if len(sys.argv) == 6 else 1
    recipients = [RECIPIENT] if rcpts == 1 else [f"rcpt{i}@example.org" for i in range(1, rcpts + 1)]
    start = time.perf_counter()
    with open(path, "rb") as f:
        data = f.read()
    with smtplib.SMTP(host, port, timeout=600) as session:
        for _ in range(count):
            session.sendmail(SENDER, recipients, data)
    print(f"elapsed_s={time.perf_counter() - start:.6f}")


if __name__ == "__main__":
    main()
