#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# installed-tree.sh BUILD_DIR PREFIX APP_ID
# Installs the build into an empty PREFIX with cmake --install and checks
# what a desktop and a programmer find there: exactly the expected files,
# a desktop entry and metainfo that their validators pass and that point at
# the installed program and icon, the icon at every size it claims, and a
# pkg-config file that leads to the installed headers and libraries.
set -euo pipefail
build=$1 prefix=$2 id=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$prefix"
prefix=$(pwd -P)

icon_sizes=(16 22 24 32 48 64 128 256)
expected=(
    bin/ostrel-vorbel
    bin/ostrel-vorbel-send
    share/man/man1/ostrel-vorbel-send.1.gz
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    lib/libostrel-vorbel-platform.a
    lib/libostrel-vorbel-smtp.a
    lib/cmake/OstrelVorbel/OstrelVorbelConfig.cmake
    lib/cmake/OstrelVorbel/OstrelVorbelConfigVersion.cmake
    lib/cmake/OstrelVorbel/OstrelVorbelTargets.cmake
    "lib/cmake/OstrelVorbel/OstrelVorbelTargets-$build_type.cmake"
    lib/pkgconfig/ostrel-vorbel.pc
)
for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
# Every header of the two layers, whatever they hold today.
for header in "$source_dir"/platform/*.h "$source_dir"/smtp/*.h; do
    expected+=("include/ostrel-vorbel/${header#"$source_dir"/}")
done
if ! diff -u <(printf '%s\n' "${expected[@]}" | sort) <(find . -type f -printf '%P\n' | sort); then
    fail "installed files differ from the expected list (- expected, + installed)"
fi

# The desktop entry: valid, and every name in it leads to an installed file.
desktop=share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
field() { sed -n "s/^$1=//p" "$2"; }
for key in Exec TryExec; do
    program=$(field "$key" "$desktop" | cut -d' ' -f1)
    [[ -x bin/$program ]] || fail "$key=$program is no installed program"
done
[[ $(field Icon "$desktop") == "$id" ]] || fail "Icon= is not $id"
# Qt names the X11 window class after the program's file name; the desktop
# groups the window under this entry by it.
[[ $(field StartupWMClass "$desktop") == "$(field Exec "$desktop" | cut -d' ' -f1)" ]] ||
    fail "StartupWMClass does not match the program's window class"

# The metainfo: valid (no network checks), and about this entry and program.
metainfo=share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || {
    appstreamcli validate --no-net "$metainfo" >&2 || true
    fail "appstreamcli validate: $metainfo"
}
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launches no $id.desktop"
grep -q "<binary>ostrel-vorbel</binary>" "$metainfo" || fail "metainfo provides no ostrel-vorbel"

# Each PNG is the size its directory says.
for size in "${icon_sizes[@]}"; do
    png=share/icons/hicolor/${size}x${size}/apps/$id.png
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is $(file -b "$png")"
done
file -b "share/icons/hicolor/scalable/apps/$id.svg" | grep -q 'SVG' || fail "the scalable icon is no SVG"

# pkg-config, from the installed file alone, finds this prefix.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# "-I<dir>" or "-L<dir>" in a pkg-config output, as a real path.
flag_dir() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1//p" | head -n1 | xargs -r realpath -m; }
cflags=$(pkg-config --cflags ostrel-vorbel) || fail "pkg-config --cflags"
libs=$(pkg-config --libs ostrel-vorbel) || fail "pkg-config --libs"
[[ $(flag_dir -I "$cflags") == "$prefix/include/ostrel-vorbel" ]] || fail "pkg-config --cflags gives '$cflags'"
[[ $(flag_dir -L "$libs") == "$prefix/lib" ]] || fail "pkg-config --libs gives '$libs'"
[[ $libs == *-lostrel-vorbel-smtp*-lostrel-vorbel-platform* && $libs == *-lssl* ]] ||
    fail "pkg-config --libs gives '$libs'"

((failures == 0)) && echo "installed tree in $prefix: as expected"
exit $((failures > 0))
