#!/usr/bin/env bash
# Checks the release that packaging/release.sh leaves in build/release-artifacts/, each
# artifact as its users would use it, each check printing its own time:
#   - SHA256SUMS covers exactly the three artifacts, the source archive and BUILDINFO, and
#     sha256sum -c passes; BUILDINFO names the commit and its time;
#   - each Debian package: check_package.sh, with the build that made it;
#   - the zip archive, and the three programs unpacked from the artifacts producing the same
#     bytes: check_release.py.
# Usage: tests/package/check_release.sh
# Needs what check_package.sh and check_release.py need: dpkg-dev, lintian, devscripts,
# man-db, groff-base, faketime, libfaketime:arm64, qemu-user-static, libc6-arm64-cross, wine64,
# binutils-mingw-w64-x86-64, python3.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")
artifacts=$root/build/release-artifacts
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/package/CMakeCache.txt")
debs=("vornik_${version}_amd64.deb" "vornik_${version}_arm64.deb")
zip="vornik-${version}-win64.zip"
# Made only in a git clone: release.sh in the unpacked source archive makes none.
source_archive=()
if [[ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" == "$(cd "$root" && pwd -P)" ]]; then
  source_archive=("vornik-${version}.tar.gz")
fi

# shellcheck source=tests/package/timed_checks.sh
source "$here/timed_checks.sh"

sums() {
  local listed expected
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$artifacts/SHA256SUMS" | sort)
  expected=$(printf '%s\n' "${debs[@]}" "$zip" "${source_archive[@]}" BUILDINFO | sort)
  if [[ "$listed" != "$expected" ]]; then
    echo "FAIL: SHA256SUMS lists '$listed', not the artifacts, the source and BUILDINFO"
    return 1
  fi
  (cd "$artifacts" && sha256sum -c SHA256SUMS) || return 1
  ((${#source_archive[@]})) || return 0
  local commit
  commit=$(git -C "$root" rev-parse HEAD) || return 1
  grep -q -x "commit $commit" "$artifacts/BUILDINFO" &&
    grep -q -x "SOURCE_DATE_EPOCH $(git -C "$root" log -1 --format=%ct HEAD)" \
      "$artifacts/BUILDINFO" || { echo "FAIL: BUILDINFO does not name the commit and its time"; return 1; }
  # The source archive: the commit's files under vornik-VERSION/, and the commit filled in.
  local listing
  listing=$(tar -tzf "$artifacts/${source_archive[0]}") || return 1
  if grep -v -q "^vornik-$version/" <<<"$listing" ||
    ! grep -q -x "vornik-$version/CMakeLists.txt" <<<"$listing"; then
    echo "FAIL: ${source_archive[0]} does not hold the tree in vornik-$version/"
    return 1
  fi
  tar -xOzf "$artifacts/${source_archive[0]}" "vornik-$version/packaging/archive-commit" |
    tail -n 1 | grep -q -x "$commit [0-9]*" ||
    { echo "FAIL: ${source_archive[0]}'s packaging/archive-commit does not name $commit"; return 1; }
}

timed "the checksums, BUILDINFO and the source archive" sums
timed "the amd64 package" "$here/check_package.sh" "$root/build/package" "$artifacts/${debs[0]}"
timed "the arm64 package" "$here/check_package.sh" "$root/build/package-arm64" \
  "$artifacts/${debs[1]}"
timed "the zip archive, and the same bytes from every artifact" \
  /usr/bin/python3 "$here/check_release.py" "$artifacts" "$version" "$root/build/package-windows"
echo "== the release's checks: $((SECONDS - start)) s"
exit $failed
