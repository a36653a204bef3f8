#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# debian-package.sh BUILD_DIR WORK_DIR APP_ID QT_PLUGIN_DIR WAIT_FOR_MAIL
# Builds the three Debian packages with CPack (ostrel-vorbel, the program;
# libostrel-vorbel-dev, the library; ostrel-vorbel-mta, sendmail and mailq),
# checks their file lists, the dependencies that dpkg-shlibdeps found, the
# mail transport agent's relations, the hardening of the program, and
# runs lintian on all three and appstreamcli on the packaged metainfo, each
# failing on any error or warning. Then unpacks the program's package into
# a scratch root and starts the unpacked program once, the way the desktop's
# menu does (the entry's Exec line, found on PATH), on the offscreen
# platform with settings that point at the private Postfix (OV_SMTP_PORT,
# OV_MAILDIR). The test plugin in QT_PLUGIN_DIR clicks Connect as a user
# would; the program must then send the message, close its window and end
# by itself.
set -euo pipefail
build=$1 work=$2 id=$3 plugins=$4 wait_for_mail=$5
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
: "${OV_SMTP_PORT:?}" "${OV_MAILDIR:?}"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" || { cat "$work/cpack.log"; exit 1; }
package_file() {
    local debs=("$work"/cpack/"$1"_*.deb)
    ((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || { echo "FAIL: cpack made no single $1 .deb" >&2; exit 1; }
    echo "${debs[0]}"
}
deb=$(package_file ostrel-vorbel)
dev_deb=$(package_file libostrel-vorbel-dev)
mta_deb=$(package_file ostrel-vorbel-mta)
libdir=usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for package in "$deb" "$dev_deb" "$mta_deb"; do
    echo "package: $(basename "$package"), $(stat -c %s "$package") bytes"
done
packaged() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./||' | sort; }

docs() { echo "usr/share/doc/$1/copyright" "usr/share/doc/$1/changelog.gz" "usr/share/doc/$1/changelog.Debian.gz"; }
expected=(
    usr/bin/ostrel-vorbel
    usr/bin/ostrel-vorbel-send
    usr/share/man/man1/ostrel-vorbel-send.1.gz
    usr/share/man/man1/ostrel-vorbel.1.gz
    usr/lib/systemd/user/ostrel-vorbel-flush.service
    usr/lib/systemd/user/ostrel-vorbel-flush.timer
    usr/share/doc/ostrel-vorbel/README.md
    $(docs ostrel-vorbel)
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
for ts in "$source_dir"/app/translations/*.ts; do
    expected+=("usr/share/ostrel-vorbel/translations/$(basename "${ts%.ts}").qm")
done
if ! diff -u <(printf '%s\n' "${expected[@]}" | sort) <(packaged "$deb"); then
    fail "the program's package differs from the expected list (- expected, + packaged)"
fi
# The library's package: what the install tree's devel component holds.
dev_expected=($(docs libostrel-vorbel-dev) usr/share/doc/libostrel-vorbel-dev/component.md)
for example in "$source_dir"/examples/*; do
    dev_expected+=("usr/share/doc/libostrel-vorbel-dev/examples/${example#"$source_dir"/examples/}")
done
for header in "$source_dir"/platform/*.h "$source_dir"/smtp/*.h "$source_dir"/qt/*.h; do
    [[ " ${OV_PRIVATE_HEADERS:-} " == *" ${header#"$source_dir"/} "* ]] && continue
    dev_expected+=("usr/include/ostrel-vorbel/${header#"$source_dir"/}")
done
dev_expected+=("$libdir/pkgconfig/ostrel-vorbel.pc" "$libdir/cmake/OstrelVorbel/OstrelVorbelConfig.cmake"
    "$libdir/cmake/OstrelVorbel/OstrelVorbelConfigVersion.cmake")
for library in platform smtp qt; do
    dev_expected+=("$libdir/libostrel-vorbel-$library.a" "$libdir/pkgconfig/ostrel-vorbel-$library.pc")
    for file in targets targets-noconfig dependencies; do
        dev_expected+=("$libdir/cmake/OstrelVorbel/OstrelVorbel-$library-$file.cmake")
    done
done
if ! diff -u <(printf '%s\n' "${dev_expected[@]}" | sort) <(packaged "$dev_deb" | sed 's/-targets-[a-z]*\.cmake$/-targets-noconfig.cmake/'); then
    fail "the library's package differs from the expected list (- expected, + packaged)"
fi

# The mail transport agent: links only, and the relations Debian policy
# asks of a package that provides /usr/sbin/sendmail.
mta_expected=($(docs ostrel-vorbel-mta) usr/bin/mailq usr/sbin/sendmail usr/share/man/man1/mailq.1.gz
    usr/share/man/man8/sendmail.8.gz)
if ! diff -u <(printf '%s\n' "${mta_expected[@]}" | sort) <(packaged "$mta_deb"); then
    fail "the mail transport agent's package differs from the expected list (- expected, + packaged)"
fi
links=$(dpkg-deb -c "$mta_deb" | awk '$1 ~ /^l/ {print $6, $8}' | sed 's|^\./||' | sort)
expected_links=$(printf '%s\n' "usr/bin/mailq ostrel-vorbel-send" "usr/sbin/sendmail ../bin/ostrel-vorbel-send" \
    "usr/share/man/man1/mailq.1.gz ostrel-vorbel-send.1.gz" \
    "usr/share/man/man8/sendmail.8.gz ../man1/ostrel-vorbel-send.1.gz" | sort)
[[ $links == "$expected_links" ]] || fail "the mail transport agent's links are: $links"
for field in Provides Conflicts Replaces; do
    [[ $(dpkg-deb -f "$mta_deb" "$field") == mail-transport-agent ]] || fail "ostrel-vorbel-mta: $field is not mail-transport-agent"
done
[[ $(dpkg-deb -f "$mta_deb" Depends) == "ostrel-vorbel (= $(dpkg-deb -f "$deb" Version))" ]] ||
    fail "ostrel-vorbel-mta does not depend on this very ostrel-vorbel"

[[ $(dpkg-deb -f "$deb" Package) == ostrel-vorbel ]] || fail "package name"
[[ $(dpkg-deb -f "$dev_deb" Package) == libostrel-vorbel-dev ]] || fail "library package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps in the program itself: the C and C++ runtimes,
# Qt, OpenSSL, QtKeychain.
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libssl3 libqt6keychain1; do
    [[ ", $depends" == *", $library ("* ]] || fail "Depends lacks $library with a version"
done
# Loaded by QtKeychain when it runs, so no library's dependencies name it;
# Qt's own translations, read when the window starts.
[[ $(dpkg-deb -f "$deb" Recommends) == "libsecret-1-0, qt6-translations-l10n" ]] ||
    fail "Recommends is not libsecret-1-0, qt6-translations-l10n"
# A program that links the static libraries links what they link.
dev_depends=$(dpkg-deb -f "$dev_deb" Depends)
echo "libostrel-vorbel-dev Depends: $dev_depends"
[[ ", $dev_depends," == *", libssl-dev,"* ]] || fail "the library's package does not depend on libssl-dev"

# What a distribution checks: lintian on every package, no error and no
# warning (informational tags are shown); the metainfo without a warning.
if command -v lintian >/dev/null; then
    for package in "$deb" "$dev_deb" "$mta_deb"; do
        lintian_status=0
        report=$(lintian --fail-on error,warning --info "$package" 2>&1) || lintian_status=$?
        # Root is fine for looking at a package file.
        grep -v 'running with root privileges' <<<"$report" || true
        ((lintian_status == 0)) || fail "lintian: $(basename "$package")"
    done
    echo "lintian: the three packages without an error or a warning"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$mta_deb" "$root"
# The user units as the user's service manager reads them, with the
# packaged manual page.
runtime=$(mktemp -d)
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$root/usr/lib/systemd/user/ostrel-vorbel-flush.service" \
    >"$runtime/ostrel-vorbel-flush.service"
cp "$root/usr/lib/systemd/user/ostrel-vorbel-flush.timer" "$runtime/"
verified=$(cd "$runtime" && MANPATH=$root/usr/share/man XDG_RUNTIME_DIR=$runtime systemd-analyze verify --user \
    ./ostrel-vorbel-flush.timer ./ostrel-vorbel-flush.service 2>&1) || fail "systemd-analyze verify: $verified"
[[ -z $verified ]] || fail "systemd-analyze verify says: $verified"
rm -rf "$runtime"
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --strict --no-net "$root/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" ||
        { cat "$work/appstream.log" >&2; fail "appstreamcli validate: the packaged metainfo"; }
fi
program=$root/usr/bin/ostrel-vorbel
file -b "$program" | grep -q ', stripped' || fail "the packaged program is not stripped"
# Hardened: full RELRO (read-only relocations, bound at start), stack
# protector, checked string and memory calls.
# (Whole outputs, not pipes into grep -q, which would cut readelf short.)
segments=$(readelf -lW "$program") dynamic=$(readelf -dW "$program") symbols=$(readelf --dyn-syms -W "$program")
grep -q GNU_RELRO <<<"$segments" || fail "the packaged program has no RELRO segment"
grep -Eq 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || fail "the packaged program is not bound at start (-z now)"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "the packaged program has no stack protector"
grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "the packaged program calls no checked function (_FORTIFY_SOURCE)"
# The manual page, as man finds it once installed.
page=$(MANPATH=$root/usr/share/man man ostrel-vorbel 2>&1) || true
grep -q 'ostrel-vorbel - send a very short e-mail' <<<"$page" || fail "man ostrel-vorbel shows no page"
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
    # The unpacked program finds its translations beside it.
    env -u LC_ALL -u LC_MESSAGES LANG=ar_EG.UTF-8 LANGUAGE=ar ostrel-vorbel --help |
        grep -q 'يرسل رسالة بريد' ||
        { echo "FAIL: the unpacked program's --help is not in Arabic" >&2; exit 1; }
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

# Installed as sendmail, it queues what the server cannot take now, and
# mailq lists it; the settings of /etc/xdg serve a user without his own.
mkdir -p "$work/xdg" "$work/empty-config"
printf '[Data]\nHostName=127.0.0.1\nPort=1\nFrom=cron@example.org\n' >"$work/xdg/ostrel-vorbel.ini"
printf 'Subject: %s-cron\n\nreport\n' "$token" |
    XDG_CONFIG_HOME=$work/empty-config XDG_CONFIG_DIRS=$work/xdg XDG_STATE_HOME=$work/state \
    "$root/usr/sbin/sendmail" -oi root@example.org 2>"$work/sendmail.err" || fail "sendmail did not queue: $(cat "$work/sendmail.err")"
grep -q '^ostrel-vorbel-send: queued: ' "$work/sendmail.err" || fail "sendmail said: $(cat "$work/sendmail.err")"
XDG_STATE_HOME=$work/state "$root/usr/bin/mailq" | grep -q 'from <cron@example.org> to <root@example.org>' ||
    fail "mailq does not list the queued message"

# The command line sends through the same settings.
printf 'Subject: %s-send\n\nbody\n' "$token" |
    XDG_CONFIG_HOME=$work/config timeout 120 "$root/usr/bin/ostrel-vorbel-send" reader@example.org ||
    fail "the unpacked ostrel-vorbel-send ended with status $?"
"$wait_for_mail" "$OV_MAILDIR" "Subject: $token-send" >/dev/null || fail "the unpacked ostrel-vorbel-send delivered nothing"

((failures == 0)) && echo "package: unpacked program sent its message and ended"
exit $((failures > 0))
