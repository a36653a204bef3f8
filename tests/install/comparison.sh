#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# comparison.sh WORK_DIR WAIT_FOR_MAIL
# The guide's table of the same two jobs with libcurl and smtplib holds:
# each count is the program's lines as the guide counts them, and each
# peer program builds (the C ones warning-free) and does its job through
# the private Postfix (OV_SMTP_PORT, the submission port with the test
# account, OV_MAILDIR): files attached, read back byte for byte, with a
# result per recipient when one is refused; STARTTLS with a login, and no
# delivery when the certificate is not trusted.
set -euo pipefail
work=$1 wait_for_mail=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
peers=$source_dir/docs/comparison
: "${OV_SMTP_PORT:?}" "${OV_MAILDIR:?}" "${OV_SMTP_SUBMISSION_PORT:?}" "${OV_SMTP_CA_FILE:?}"
: "${OV_SMTP_USER:?}" "${OV_SMTP_PASSWORD:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"

# Lines of code: no blank lines, no comment lines, no includes or imports.
python3 - "$source_dir" <<'PY' || fail "docs/component.md counts other lines than the programs have"
import pathlib, re, sys
root = pathlib.Path(sys.argv[1])
skip = {".py": r"\s*(#|import |from )", ".c": r"\s*(/\*|\*|//|#include)", ".cpp": r"\s*(/\*|\*|//|#include)"}
guide = (root / "docs/component.md").read_text()
table = guide[guide.index("### The same two jobs elsewhere"):]
cells = re.findall(r"(\d+) \(`([^`]+)`\)", table.split("\n\n")[2])
if len(cells) != 6:
    sys.exit(f"the table lists {len(cells)} programs, not 6")
wrong = []
for count, name in cells:
    path = root / name if "/" in name else root / "docs/comparison" / name
    pattern = skip[path.suffix]
    lines = [l for l in path.read_text().splitlines() if l.strip() and not re.match(pattern, l)]
    if len(lines) != int(count):
        wrong.append(f"{name}: the guide says {count}, the file has {len(lines)}")
print("\n".join(wrong) or f"comparison: the guide's counts hold for {len(cells)} programs")
sys.exit(1 if wrong else 0)
PY

for program in send_attachment_curl send_secure_curl; do
    cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$work/$program" "$peers/$program.c" -lcurl \
        2>"$work/$program.build.log" || { cat "$work/$program.build.log"; fail "$program does not build"; }
done
token="peers-$$-$RANDOM"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 40)' >"$work/bytes.bin"
echo "a line of text" >"$work/note.txt"
recipients="reader@example.org, typo@-bad-.example, second@example.org"

# Each prints its result per recipient in its own form; Postfix refuses
# "typo@-bad-.example" and delivers to the other two.
"$work/send_attachment_curl" 127.0.0.1 "$OV_SMTP_PORT" sender@example.org "$recipients" "$token-curl" \
    "$work/bytes.bin" "$work/note.txt" >"$work/curl.log" || fail "send_attachment_curl: $(cat "$work/curl.log")"
diff -u <(printf '%s\n' "<reader@example.org>: 250 2.1.5 Ok" \
    "<typo@-bad-.example>: 501 5.1.3 Bad recipient address syntax" "<second@example.org>: 250 2.1.5 Ok") \
    <(tr -d '\r' <"$work/curl.log") ||
    fail "send_attachment_curl: not one result line per recipient"
python3 "$peers/send_attachment.py" 127.0.0.1 "$OV_SMTP_PORT" sender@example.org "$recipients" "$token-smtplib" \
    "$work/bytes.bin" "$work/note.txt" >"$work/smtplib.log" || fail "send_attachment.py: $(cat "$work/smtplib.log")"
diff -u <(printf '%s\n' "reader@example.org: accepted" \
    "typo@-bad-.example: (501, b'5.1.3 Bad recipient address syntax')" "second@example.org: accepted") \
    "$work/smtplib.log" || fail "send_attachment.py: not one result line per recipient"
for peer in curl smtplib; do
    "$wait_for_mail" "$OV_MAILDIR" "Subject: $token-$peer" >"$work/$peer.eml"
    python3 - "$work" "$peer" <<'PY' || fail "send_attachment ($peer): the files do not read back"
import email, email.policy, pathlib, sys
work, peer = pathlib.Path(sys.argv[1]), sys.argv[2]
message = email.message_from_bytes((work / f"{peer}.eml").read_bytes(), policy=email.policy.default)
assert not message.defects, message.defects
parts = {p.get_filename(): p.get_payload(decode=True) for p in message.iter_attachments()}
assert parts == {n: (work / n).read_bytes() for n in ("bytes.bin", "note.txt")}, sorted(parts)
assert message.get_body(("plain",)).get_content().strip() == "The files are attached."
PY
done

# The submission port takes mail only over TLS and after a login.
export SMTP_PASSWORD=$OV_SMTP_PASSWORD
SSL_CERT_FILE=$OV_SMTP_CA_FILE "$work/send_secure_curl" localhost "$OV_SMTP_SUBMISSION_PORT" "$OV_SMTP_USER" \
    sender@example.org reader@example.org "$token-secure-curl" || fail "send_secure_curl did not send"
SSL_CERT_FILE=$OV_SMTP_CA_FILE python3 "$peers/send_secure.py" localhost "$OV_SMTP_SUBMISSION_PORT" \
    "$OV_SMTP_USER" sender@example.org reader@example.org "$token-secure-smtplib" || fail "send_secure.py did not send"
for peer in curl smtplib; do
    "$wait_for_mail" "$OV_MAILDIR" "Subject: $token-secure-$peer" | tr -d '\r' |
        grep -qx 'Sent over TLS after a login.' || fail "send_secure ($peer): the delivered message lacks its text"
done
# Trusting only the system's authorities, both refuse the test CA's certificate.
untrusted=(localhost "$OV_SMTP_SUBMISSION_PORT" "$OV_SMTP_USER" sender@example.org reader@example.org
    "$token-untrusted")
export SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt
if "$work/send_secure_curl" "${untrusted[@]}" 2>"$work/untrusted-curl.log"; then
    fail "send_secure_curl sent to an untrusted server"
fi
grep -q "certificate" "$work/untrusted-curl.log" || fail "send_secure_curl: $(cat "$work/untrusted-curl.log")"
if python3 "$peers/send_secure.py" "${untrusted[@]}" 2>"$work/untrusted-smtplib.log"; then
    fail "send_secure.py sent to an untrusted server"
fi
grep -q "CERTIFICATE_VERIFY_FAILED" "$work/untrusted-smtplib.log" ||
    fail "send_secure.py: $(cat "$work/untrusted-smtplib.log")"
echo "comparison: the libcurl and smtplib programs built and delivered"
echo "            (files, with a refused recipient; STARTTLS and a login; an untrusted server refused)"
