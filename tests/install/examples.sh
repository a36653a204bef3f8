#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# examples.sh PREFIX WORK_DIR WAIT_FOR_MAIL
# Builds examples/ on its own against the installation in PREFIX (the CMake
# package, found through CMAKE_PREFIX_PATH alone), sends through the
# private Postfix (OV_SMTP_PORT, OV_MAILDIR) with both programs and checks
# what was delivered: the text of the first, the attached file's bytes of
# the second. Then compiles and links the first once more with the flags of
# the installed pkg-config file alone, and checks that docs/component.md
# shows it as it is.
set -euo pipefail
prefix=$1 work=$2 wait_for_mail=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${OV_SMTP_PORT:?}" "${OV_MAILDIR:?}"

rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir/examples" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j2 >"$work/build.log" || { cat "$work/build.log"; exit 1; }

token="example-$$-$RANDOM"
"$work/build/send-message" 127.0.0.1 "$OV_SMTP_PORT" sender@example.org reader@example.org "$token" >"$work/send-message.log"
"$wait_for_mail" "$OV_MAILDIR" "Subject: $token" >"$work/message.eml"
grep -qx 'Hello from the Ostrel Vorbel SMTP component.' "$work/message.eml" || {
    echo "FAIL: send-message: the delivered message lacks its text" >&2
    cat "$work/message.eml" >&2
    exit 1
}
grep -qx '> QUIT' "$work/send-message.log" || { echo "FAIL: send-message did not say goodbye" >&2; exit 1; }

# Every byte value, and a line of text, as two attachments.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 40)' >"$work/bytes.bin"
echo "a line of text" >"$work/note.txt"
"$work/build/send-attachment" 127.0.0.1 "$OV_SMTP_PORT" sender@example.org reader@example.org "$token-files" \
    "$work/bytes.bin" "$work/note.txt" >/dev/null
"$wait_for_mail" "$OV_MAILDIR" "Subject: $token-files" >"$work/files.eml"
python3 - "$work" <<'PY'
import email, email.policy, pathlib, sys
work = pathlib.Path(sys.argv[1])
message = email.message_from_bytes((work / "files.eml").read_bytes(), policy=email.policy.default)
parts = {p.get_filename(): p for p in message.iter_attachments()}
assert message.get_content_type() == "multipart/mixed", message.get_content_type()
assert sorted(parts) == ["bytes.bin", "note.txt"], sorted(parts)
assert parts["bytes.bin"].get_payload(decode=True) == (work / "bytes.bin").read_bytes(), "bytes.bin differs"
assert parts["note.txt"].get_content_type() == "text/plain", parts["note.txt"].get_content_type()
assert parts["note.txt"].get_payload(decode=True) == (work / "note.txt").read_bytes(), "note.txt differs"
PY

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046 # the flags are words
c++ -std=c++20 -o "$work/send-message-pc" "$source_dir/examples/send-message.cpp" \
    $(pkg-config --cflags --libs ostrel-vorbel)
# The programmers' guide shows the first example inline, as it is.
diff -u "$source_dir/examples/send-message.cpp" \
    <(sed -n '/^## A first program/,/^## /p' "$source_dir/docs/component.md" | sed -n '/^```cpp$/,/^```$/{//!p}') ||
    { echo "FAIL: docs/component.md shows another send-message.cpp" >&2; exit 1; }
echo "examples: built against $prefix, delivered, and linked through pkg-config"
