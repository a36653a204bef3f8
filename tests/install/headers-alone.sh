#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# headers-alone.sh PREFIX
# Compiles every installed header on its own, as the first line of a
# program, with the flags of its library's pkg-config file and every warning
# a careful user turns on: a header that needs another include first, or
# warns under -Wshadow or -Wconversion, fails. g++, and clang++-14 when it
# is there. The headers of other libraries (Qt) are system headers here, as
# CMake makes them: their warnings are not ours.
set -euo pipefail
prefix=$1
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name ostrel-vorbel-platform.pc -print -quit)")
include=$prefix/include/ostrel-vorbel
warnings=(-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)
compilers=(g++)
command -v clang++-14 >/dev/null && compilers+=(clang++-14)
failures=0 checked=0

for header in $(cd "$include" && find . -name '*.h' -printf '%P\n' | sort); do
    library=${header%%/*}
    flags=()
    # shellcheck disable=SC2207 # the flags are words
    for flag in $(pkg-config --cflags "ostrel-vorbel-$library"); do
        if [[ $flag == -I* && $(realpath -m "${flag#-I}") != "$(realpath -m "$include")" ]]; then
            flags+=(-isystem "${flag#-I}")
        else
            flags+=("$flag")
        fi
    done
    # Qt's headers ask for position-independent code.
    [[ $library == qt ]] && flags+=(-fPIC)
    for compiler in "${compilers[@]}"; do
        if ! out=$(printf '#include "%s"\n' "$header" |
                $compiler -x c++ -fsyntax-only "${warnings[@]}" "${flags[@]}" - 2>&1); then
            echo "FAIL: $header alone with $compiler:" >&2
            echo "$out" | head -n 20 >&2
            failures=$((failures + 1))
        fi
        checked=$((checked + 1))
    done
done
((checked > 0)) || { echo "FAIL: no header under $include" >&2; exit 1; }
((failures == 0)) && echo "headers alone: $checked compilations without a warning"
exit $((failures > 0))
