#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# examples.sh PREFIX WORK_DIR WAIT_FOR_MAIL
# Builds examples/ on its own against the installation in PREFIX (the CMake
# package, found through CMAKE_PREFIX_PATH alone) and sends through the
# private Postfix (OV_SMTP_PORT, the submission port with the test account,
# OV_MAILDIR) with each program: files attached and read back byte for
# byte, a result line per recipient; STARTTLS with a login; the same from
# Qt's event loop. Then builds with the installed pkg-config files alone: an
# example, a shared library and a plugin that link the static libraries
# (loaded once to prove it), and checks that docs/component.md shows the
# first example as it is.
set -euo pipefail
prefix=$1 work=$2 wait_for_mail=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${OV_SMTP_PORT:?}" "${OV_MAILDIR:?}" "${OV_SMTP_SUBMISSION_PORT:?}" "${OV_SMTP_CA_FILE:?}"
: "${OV_SMTP_USER:?}" "${OV_SMTP_PASSWORD:?}"
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir/examples" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j2 >"$work/build.log" || { cat "$work/build.log"; exit 1; }
[[ -x $work/build/qt-send ]] || fail "the Qt example was not built (OstrelVorbel COMPONENTS qt)"
token="example-$$-$RANDOM"

# Every byte value, and a line of text, as two attachments, to two recipients.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 40)' >"$work/bytes.bin"
echo "a line of text" >"$work/note.txt"
"$work/build/send-attachment" 127.0.0.1 "$OV_SMTP_PORT" "Sender <sender@example.org>" \
    "Reader <reader@example.org>; second@example.org" "$token-files" "$work/bytes.bin" "$work/note.txt" \
    >"$work/send-attachment.log" || fail "send-attachment: $(cat "$work/send-attachment.log")"
diff -u <(printf '%s\n' "reader@example.org: 250 2.1.5 Ok" "second@example.org: 250 2.1.5 Ok") \
    "$work/send-attachment.log" || fail "send-attachment: not one result line per recipient"
"$wait_for_mail" "$OV_MAILDIR" "Subject: $token-files" >"$work/files.eml"
python3 - "$work" <<'PY'
import email, email.policy, pathlib, sys
work = pathlib.Path(sys.argv[1])
message = email.message_from_bytes((work / "files.eml").read_bytes(), policy=email.policy.default)
assert message["To"] == "Reader <reader@example.org>, second@example.org", message["To"]
assert message["From"] == "Sender <sender@example.org>", message["From"]
parts = {p.get_filename(): p for p in message.iter_attachments()}
assert message.get_content_type() == "multipart/mixed", message.get_content_type()
assert sorted(parts) == ["bytes.bin", "note.txt"], sorted(parts)
assert parts["bytes.bin"].get_payload(decode=True) == (work / "bytes.bin").read_bytes(), "bytes.bin differs"
assert parts["note.txt"].get_payload(decode=True) == (work / "note.txt").read_bytes(), "note.txt differs"
PY
# A missing file is refused before anything is sent.
if "$work/build/send-attachment" 127.0.0.1 "$OV_SMTP_PORT" a@example.org b@example.org x "$work/none" \
        2>"$work/missing.log"; then
    fail "send-attachment sent with a missing file"
fi
grep -qx "File not found '$work/none'" "$work/missing.log" || fail "send-attachment: $(cat "$work/missing.log")"

# The submission port takes mail only over TLS and after a login: a
# delivery proves both.
SMTP_PASSWORD=$OV_SMTP_PASSWORD SSL_CERT_FILE=$OV_SMTP_CA_FILE "$work/build/send-secure" localhost \
    "$OV_SMTP_SUBMISSION_PORT" "$OV_SMTP_USER" sender@example.org reader@example.org "$token-secure" ||
    fail "send-secure did not send"
"$wait_for_mail" "$OV_MAILDIR" "Subject: $token-secure" >"$work/secure.eml"
grep -qx 'Sent over TLS after a login.' "$work/secure.eml" || fail "send-secure: the delivered message lacks its text"

"$work/build/qt-send" 127.0.0.1 "$OV_SMTP_PORT" sender@example.org reader@example.org "$token-qt" ||
    fail "qt-send did not send"
"$wait_for_mail" "$OV_MAILDIR" "Subject: $token-qt" | grep -qx "Sent from Qt's event loop." ||
    fail "qt-send: the delivered message lacks its text"

export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name ostrel-vorbel-smtp.pc -print -quit)")
# shellcheck disable=SC2046 # the flags are words
c++ -o "$work/send-attachment-pc" "$source_dir/examples/send-attachment.cpp" \
    $(pkg-config --cflags --libs ostrel-vorbel-smtp) || fail "send-attachment with pkg-config alone"
# The static libraries inside a shared library and inside a plugin: both
# need position-independent code. The plugin is loaded once.
cat >"$work/mailer.cpp" <<'CPP'
#include "platform/PollLoop.h"
#include "smtp/SmtpProt.h"
extern "C" int ov_mailer_ready() {
    platform::PollLoop loop;
    smtp::TSmtpCli client(nullptr, loop);
    return client.State() == smtp::smtpReady ? 42 : 0;
}
CPP
# shellcheck disable=SC2046
c++ -shared -fPIC -o "$work/libmailer.so" "$work/mailer.cpp" -Wl,--no-undefined \
    $(pkg-config --cflags --libs ostrel-vorbel-smtp) || fail "a shared library cannot link the static libraries"
mkdir -p "$work/plugin"
cat >"$work/plugin/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(MailerPlugin LANGUAGES CXX)
find_package(OstrelVorbel 0.2 CONFIG REQUIRED)
add_library(mailer-plugin MODULE $work/mailer.cpp)
target_link_libraries(mailer-plugin PRIVATE OstrelVorbel::smtp)
target_link_options(mailer-plugin PRIVATE LINKER:--no-undefined)
CMAKE
cmake -S "$work/plugin" -B "$work/plugin/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/plugin.log" &&
    cmake --build "$work/plugin/build" >>"$work/plugin.log" || { cat "$work/plugin.log"; fail "the plugin did not build"; }
python3 -c 'import ctypes, sys; sys.exit(0 if ctypes.CDLL(sys.argv[1]).ov_mailer_ready() == 42 else 1)' \
    "$work/plugin/build/libmailer-plugin.so" || fail "the plugin does not load and run"

# The programmers' guide shows the first example inline, as it is.
diff -u "$source_dir/examples/send-attachment.cpp" \
    <(sed -n '/^## A first program/,/^## /p' "$source_dir/docs/component.md" | sed -n '/^```cpp$/,/^```$/{//!p}') ||
    fail "docs/component.md shows another send-attachment.cpp"
echo "examples: built against $prefix, delivered (files, STARTTLS and login, Qt), linked through pkg-config,"
echo "          into a shared library and a plugin"
