#!/usr/bin/env bash
# Builds the whole release on a Debian x86-64 machine, each platform's program from a fresh
# configuration, and leaves in build/release-artifacts/:
#   vornik_VERSION_amd64.deb    the Debian package for Linux x86-64 (preset package)
#   vornik_VERSION_arm64.deb    the Debian package for Linux aarch64 (preset package-arm64)
#   vornik-VERSION-win64.zip    the Windows x86-64 program and its documents (package-windows)
#   vornik-VERSION.tar.gz       the source: git archive of the commit, in vornik-VERSION/
#   BUILDINFO                   the commit, its time, and the tools that built the release
#   SHA256SUMS                  over all of them
# VERSION is the project's (CMakeLists.txt). A workflow preset builds one configuration only,
# hence this script. tests/package/check_release.sh tests what it leaves, and
# tests/package/check_reproducible.sh that it depends on the commit alone.
#
# Every byte depends only on the commit and on the tools' versions (BUILDINFO): the time of
# every file is the commit's (SOURCE_DATE_EPOCH, unless the caller sets it), and the umask,
# the locale and the time zone are fixed here. In a tree without git, such as the unpacked
# source archive, the commit and its time come from packaging/archive-commit, which git
# archive fills in, and no source archive is made.
#
# Usage: packaging/release.sh
# Needs: cmake, ninja-build, g++, dpkg-dev, groff-base, g++-aarch64-linux-gnu (with
# libc6-dev-arm64-cross), libc6:arm64 (its symbols give the arm64 package's Depends; first
# dpkg --add-architecture arm64), g++-mingw-w64-x86-64-posix, and git for the source archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
cd "$root"

if [[ "$(dpkg --print-architecture)" != amd64 ]]; then
  echo "release.sh: the release is built on a Debian amd64 machine" >&2
  exit 1
fi
if ! dpkg-query -W -f='${Status}' libc6:arm64 2>/dev/null | grep -q "install ok installed"; then
  echo "release.sh: libc6:arm64 is needed (dpkg --add-architecture arm64;" \
    "apt-get install libc6:arm64)" >&2
  exit 1
fi

umask 022
export TZ=UTC LC_ALL=C
unset LANGUAGE

if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$root" ]]; then
  from_git=1
  commit=$(git rev-parse HEAD)
  commit_time=$(git log -1 --format=%ct HEAD)
  if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
    echo "release.sh: warning: the tree has changes that are not committed; the programs" \
      "are built from the tree, the source archive from the commit" >&2
  fi
else
  from_git=0
  read -r commit commit_time < <(tail -n 1 packaging/archive-commit)
  if [[ ! "$commit $commit_time" =~ ^[0-9a-f]{40}\ [0-9]+$ ]]; then
    commit=unknown
    commit_time=""
  fi
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$commit_time}
if [[ ! "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]]; then
  echo "release.sh: no commit time: not a git tree nor a source archive; set" \
    "SOURCE_DATE_EPOCH" >&2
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

if ((from_git)); then
  # The entries' times are the commit's; gzip -n leaves out the name and the time.
  git archive --format=tar --prefix="vornik-$version/" HEAD | gzip -9n >"$out/vornik-$version.tar.gz"
  artifacts+=("vornik-$version.tar.gz")
else
  echo "== no source archive: this tree is not a git clone"
fi

# BUILDINFO is the same from the source archive as from a clone, so that sha256sum -c checks a
# rebuild of either: it leaves out git, whose tar format has stayed the same for years.
# The Debian package, and its version, that holds a file (a command's path is resolved).
holder() { # holder ROLE FILE
  local path package
  path=$(readlink -f "$2")
  # Under merged /usr, dpkg knows the libraries under /lib.
  package=$({ dpkg-query -S "$path" || dpkg-query -S "${path#/usr}"; } 2>/dev/null |
    sed -n '/^diversion /d; s/: .*//p' | head -n 1)
  printf '  %-34s %s %s\n' "$1" "${package:-?}" \
    "$(dpkg-query -W -f='${Version}' "${package:-none}" 2>/dev/null || echo '?')"
}
library_of() { # library_of PROGRAM NAME: the shared library NAME that PROGRAM loads
  ldd "$1" | sed -n "s|^\t$2[^ ]* => \([^ ]*\) .*|\1|p" | head -n 1
}
cmake_path=$(command -v cmake)
{
  echo "vornik $version"
  echo "commit $commit"
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
  echo "built on $(. /etc/os-release && echo "$PRETTY_NAME"), Debian $(cat /etc/debian_version)," \
    "$(dpkg --print-architecture), with TZ=UTC, LC_ALL=C and umask 022"
  echo "Debian packages:"
  holder "C++ compiler" "$(command -v g++)"
  holder "C++ library (linked in)" "$(g++ -print-file-name=libstdc++.a)"
  holder "C library" "$(g++ -print-file-name=libc.so.6)"
  holder "C library headers" "$(g++ -print-file-name=crt1.o)"
  holder "binutils" "$(command -v ld)"
  holder "aarch64 C++ compiler" "$(command -v aarch64-linux-gnu-g++)"
  holder "aarch64 C++ library (linked in)" "$(aarch64-linux-gnu-g++ -print-file-name=libstdc++.a)"
  holder "aarch64 cross C library" "$(aarch64-linux-gnu-g++ -print-file-name=libc.so.6)"
  holder "aarch64 C library (symbols)" /lib/aarch64-linux-gnu/libc.so.6
  holder "aarch64 binutils" "$(command -v aarch64-linux-gnu-ld)"
  holder "mingw-w64 C++ compiler" "$(command -v x86_64-w64-mingw32-g++-posix)"
  holder "mingw-w64 runtime" "$(x86_64-w64-mingw32-g++-posix -print-file-name=libkernel32.a)"
  holder "mingw-w64 binutils" "$(command -v x86_64-w64-mingw32-ld)"
  holder "CMake and CPack" "$cmake_path"
  holder "CPack's archives (libarchive)" "$(library_of "$cmake_path" libarchive.so)"
  holder "CPack's xz (liblzma)" "$(library_of "$cmake_path" liblzma.so)"
  holder "CPack's zip and gzip (zlib)" "$(library_of "$cmake_path" libz.so)"
  holder "Ninja" "$(command -v ninja)"
  holder "dpkg" "$(command -v dpkg)"
  holder "dpkg-shlibdeps" "$(command -v dpkg-shlibdeps)"
  holder "gzip" "$(command -v gzip)"
  holder "groff (the Windows manual's text)" "$(command -v groff)"
} >"$out/BUILDINFO"
artifacts+=(BUILDINFO)

(cd "$out" && sha256sum -- "${artifacts[@]}" >SHA256SUMS)

echo "== the release of vornik $version, built in $((SECONDS - start)) s:"
(cd "$out" && stat -c '%9s  %n' -- "${artifacts[@]}" SHA256SUMS)
