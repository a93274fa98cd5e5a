#!/usr/bin/env bash
# Checks the release that packaging/release.sh leaves in build/release-artifacts/, each
# artifact as its users would use it, each check printing its own time:
#   - SHA256SUMS covers exactly the five artifacts, the source archive and BUILDINFO, and
#     sha256sum -c passes; BUILDINFO names the commit and its time;
#   - BUILDINFO names the package, at its version, of files that the builds are known to read:
#     the arm64 start file, a header of the kernel's, CMake's module for the compiler; and this
#     check fails on a copy of BUILDINFO that lacks one of those lines;
#   - each Debian package: check_package.sh, with the build that made it;
#   - each static program's tarball: check_static.sh, with the build that made it;
#   - the zip archive, and the three programs unpacked from the artifacts producing the same
#     bytes: check_release.py.
# The builds are those of the source that release.sh built the release from,
# build/release-source/build/PRESET.
# Usage: tests/package/check_release.sh
# Needs what check_package.sh, check_static.sh and check_release.py need: dpkg-dev, lintian,
# devscripts, man-db, groff-base, faketime, libfaketime:arm64, qemu-user-static,
# libc6-arm64-cross, wine64, binutils-mingw-w64-x86-64, tmux, tzdata, python3, mmdebstrap.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")
artifacts=$root/build/release-artifacts
builds=$root/build/release-source/build
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$builds/package/CMakeCache.txt")
debs=("vornik_${version}_amd64.deb" "vornik_${version}_arm64.deb")
tarballs=("vornik-${version}-linux-amd64.tar.gz" "vornik-${version}-linux-arm64.tar.gz")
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
  expected=$(printf '%s\n' "${debs[@]}" "${tarballs[@]}" "$zip" "${source_archive[@]}" BUILDINFO |
    sort)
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

# names_the_holders BUILDINFO FILE...: BUILDINFO has a line for the package that holds each
# file, with the package's version.
names_the_holders() {
  local buildinfo=$1 file package version ok=0
  shift
  for file in "$@"; do
    package=$(dpkg-query -S "$file" 2>/dev/null | sed -n 's/: \/.*//p' | head -n 1)
    if [[ -z "$package" ]]; then
      echo "    no package holds $file"
      ok=1
      continue
    fi
    version=$(dpkg-query -W -f='${Version}' "$package")
    if grep -q -E "^  $(sed 's/[.+]/\\&/g' <<<"$package") +$(sed 's/[.+]/\\&/g' <<<"$version") " \
      "$buildinfo"; then
      echo "    $package $version, which holds $file"
    else
      echo "    BUILDINFO lacks $package $version, which holds $file"
      ok=1
    fi
  done
  return $ok
}
buildinfo_names_what_the_builds_read() {
  local arm64_start header module known=()
  # The arm64 programs start with the cross C library's start file (Scrt1.o for the package,
  # rcrt1.o for the static program); <fcntl.h>, which the POSIX files include, includes
  # <linux/falloc.h> from the kernel's headers; CMake reads its module for GNU's C++ compiler
  # at every configure.
  arm64_start=$(realpath "$(aarch64-linux-gnu-g++-"$(gcc -dumpversion)" -print-file-name=rcrt1.o)")
  header=$(echo '#include <fcntl.h>' | g++ -E -M -x c++ - | tr ' \\' '\n\n' |
    grep -m 1 '^/usr/include/linux/')
  module=$(ls /usr/share/cmake-*/Modules/Compiler/GNU-CXX.cmake | head -n 1)
  known=("$arm64_start" "$header" "$module")
  names_the_holders "$artifacts/BUILDINFO" "${known[@]}" || return 1
  # The check itself fails on a BUILDINFO without one of those lines.
  local copy package file
  copy=$(mktemp)
  for file in "${known[@]}"; do
    package=$(dpkg-query -S "$file" 2>/dev/null | sed -n 's/: \/.*//p' | head -n 1)
    grep -v -E "^  $(sed 's/[.+]/\\&/g' <<<"$package") " "$artifacts/BUILDINFO" >"$copy"
    if names_the_holders "$copy" "$file" >/dev/null; then
      echo "FAIL: the check passes on a BUILDINFO without $package"
      rm -f "$copy"
      return 1
    fi
    echo "    without $package's line, the check fails"
  done
  rm -f "$copy"
}

timed "the checksums, BUILDINFO and the source archive" sums
timed "BUILDINFO names the packages of files that the builds read" \
  buildinfo_names_what_the_builds_read
timed "the amd64 package" "$here/check_package.sh" "$builds/package" "$artifacts/${debs[0]}"
timed "the arm64 package" "$here/check_package.sh" "$builds/package-arm64" \
  "$artifacts/${debs[1]}"
timed "the static program for any Linux on x86-64" "$here/check_static.sh" \
  "$builds/package-static" "$artifacts/${tarballs[0]}"
timed "the static program for any Linux on aarch64" "$here/check_static.sh" \
  "$builds/package-static-arm64" "$artifacts/${tarballs[1]}"
timed "the zip archive, and the same bytes from every artifact" \
  /usr/bin/python3 "$here/check_release.py" "$artifacts" "$version" "$builds/package-windows"
echo "== the release's checks: $((SECONDS - start)) s"
exit $failed
