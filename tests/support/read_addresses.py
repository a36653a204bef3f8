#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Reads address fields with Python's email.headerregistry, a reader the
project did not write, so that the tests can judge the header encoder by
what another program takes from its output.

Usage: read_addresses.py FILE

FILE holds complete header fields ("To: ..." with any folding), each ended
by a NUL byte. Prints one line per field: its groups and mailboxes in
order, apart by "|": a group as "[name]" before its members, a mailbox as
"name<addr-spec>", encoded words decoded, as UTF-8.
"""

import email
import email.policy
import sys


def describe(field):
    items = []
    for group in field.groups:
        if group.display_name is not None:
            items.append(f"[{group.display_name}]")
        items += [f"{a.display_name}<{a.addr_spec}>" for a in group.addresses]
    return "|".join(items)


def main():
    data = open(sys.argv[1], "rb").read()
    for record in data.split(b"\0")[:-1]:
        message = email.message_from_bytes(record + b"\r\n\r\n", policy=email.policy.default)
        name = record.split(b":", 1)[0].decode()
        sys.stdout.buffer.write(describe(message[name]).encode("utf-8", "surrogateescape") + b"\n")


main()
