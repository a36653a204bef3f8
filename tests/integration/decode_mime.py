#!/usr/bin/python3
"""Decodes a delivered MIME message with Python's email package, a parser
the project did not write, so that the integration tests can judge the
client's multipart output by someone else's reading of it.

Usage: decode_mime.py MESSAGE OUTDIR

Writes OUTDIR/part-N with the decoded payload of the N-th leaf part (from 0,
in message order) and OUTDIR/manifest.txt, one tab-separated line per part:
N, content type, transfer encoding, filename, name parameter, payload size,
defects (comma-separated class names). The first line describes the message
itself: "message", content type, boundary, defects. Texts are written as
UTF-8 with surrogate escapes, so 8-bit bytes of a header come back as sent.
"""

import email
import email.policy
import pathlib
import sys


def defects(item):
    return ",".join(type(d).__name__ for d in item.defects)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: decode_mime.py MESSAGE OUTDIR")
    source, out_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    with source.open("rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)

    rows = [["message", message.get_content_type(), message.get_boundary() or "", defects(message)]]
    leaves = [part for part in message.walk() if not part.is_multipart()]
    for index, part in enumerate(leaves):
        payload = part.get_payload(decode=True) or b""
        (out_dir / f"part-{index}").write_bytes(payload)
        rows.append([
            str(index),
            part.get_content_type(),
            part.get("Content-Transfer-Encoding", ""),
            part.get_filename() or "",
            part.get_param("name", "") or "",
            str(len(payload)),
            defects(part),
        ])
    text = "".join("\t".join(str(field) for field in row) + "\n" for row in rows)
    (out_dir / "manifest.txt").write_bytes(text.encode("utf-8", "surrogateescape"))


if __name__ == "__main__":
    main()
