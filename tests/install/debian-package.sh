#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# debian-package.sh BUILD_DIR WORK_DIR APP_ID QT_PLUGIN_DIR WAIT_FOR_MAIL
# Builds the two Debian packages with CPack (ostrel-vorbel, the program;
# libostrel-vorbel-dev, the library), checks their file lists, the
# dependencies that dpkg-shlibdeps found, the hardening of the program, and
# runs lintian on both and appstreamcli on the packaged metainfo, each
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
libdir=usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for package in "$deb" "$dev_deb"; do
    echo "package: $(basename "$package"), $(stat -c %s "$package") bytes"
done
packaged() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./||' | sort; }

docs() { echo "usr/share/doc/$1/copyright" "usr/share/doc/$1/changelog.gz" "usr/share/doc/$1/changelog.Debian.gz"; }
expected=(
    usr/bin/ostrel-vorbel
    usr/bin/ostrel-vorbel-send
    usr/share/man/man1/ostrel-vorbel-send.1.gz
    usr/share/man/man1/ostrel-vorbel.1.gz
    usr/share/doc/ostrel-vorbel/README.md
    $(docs ostrel-vorbel)
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 22 24 32 48 64 128 256; do
    expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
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

[[ $(dpkg-deb -f "$deb" Package) == ostrel-vorbel ]] || fail "package name"
[[ $(dpkg-deb -f "$dev_deb" Package) == libostrel-vorbel-dev ]] || fail "library package name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# Found by dpkg-shlibdeps in the program itself: the C and C++ runtimes,
# Qt, OpenSSL, QtKeychain.
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libssl3 libqt6keychain1; do
    [[ ", $depends" == *", $library ("* ]] || fail "Depends lacks $library with a version"
done
# Loaded by QtKeychain when it runs, so no library's dependencies name it.
[[ $(dpkg-deb -f "$deb" Recommends) == libsecret-1-0 ]] || fail "Recommends is not libsecret-1-0"
# A program that links the static libraries links what they link.
dev_depends=$(dpkg-deb -f "$dev_deb" Depends)
echo "libostrel-vorbel-dev Depends: $dev_depends"
[[ ", $dev_depends," == *", libssl-dev,"* ]] || fail "the library's package does not depend on libssl-dev"

# What a distribution checks: lintian on both packages, no error and no
# warning (informational tags are shown); the metainfo without a warning.
if command -v lintian >/dev/null; then
    for package in "$deb" "$dev_deb"; do
        lintian_status=0
        report=$(lintian --fail-on error,warning --info "$package" 2>&1) || lintian_status=$?
        # Root is fine for looking at a package file.
        grep -v 'running with root privileges' <<<"$report" || true
        ((lintian_status == 0)) || fail "lintian: $(basename "$package")"
    done
    echo "lintian: both packages without an error or a warning"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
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
