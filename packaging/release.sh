#!/usr/bin/env bash
# Builds the whole release on a Debian x86-64 machine, each platform's program from a fresh
# configuration, and leaves in build/release-artifacts/:
#   vornik_VERSION_amd64.deb    the Debian package for Linux x86-64 (preset package)
#   vornik_VERSION_arm64.deb    the Debian package for Linux aarch64 (preset package-arm64)
#   vornik-VERSION-win64.zip    the Windows x86-64 program and its documents (package-windows)
#   SHA256SUMS                  over the three
# VERSION is the project's (CMakeLists.txt). A workflow preset builds one configuration only,
# hence this script. tests/package/check_release.sh tests what it leaves.
#
# Usage: packaging/release.sh
# Needs: cmake, ninja-build, g++, dpkg-dev, groff-base, g++-aarch64-linux-gnu (with
# libc6-dev-arm64-cross) and g++-mingw-w64-x86-64-posix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [[ "$(dpkg --print-architecture)" != amd64 ]]; then
  echo "release.sh: the release is built on a Debian amd64 machine" >&2
  exit 1
fi

start=$SECONDS
out=build/release-artifacts
rm -rf "$out"
mkdir -p "$out"

for preset in package package-arm64 package-windows; do
  t0=$SECONDS
  echo "== $preset"
  cmake --workflow --preset "$preset" --fresh
  echo "== $preset: $((SECONDS - t0)) s"
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
artifacts=("vornik_${version}_amd64.deb" "vornik_${version}_arm64.deb"
  "vornik-${version}-win64.zip")
cp build/package/"${artifacts[0]}" build/package-arm64/"${artifacts[1]}" \
  build/package-windows/"${artifacts[2]}" "$out/"
(cd "$out" && sha256sum -- "${artifacts[@]}" >SHA256SUMS)

echo "== the release of vornik $version, built in $((SECONDS - start)) s:"
(cd "$out" && stat -c '%9s  %n' -- "${artifacts[@]}" SHA256SUMS)
