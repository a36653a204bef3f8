#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# installed-tree.sh BUILD_DIR PREFIX APP_ID LIBDIR
# Installs the build into an empty PREFIX with cmake --install and checks
# what a desktop, a user and a programmer find there: exactly the expected
# files, a desktop entry and metainfo that their validators pass and that
# point at the installed program and icon, the icon at every size it
# claims, the manual page as man finds it, and pkg-config files that lead
# to the installed headers and libraries.
set -euo pipefail
build=$1 prefix=$2 id=$3 libdir=$4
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
    lib/systemd/user/ostrel-vorbel-flush.service
    lib/systemd/user/ostrel-vorbel-flush.timer
    "share/applications/$id.desktop"
    "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg"
    share/man/man1/ostrel-vorbel.1.gz
    "$libdir/cmake/OstrelVorbel/OstrelVorbelConfig.cmake"
    "$libdir/cmake/OstrelVorbel/OstrelVorbelConfigVersion.cmake"
    "$libdir/pkgconfig/ostrel-vorbel.pc"
)
for library in platform smtp qt; do
    expected+=(
        "$libdir/libostrel-vorbel-$library.a"
        "$libdir/cmake/OstrelVorbel/OstrelVorbel-$library-targets.cmake"
        "$libdir/cmake/OstrelVorbel/OstrelVorbel-$library-targets-$build_type.cmake"
        "$libdir/cmake/OstrelVorbel/OstrelVorbel-$library-dependencies.cmake"
        "$libdir/pkgconfig/ostrel-vorbel-$library.pc"
    )
done
# Each package's documents; the guide and the examples beside the library.
for package in ostrel-vorbel libostrel-vorbel-dev; do
    expected+=("share/doc/$package/copyright" "share/doc/$package/changelog.gz" "share/doc/$package/changelog.Debian.gz")
done
expected+=(share/doc/ostrel-vorbel/README.md share/doc/libostrel-vorbel-dev/component.md)
for example in "$source_dir"/examples/*; do
    expected+=("share/doc/libostrel-vorbel-dev/examples/${example#"$source_dir"/examples/}")
done
for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
# The window's translations, one for each .ts file of the sources.
for ts in "$source_dir"/app/translations/*.ts; do
    expected+=("share/ostrel-vorbel/translations/$(basename "${ts%.ts}").qm")
done
# Every header of the libraries, whatever they hold today, but their
# internal ones (OV_PRIVATE_HEADERS, set by the test).
for header in "$source_dir"/platform/*.h "$source_dir"/smtp/*.h "$source_dir"/qt/*.h; do
    [[ " ${OV_PRIVATE_HEADERS:-} " == *" ${header#"$source_dir"/} "* ]] && continue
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

# The metainfo: valid without a warning (no network checks), and about this
# entry and program.
metainfo=share/metainfo/$id.metainfo.xml
appstreamcli validate --strict --no-net "$metainfo" >/dev/null || {
    appstreamcli validate --strict --no-net "$metainfo" >&2 || true
    fail "appstreamcli validate: $metainfo"
}
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launches no $id.desktop"
grep -q "<binary>ostrel-vorbel</binary>" "$metainfo" || fail "metainfo provides no ostrel-vorbel"
# Both speak each language of the window.
for ts in "$source_dir"/app/translations/*.ts; do
    language=$(basename "${ts%.ts}")
    language=${language#ostrel-vorbel_}
    for key in "GenericName[$language]" "Comment[$language]"; do
        grep -qF "$key=" "$desktop" || fail "the desktop entry has no $key"
    done
    grep -qF "<summary xml:lang=\"$language\">" "$metainfo" || fail "the metainfo has no summary in $language"
done

# Each PNG is the size its directory says.
for size in "${icon_sizes[@]}"; do
    png=share/icons/hicolor/${size}x${size}/apps/$id.png
    file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is $(file -b "$png")"
done
file -b "share/icons/hicolor/scalable/apps/$id.svg" | grep -q 'SVG' || fail "the scalable icon is no SVG"

# The manual page, as man finds it under the prefix.
page=$(MANPATH=$prefix/share/man man -w ostrel-vorbel) && [[ $page == "$prefix/share/man/man1/ostrel-vorbel.1.gz" ]] ||
    fail "man -w ostrel-vorbel finds '${page:-nothing}'"
warnings=$(MANPATH=$prefix/share/man man --warnings ostrel-vorbel 2>&1 >/dev/null) || fail "man ostrel-vorbel"
[[ -z $warnings ]] || fail "man ostrel-vorbel warns: $warnings"
# The command line's page carries the program's own version, and man reads it without a warning.
version=$(bin/ostrel-vorbel-send --version | cut -d' ' -f2)
zcat share/man/man1/ostrel-vorbel-send.1.gz | sed -n 2p | grep -qF "\"Ostrel Vorbel $version\"" ||
    fail "the manual page of ostrel-vorbel-send is not that of version $version"
warnings=$(MANPATH=$prefix/share/man man --warnings ostrel-vorbel-send 2>&1 >/dev/null) || fail "man ostrel-vorbel-send"
[[ -z $warnings ]] || fail "man ostrel-vorbel-send warns: $warnings"
# The user units that flush the outbox, as the user's service manager
# reads them: the service runs the installed program.
grep -qx "ExecStart=$prefix/bin/ostrel-vorbel-send --flush" lib/systemd/user/ostrel-vorbel-flush.service ||
    fail "the flush service does not run $prefix/bin/ostrel-vorbel-send"
runtime=$(mktemp -d)
verified=$(MANPATH=$prefix/share/man XDG_RUNTIME_DIR=$runtime systemd-analyze verify --user \
    lib/systemd/user/ostrel-vorbel-flush.timer lib/systemd/user/ostrel-vorbel-flush.service 2>&1) ||
    fail "systemd-analyze verify: $verified"
[[ -z $verified ]] || fail "systemd-analyze verify says: $verified"
rm -rf "$runtime"
# The program answers --help and --version without a display.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bin/ostrel-vorbel --version) &&
    [[ $version == "ostrel-vorbel $(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")" ]] ||
    fail "ostrel-vorbel --version printed '$version'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bin/ostrel-vorbel --help | grep -q -- '--version' ||
    fail "ostrel-vorbel --help names no --version"
# ... in the desktop's language, with the installed translations.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 LANGUAGE=de \
    bin/ostrel-vorbel --help | grep -q 'Sendet eine sehr kurze E-Mail' ||
    fail "ostrel-vorbel --help in a German desktop is not German"

# pkg-config, from the installed files alone, finds this prefix.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# "-I<dir>" or "-L<dir>" in a pkg-config output, as a real path.
flag_dir() { tr ' ' '\n' <<<"$2" | sed -n "s/^$1//p" | head -n1 | xargs -r realpath -m; }
cflags=$(pkg-config --cflags ostrel-vorbel) || fail "pkg-config --cflags"
libs=$(pkg-config --libs ostrel-vorbel) || fail "pkg-config --libs"
[[ $(flag_dir -I "$cflags") == "$prefix/include/ostrel-vorbel" ]] || fail "pkg-config --cflags gives '$cflags'"
[[ $(flag_dir -L "$libs") == "$prefix/$libdir" ]] || fail "pkg-config --libs gives '$libs'"
[[ $libs == *-lostrel-vorbel-smtp*-lostrel-vorbel-platform* && $libs == *-lssl* ]] ||
    fail "pkg-config --libs gives '$libs'"
[[ " $cflags " == *" -std=c++20 "* ]] || fail "pkg-config --cflags lacks the C++ standard: '$cflags'"
qt_libs=$(pkg-config --libs ostrel-vorbel-qt) || fail "pkg-config --libs ostrel-vorbel-qt"
[[ $qt_libs == *-lostrel-vorbel-qt*-lostrel-vorbel-platform*-lQt6Core* ]] || fail "pkg-config ostrel-vorbel-qt gives '$qt_libs'"

((failures == 0)) && echo "installed tree in $prefix: as expected"
exit $((failures > 0))
