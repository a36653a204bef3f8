#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The outbox's promise under kill -9: ostrel-vorbel-send is killed at
random moments while it queues (--queue) and while it flushes (-q), a few
hundred times, against a scripted server that records every message it
accepted and how the session went on after its 250. A last flush then
sends what is left. Every message is delivered at least once; a message
delivered twice was first delivered in a session that ended right after
the server's 250 to its end of data, with no command after it: the moment
between that reply and the removal of the outbox file. Prints the runs,
the kills and the duplicates."""

import argparse
import asyncio
import os
import random
import signal
import statistics
import subprocess
import sys
import threading
import time


class Recorder:
    """An SMTP server that accepts everything (or, while temporary
    failures are on, refuses some MAIL FROM with 451) and records each
    accepted message with its session."""

    def __init__(self, temporary_share):
        self.lock = threading.Lock()
        self.deliveries = []  # dicts: message, session, cut_after_250
        self.temporary_share = temporary_share
        self.random = random.Random(7)
        self.sessions = 0
        self.port = None
        self.ready = threading.Event()
        self.loop = None

    def delivered(self, message):
        with self.lock:
            return any(d["message"] == message for d in self.deliveries)

    async def session(self, reader, writer):
        with self.lock:
            self.sessions += 1
            number = self.sessions
        last = None  # the delivery whose 250 was the last thing said
        writer.write(b"220 recorder\r\n")
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                command = line.rstrip(b"\r\n").upper()
                last = None
                if command.startswith((b"HELO", b"EHLO")):
                    writer.write(b"250 recorder\r\n")
                elif command.startswith(b"MAIL FROM:"):
                    with self.lock:
                        refuse = self.random.random() < self.temporary_share
                    writer.write(b"451 4.3.0 try later\r\n" if refuse else b"250 ok\r\n")
                elif command.startswith(b"RCPT TO:"):
                    writer.write(b"250 ok\r\n")
                elif command == b"DATA":
                    writer.write(b"354 go\r\n")
                    message = None
                    complete = False
                    while True:
                        data = await reader.readline()
                        if not data:
                            break
                        if data == b".\r\n":
                            complete = True
                            break
                        if data.lower().startswith(b"message-id:"):
                            message = data.split(b":", 1)[1].strip().decode()
                    if not complete:
                        break
                    record = {"message": message, "session": number, "cut_after_250": False}
                    with self.lock:
                        self.deliveries.append(record)
                    writer.write(b"250 2.0.0 accepted\r\n")
                    last = record
                elif command == b"QUIT":
                    writer.write(b"221 bye\r\n")
                    await writer.drain()
                    break
                else:
                    writer.write(b"500 what\r\n")
                await writer.drain()
        except ConnectionError:
            pass
        if last is not None:
            # The client went without a word after the 250.
            with self.lock:
                last["cut_after_250"] = True
        writer.close()

    def run(self):
        async def main():
            server = await asyncio.start_server(self.session, "127.0.0.1", 0)
            self.port = server.sockets[0].getsockname()[1]
            self.loop = asyncio.get_running_loop()
            self.ready.set()
            async with server:
                await server.serve_forever()

        try:
            asyncio.run(main())
        except asyncio.CancelledError:
            pass

    def start(self):
        threading.Thread(target=self.run, daemon=True).start()
        if not self.ready.wait(30):
            raise RuntimeError("the recording server did not start")


def message_text(number):
    return (f"From: a@x.org\nSubject: crash run {number}\nMessage-ID: <crash-{number}@x.org>\n"
            f"Date: Mon, 7 Jun 1999 14:05:09 +0200\n\nmessage {number}\n.\nits last line\n").encode()


def waiting_messages(new_dir):
    found = set()
    try:
        names = os.listdir(new_dir)
    except FileNotFoundError:
        return found
    for name in names:
        try:
            with open(os.path.join(new_dir, name), "rb") as f:
                for line in f:
                    if line.lower().startswith(b"message-id:"):
                        found.add(line.split(b":", 1)[1].strip().decode())
                        break
        except FileNotFoundError:
            pass
    return found


def wait_until(condition, limit=30.0):
    """Runs until the condition holds; the limit only fails a broken build."""
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.0002)
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    print(f"seed {seed}")

    subprocess.run(["rm", "-rf", args.work], check=True)
    for folder in ("config", "system", "state"):
        os.makedirs(os.path.join(args.work, folder))
    env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY")}
    env.update(XDG_CONFIG_HOME=os.path.join(args.work, "config"), XDG_CONFIG_DIRS=os.path.join(args.work, "system"),
               XDG_STATE_HOME=os.path.join(args.work, "state"))
    outbox = os.path.join(args.work, "state", "ostrel-vorbel", "outbox")
    new_dir = os.path.join(outbox, "new")

    recorder = Recorder(temporary_share=0.0)
    recorder.start()
    server = ["--host", "127.0.0.1", "--port", str(recorder.port), "--timeout", "10"]
    send = [args.program, "-i", *server, "b@y.org"]
    messages = []

    def queue_one(extra, wait=True):
        number = len(messages)
        messages.append(f"<crash-{number}@x.org>")
        process = subprocess.Popen(send[:1] + extra + send[1:], stdin=subprocess.PIPE, env=env,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(message_text(number))
        process.stdin.close()
        if wait:
            process.wait()
        return process, messages[-1]

    # How long an undisturbed send takes here: the kills fall within it.
    durations = []
    for _ in range(5):
        started = time.monotonic()
        process, _ = queue_one(["--queue"])
        if process.returncode != 0:
            sys.exit(f"an undisturbed send failed with {process.returncode}")
        durations.append(time.monotonic() - started)
    print(f"an undisturbed send takes {statistics.median(durations) * 1000:.1f} ms")
    # How long the program ran on by itself, from the moment the kill may
    # come: the kills are spread over the last ones of each kind.
    spans = {"queue": durations[:], "flush": [d * 3 for d in durations]}

    recorder.temporary_share = 0.25
    kills = {"queue": 0, "flush": 0}
    for run in range(args.runs):
        if run % 2 == 0:
            process, message = queue_one(["--queue"], wait=False)
            # Killed only once the message is in the outbox (or already
            # delivered): from then on the program has it in hand.
            if not wait_until(lambda: message in waiting_messages(new_dir) or recorder.delivered(message)
                              or process.poll() is not None):
                sys.exit("the message never reached the outbox")
            if process.poll() is not None and not recorder.delivered(message) and \
                    message not in waiting_messages(new_dir):
                sys.exit(f"run {run}: the program ended with {process.returncode} and {message} is nowhere")
            kind = "queue"
        else:
            for _ in range(2):
                queue_one(["-odq"])
            process = subprocess.Popen([args.program, "-q", "--timeout", "10"], env=env,
                                       stderr=subprocess.DEVNULL)
            kind = "flush"
        # The delay picks the moment of the kill; it waits for nothing.
        started = time.monotonic()
        time.sleep(rng.uniform(0, statistics.median(spans[kind][-10:])))
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            kills[kind] += 1
            process.wait()
        else:
            process.wait()
            spans[kind].append(time.monotonic() - started)

    recorder.temporary_share = 0.0
    last = subprocess.run([args.program, "-q", "--timeout", "10"], env=env, capture_output=True, text=True)
    waiting = sorted(os.listdir(new_dir))
    failed = sorted(os.listdir(os.path.join(outbox, "failed")))

    counts = {}
    for delivery in recorder.deliveries:
        counts.setdefault(delivery["message"], []).append(delivery)
    lost = [m for m in messages if m not in counts]
    duplicates = 0
    outside = []
    for message, deliveries in counts.items():
        duplicates += len(deliveries) - 1
        # Every copy but the last came from a session cut right after its 250.
        outside += [message for d in deliveries[:-1] if not d["cut_after_250"]]
    cut = sum(1 for d in recorder.deliveries if d["cut_after_250"])
    total_kills = kills["queue"] + kills["flush"]
    print(f"runs {args.runs} ({args.runs - args.runs // 2} queueing, {args.runs // 2} flushing), "
          f"messages {len(messages)}, kills {total_kills} ({kills['queue']} while queueing, "
          f"{kills['flush']} while flushing)")
    print(f"deliveries {len(recorder.deliveries)}, sessions cut right after a 250: {cut}, duplicates {duplicates}"
          f" ({100.0 * duplicates / max(total_kills, 1):.2f} % of the kills)")
    problems = []
    if last.returncode != 0:
        problems.append(f"the last flush ended with {last.returncode}: {last.stderr}")
    if waiting or failed:
        problems.append(f"left in the outbox: {waiting}, in failed/: {failed}")
    if lost:
        problems.append(f"lost: {lost}")
    if outside:
        problems.append(f"duplicates outside the moment after the 250: {outside}")
    for problem in problems:
        print("FAILED: " + problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
