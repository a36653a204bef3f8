#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads a delivered message with Python's email package, a parser the
project did not write, so that the integration tests can judge the client's
output by someone else's reading of it.

Usage: decode_mime.py MESSAGE OUTDIR POLICY

POLICY is "default" (email.policy.default) or "compat32" (the older API,
which many programs still use). Writes OUTDIR/part-N with the decoded
payload of the N-th leaf part (from 0, in message order; a message without
parts is its own leaf) and OUTDIR/manifest.txt, tab-separated lines:

  message  content type, boundary, defects
  header   name, value (encoded words decoded)
  to       the addresses of every To field, one field each
  toname   the display names of those addresses, encoded words decoded
  date     the Date field as a point in time (ISO 8601), or "unreadable"
  part     N, content type, transfer encoding, filename, name parameter,
           payload size, defects
  partheader  N, name, value (encoded words decoded) of each field of a
           part that is not the message itself

Defects are comma-separated class names, each header's own ones prefixed
with the header's name and ":". Texts are written as UTF-8 with surrogate
escapes, so that 8-bit bytes come back as they were; a folded header is
unfolded, and a backslash, tab, CR or LF in a field is written as \\\\, \\t,
\\r or \\n.
"""

import email
import email.header
import email.policy
import email.utils
import pathlib
import re
import sys

POLICIES = {"default": email.policy.default, "compat32": email.policy.compat32}


def defects(item):
    found = [type(d).__name__ for d in item.defects]
    for name, value in item.items():
        # policy.default parses every header and keeps what it found wrong.
        found += [f"{name}:{type(d).__name__}" for d in getattr(value, "defects", ())]
    return ",".join(found)


def escaped(field):
    # A field holds no tab or line end of its own; folded headers come unfolded.
    text = re.sub(r"\r?\n(?=[ \t])", "", str(field))
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def header_text(value):
    if isinstance(value, str) and not hasattr(value, "defects"):
        # compat32 hands out the raw text; decode its encoded words.
        return str(email.header.make_header(email.header.decode_header(value)))
    return str(value)


def to_names(field):
    if hasattr(field, "addresses"):
        return [address.display_name for address in field.addresses]
    return [header_text(name) for name, _ in email.utils.getaddresses([str(field)])]


def date_text(message):
    try:
        return email.utils.parsedate_to_datetime(str(message["Date"])).isoformat()
    except (TypeError, ValueError):
        return "unreadable"


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in POLICIES:
        sys.exit("usage: decode_mime.py MESSAGE OUTDIR default|compat32")
    source, out_dir = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out_dir.mkdir(parents=True, exist_ok=True)
    with source.open("rb") as f:
        message = email.message_from_binary_file(f, policy=POLICIES[sys.argv[3]])

    rows = [["message", message.get_content_type(), message.get_boundary() or "", defects(message)]]
    rows += [["header", name, header_text(value)] for name, value in message.items()]
    rows += [["to"] + [address for _, address in email.utils.getaddresses([str(field)])]
             for field in message.get_all("To", [])]
    rows += [["toname"] + to_names(field) for field in message.get_all("To", [])]
    rows.append(["date", date_text(message)])
    leaves = [part for part in message.walk() if not part.is_multipart()]
    for index, part in enumerate(leaves):
        payload = part.get_payload(decode=True) or b""
        (out_dir / f"part-{index}").write_bytes(payload)
        name = part.get_param("name", "") or ""
        rows.append([
            "part",
            str(index),
            part.get_content_type(),
            part.get("Content-Transfer-Encoding", ""),
            part.get_filename() or "",
            email.utils.collapse_rfc2231_value(name),
            str(len(payload)),
            defects(part) if part is not message else "",
        ])
        if part is not message:
            rows += [["partheader", str(index), name, header_text(value)] for name, value in part.items()]
    text = "".join("\t".join(escaped(field) for field in row) + "\n" for row in rows)
    (out_dir / "manifest.txt").write_bytes(text.encode("utf-8", "surrogateescape"))


if __name__ == "__main__":
    main()
