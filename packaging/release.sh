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
# Every byte depends only on the commit and on the tools' versions (BUILDINFO). The script runs
# in an environment of its own, whatever the caller's: env -i with a fixed PATH and HOME,
# LC_ALL=C, TZ=UTC and umask 022, so that no compiler, flags, toolchain file, launcher or
# setting of gzip or git that the caller has in the environment reaches a build. Of the
# caller's variables it keeps two: CMAKE_BUILD_PARALLEL_LEVEL, which changes no byte, and
# SOURCE_DATE_EPOCH, the time of every file, which is the commit's unless the caller sets it.
# git runs without the user's and the system's configuration, with its archive's settings on
# its command line. In a tree without git, such as the unpacked source archive, the commit and
# its time come from packaging/archive-commit, which git archive fills in, and no source
# archive is made.
#
# Usage: packaging/release.sh
# Needs: cmake, ninja-build, g++, dpkg-dev, groff-base, g++-aarch64-linux-gnu (with
# libc6-dev-arm64-cross), libc6:arm64 (its symbols give the arm64 package's Depends; first
# dpkg --add-architecture arm64), g++-mingw-w64-x86-64-posix, strip-nondeterminism (the zip),
# and git for the source archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
umask 022

clean_path=/usr/bin:/bin:/usr/sbin:/sbin
clean_home=/nonexistent
kept=(CMAKE_BUILD_PARALLEL_LEVEL SOURCE_DATE_EPOCH)
# The environment is clean when it holds nothing but the fixed values, the kept variables, the
# mark of the script's own start in it, and what bash itself exports.
clean_environment() {
  local name
  [[ "$PATH" == "$clean_path" && "$HOME" == "$clean_home" && "${LC_ALL:-}" == C &&
    "${TZ:-}" == UTC ]] || return 1
  for name in $(compgen -e); do
    case " PATH HOME LC_ALL TZ PWD OLDPWD SHLVL _ VORNIK_RELEASE_ENVIRONMENT ${kept[*]} " in
      *" $name "*) ;;
      *) return 1 ;;
    esac
  done
}
if ! clean_environment; then
  if [[ -n "${VORNIK_RELEASE_ENVIRONMENT:-}" ]]; then
    echo "release.sh: started in its own environment, which is not clean:" \
      "$(compgen -e | tr '\n' ' ')" >&2
    exit 1
  fi
  passed=(VORNIK_RELEASE_ENVIRONMENT=env-i)
  for name in "${kept[@]}"; do
    if [[ -n "${!name+set}" ]]; then
      passed+=("$name=${!name}")
    fi
  done
  exec env -i PATH="$clean_path" HOME="$clean_home" LC_ALL=C TZ=UTC ${passed[@]+"${passed[@]}"} \
    "$BASH" "$root/packaging/release.sh" "$@"
fi
cd "$root"
# Only the repository's own settings, and those given on the command line, apply.
git() { GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 command git "$@"; }

if [[ "$(dpkg --print-architecture)" != amd64 ]]; then
  echo "release.sh: the release is built on a Debian amd64 machine" >&2
  exit 1
fi
if ! dpkg-query -W -f='${Status}' libc6:arm64 2>/dev/null | grep -q "install ok installed"; then
  echo "release.sh: libc6:arm64 is needed (dpkg --add-architecture arm64;" \
    "apt-get install libc6:arm64)" >&2
  exit 1
fi

if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$root" ]]; then
  from_git=1
  commit=$(git rev-parse HEAD)
  commit_time=$(git log -1 --format=%ct HEAD)
  if [[ -n "$(git status --porcelain --untracked-files=no)" ]]; then
    echo "release.sh: warning: the tree has changes that are not committed; the programs" \
      "are built from the tree, the source archive from the commit" >&2
  fi
elif [[ -e "$root/.git" ]]; then
  # A checkout that git will not read (not installed, or the tree owned by another user) would
  # otherwise pass for an unpacked archive, and the release would lose its commit and source.
  echo "release.sh: git does not read the checkout in $root; run it as the tree's owner" >&2
  exit 1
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
  # tar.umask 022: entries 0644 and 0755, whatever the repository's own configuration says.
  git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar --prefix="vornik-$version/" \
    HEAD | gzip -9n >"$out/vornik-$version.tar.gz"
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
# The C++ compiler that each build ran, as CMake found it.
compiler_of() { # compiler_of BUILD
  sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake |
    head -n 1
}
cxx=$(compiler_of build/package)
arm64_cxx=$(compiler_of build/package-arm64)
mingw_cxx=$(compiler_of build/package-windows)
cmake_path=$(command -v cmake)
perl_module() { perl -M"$1" -e "print \$INC{'${1//:://}.pm'}"; }
{
  echo "vornik $version"
  echo "commit $commit"
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
  echo "built on $(. /etc/os-release && echo "$NAME $VERSION_CODENAME"), $(dpkg --print-architecture)," \
    "with PATH=$clean_path, HOME=$clean_home, TZ=UTC, LC_ALL=C and umask 022"
  echo "Debian packages:"
  holder "C++ compiler" "$cxx"
  holder "C++ library (linked in)" "$("$cxx" -print-file-name=libstdc++.a)"
  holder "libgcc (linked in)" "$("$cxx" -print-file-name=libgcc.a)"
  holder "C library" "$("$cxx" -print-file-name=libc.so.6)"
  holder "C library headers" "$("$cxx" -print-file-name=crt1.o)"
  holder "binutils" "$(command -v ld)"
  holder "aarch64 C++ compiler" "$arm64_cxx"
  holder "aarch64 C++ library (linked in)" "$("$arm64_cxx" -print-file-name=libstdc++.a)"
  holder "aarch64 libgcc (linked in)" "$("$arm64_cxx" -print-file-name=libgcc.a)"
  holder "aarch64 cross C library" "$("$arm64_cxx" -print-file-name=libc.so.6)"
  holder "aarch64 C library (symbols)" /lib/aarch64-linux-gnu/libc.so.6
  holder "aarch64 binutils" "$(command -v aarch64-linux-gnu-ld)"
  holder "mingw-w64 C++ compiler" "$mingw_cxx"
  holder "mingw-w64 libgcc (linked in)" "$("$mingw_cxx" -print-file-name=libgcc.a)"
  holder "mingw-w64 runtime" "$("$mingw_cxx" -print-file-name=libkernel32.a)"
  holder "mingw-w64 binutils" "$(command -v x86_64-w64-mingw32-ld)"
  holder "CMake and CPack" "$cmake_path"
  holder "CPack's archives (libarchive)" "$(library_of "$cmake_path" libarchive.so)"
  holder "CPack's zip and gzip (zlib)" "$(library_of "$cmake_path" libz.so)"
  holder "Ninja" "$(command -v ninja)"
  holder "dpkg" "$(command -v dpkg)"
  holder "dpkg-shlibdeps" "$(command -v dpkg-shlibdeps)"
  holder "dpkg-deb's tar" "$(command -v tar)"
  holder "dpkg-deb's xz (liblzma)" "$(library_of "$(command -v dpkg-deb)" liblzma.so)"
  holder "strip-nondeterminism (the zip)" "$(command -v strip-nondeterminism)"
  holder "its zip handler" "$(perl_module File::StripNondeterminism::handlers::zip)"
  holder "its zip library (Archive::Zip)" "$(perl_module Archive::Zip)"
  holder "perl" "$(command -v perl)"
  holder "gzip" "$(command -v gzip)"
  holder "groff (the Windows manual's text)" "$(command -v groff)"
} >"$out/BUILDINFO"
artifacts+=(BUILDINFO)

(cd "$out" && sha256sum -- "${artifacts[@]}" >SHA256SUMS)

echo "== the release of vornik $version, built in $((SECONDS - start)) s:"
(cd "$out" && stat -c '%9s  %n' -- "${artifacts[@]}" SHA256SUMS)
