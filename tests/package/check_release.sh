#!/usr/bin/env bash
# Checks the release that packaging/release.sh leaves in build/release-artifacts/, each
# artifact as its users would use it, each check printing its own time:
#   - SHA256SUMS covers exactly the three artifacts, and sha256sum -c passes;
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

start=$SECONDS
failed=0
timed() { # timed NAME COMMAND...
  local name=$1 t0=$SECONDS
  shift
  echo "== $name"
  "$@" || { echo "FAIL: $name"; failed=1; }
  echo "== $name: $((SECONDS - t0)) s"
}

sums() {
  local listed expected
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$artifacts/SHA256SUMS" | sort)
  expected=$(printf '%s\n' "${debs[@]}" "$zip" | sort)
  if [[ "$listed" != "$expected" ]]; then
    echo "FAIL: SHA256SUMS lists '$listed', not the three artifacts"
    return 1
  fi
  (cd "$artifacts" && sha256sum -c SHA256SUMS)
}

timed "the checksums" sums
timed "the amd64 package" "$here/check_package.sh" "$root/build/package" "$artifacts/${debs[0]}"
timed "the arm64 package" "$here/check_package.sh" "$root/build/package-arm64" \
  "$artifacts/${debs[1]}"
timed "the zip archive, and the same bytes from every artifact" \
  /usr/bin/python3 "$here/check_release.py" "$artifacts" "$version" "$root/build/package-windows"
echo "== the release's checks: $((SECONDS - start)) s"
exit $failed
