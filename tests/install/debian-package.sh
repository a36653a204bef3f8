#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# debian-package.sh BUILD_DIR WORK_DIR APP_ID QT_PLUGIN_DIR WAIT_FOR_MAIL
# Builds the Debian package with CPack, checks its file list and the
# dependencies that dpkg-shlibdeps found, unpacks it into a scratch root and
# starts the unpacked program once, the way the desktop's menu does (the
# entry's Exec line, found on PATH), on the offscreen platform with
# settings that point at the private Postfix (OV_SMTP_PORT, OV_MAILDIR).
# The test plugin in QT_PLUGIN_DIR clicks Connect as a user would; the
# program must then send the message, close its window and end by itself.
set -euo pipefail
build=$1 work=$2 id=$3 plugins=$4 wait_for_mail=$5
: "${OV_SMTP_PORT:?}" "${OV_MAILDIR:?}"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
debs=("$work"/cpack/ostrel-vorbel_*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || { echo "FAIL: cpack made no single ostrel-vorbel .deb" >&2; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

expected=(
    usr/bin/ostrel-vorbel
    usr/bin/ostrel-vorbel-send
    usr/share/man/man1/ostrel-vorbel-send.1.gz
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
if ! diff -u <(printf '%s\n' "${expected[@]}" | sort) \
        <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort); then
    fail "the package's files differ from the expected list (- expected, + packaged)"
fi

[[ $(dpkg-deb -f "$deb" Package) == ostrel-vorbel ]] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps in the program itself: the C and C++ runtimes,
# Qt, OpenSSL, QtKeychain.
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libssl3 libqt6keychain1; do
    [[ ", $depends" == *", $library ("* ]] || fail "Depends lacks $library with a version"
done
# Loaded by QtKeychain when it runs, so no library's dependencies name it.
[[ $(dpkg-deb -f "$deb" Recommends) == libsecret-1-0 ]] || fail "Recommends is not libsecret-1-0"

root=$work/root
dpkg-deb -x "$deb" "$root"
file -b "$root/usr/bin/ostrel-vorbel" | grep -q ', stripped' || fail "the packaged program is not stripped"

# Settings of its own that point at the private Postfix, in a scratch
# configuration directory.
token="package-$$-$RANDOM"
mkdir -p "$work/config"
cat >"$work/config/ostrel-vorbel.ini" <<INI
[Data]
HostName=127.0.0.1
Port=$OV_SMTP_PORT
From=package@example.org
To=reader@example.org
Subject=$token
SignOn=package-test
INI

exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$id.desktop")
status=0
(
    cd "$work"
    export PATH=$root/usr/bin:$PATH XDG_CONFIG_HOME=$work/config
    [[ $(command -v "${exec_line%% *}") == "$root/usr/bin/ostrel-vorbel" ]] || { echo "FAIL: Exec= runs no unpacked program" >&2; exit 1; }
    export QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=$plugins QT_QPA_GENERIC_PLUGINS=ovclickconnect
    # A bound for a broken build only: the program ends as soon as the server has the message.
    exec timeout 120 $exec_line
) || status=$?
((status == 0)) || fail "the unpacked program ended with status $status"
if "$wait_for_mail" "$OV_MAILDIR" "Subject: $token" >"$work/message.eml"; then
    grep -q '^From: package@example.org' "$work/message.eml" || fail "the delivered message is not from the settings' sender"
else
    fail "the unpacked program delivered nothing"
fi
# The window's close handler wrote the settings back, its place among them.
grep -q '^\[Window\]' "$work/config/ostrel-vorbel.ini" || fail "the program did not save its settings on closing"

# The command line sends through the same settings.
printf 'Subject: %s-send\n\nbody\n' "$token" |
    XDG_CONFIG_HOME=$work/config timeout 120 "$root/usr/bin/ostrel-vorbel-send" reader@example.org ||
    fail "the unpacked ostrel-vorbel-send ended with status $?"
"$wait_for_mail" "$OV_MAILDIR" "Subject: $token-send" >/dev/null || fail "the unpacked ostrel-vorbel-send delivered nothing"

((failures == 0)) && echo "package: unpacked program sent its message and ended"
exit $((failures > 0))
