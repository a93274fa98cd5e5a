#!/usr/bin/env bash
# Checks that vornik, included in another project with add_subdirectory, leaves that project's
# tests and packaging to it (tests/package/subproject is the parent):
#   - the parent's include(CTest), after add_subdirectory(vornik), builds the parent's test:
#     ctest -N lists it, and only it, since vornik's own tests are for vornik's own build;
#   - a parent without packaging of its own gets none from vornik: no CPackConfig.cmake, so
#     that cpack cannot package the parent's files as vornik's;
#   - a parent with packaging of its own packages under its own name, with its own generator.
# Usage: tests/package/check_subproject.sh
# Needs: cmake, ninja-build, g++.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
check() { # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then echo "ok: $1"; else
    echo "FAIL: $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}
configured() { # configured BUILD [OPTION...]
  local build=$1
  shift
  cmake -G Ninja -S "$here/subproject" -B "$build" -DVORNIK_SOURCE_DIR="$root" "$@" \
    >"$build.log" 2>&1 || { cat "$build.log"; return 1; }
}

configured "$work/plain" || exit 1
check "the parent's tests, and only those" "parent_hello" \
  "$(cd "$work/plain" && ctest -N | sed -n 's/^ *Test *#[0-9]*: //p')"
check "no packaging for a parent that has none" "" \
  "$(cd "$work/plain" && ls CPack*Config.cmake 2>/dev/null)"

configured "$work/packaged" -DPARENT_PACKAGING=ON || exit 1
check "the parent's packaging names the parent, with its generator" \
  "$(printf '%s\n' 'set(CPACK_GENERATOR "TGZ")' 'set(CPACK_PACKAGE_NAME "parent")')" \
  "$(grep -E '^set\(CPACK_(GENERATOR|PACKAGE_NAME) ' "$work/packaged/CPackConfig.cmake" | sort)"

((failures == 0))
