#!/usr/bin/env -S bash #
# Builds the whole release on a Debian x86-64 machine and leaves in build/release-artifacts/:
#   vornik_VERSION_amd64.deb          the Debian package for Linux x86-64 (preset package)
#   vornik_VERSION_arm64.deb          the Debian package for Linux aarch64 (package-arm64)
#   vornik-VERSION-linux-amd64.tar.gz the static program for any Linux x86-64 (package-static)
#   vornik-VERSION-linux-arm64.tar.gz the same for aarch64 (package-static-arm64)
#   vornik-VERSION-win64.zip          the Windows x86-64 program and its documents
#                                     (package-windows)
#   vornik-VERSION.tar.gz             the source: git archive of the commit, in vornik-VERSION/
#   BUILDINFO                         the commit, its time, the compilers, and every Debian
#                                     package whose files the builds read
#   SHA256SUMS                        over all of them
# and in build/release-source/ the unpacked source archive that every package was built from,
# with the builds in its build/PRESET/. VERSION is the project's (CMakeLists.txt).
# tests/package/check_release.sh tests what it leaves, and tests/package/check_reproducible.sh
# that it depends on the commit alone.
#
# The first lines end in a comment: bash reads them even when a checkout has turned their line
# ends into CR LF, so that the check below can say so.
if [[ "$(<"$0")" == *$'\r'* ]]; then echo "release.sh: its lines end in CR LF: the checkout turned the line ends, which .gitattributes keeps as committed; an eol or text attribute in .git/info/attributes overrides it. Remove that and check out again (git checkout -f HEAD)." >&2; exit 1; fi #
#
# The packages are built from the source archive, unpacked in a fresh folder: nothing in the
# working tree but the commit reaches a byte, and SHA256SUMS covers the source that every
# binary was built from. A tree with changes to tracked files is refused; untracked files
# change nothing. Everything is built in a fresh folder under build/, and the artifacts are put
# in place only at the end: a release that fails leaves the previous one as it was.
#
# Every byte depends only on the commit and on the tools' versions (BUILDINFO). The script runs
# in an environment of its own, whatever the caller's: env -i with a fixed PATH and HOME,
# LC_ALL=C.UTF-8 (Debian's C library always has it; tools that read a file name outside ASCII
# need a UTF-8 locale), TZ=UTC and umask 022, so that no compiler, flags, toolchain file,
# launcher or setting of gzip or git that the caller has in the environment reaches a build.
# Each compiler is called by its full name (x86_64-linux-gnu-g++-12, not c++, which the
# alternatives may point anywhere), and a build that ran another is refused. Of the caller's
# variables it keeps two: CMAKE_BUILD_PARALLEL_LEVEL, which changes no byte, and
# SOURCE_DATE_EPOCH, the time of every file, which is the commit's unless the caller sets it.
# git runs without the user's and the system's configuration, and makes the source archive in
# a repository of its own that borrows the clone's objects, so that no attribute or setting of
# the clone changes its bytes. In a tree without git, such as the unpacked source archive, the
# commit and its time come from packaging/archive-commit, which git archive fills in, the tree
# is copied, and no source archive is made.
#
# BUILDINFO is found, not written by hand: every build runs under strace, which notes each file
# that it opens and each program that it runs (CMake's modules, the compilers, the headers and
# libraries, dpkg-deb, strip-nondeterminism and their libraries), and dpkg names the package of
# each, with its version.
#
# Usage: packaging/release.sh
# Needs: cmake, ninja-build, g++ (with libc6-dev), dpkg-dev, groff-base, strace,
# g++-aarch64-linux-gnu (with libc6-dev-arm64-cross), libc6:arm64 (its symbols give the arm64
# package's Depends; first dpkg --add-architecture arm64), g++-mingw-w64-x86-64-posix,
# strip-nondeterminism (the zip), and git for the source archive.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
umask 022

clean_path=/usr/bin:/bin:/usr/sbin:/sbin
clean_home=/nonexistent
clean_locale=C.UTF-8
kept=(CMAKE_BUILD_PARALLEL_LEVEL SOURCE_DATE_EPOCH)
# The environment is clean when it holds nothing but the fixed values, the kept variables, the
# mark of the script's own start in it, and what bash itself exports.
clean_environment() {
  local name
  [[ "$PATH" == "$clean_path" && "$HOME" == "$clean_home" && "${LC_ALL:-}" == "$clean_locale" &&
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
  exec env -i PATH="$clean_path" HOME="$clean_home" LC_ALL="$clean_locale" TZ=UTC \
    ${passed[@]+"${passed[@]}"} "$BASH" "$root/packaging/release.sh" "$@"
fi
cd "$root"
fail() {
  echo "release.sh: $*" >&2
  exit 1
}
# Only the repository's own settings, and those given on the command line, apply.
git() { GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1 command git "$@"; }

# 1. What the release is built from, checked before anything is built or removed.
if [[ "$(dpkg --print-architecture)" != amd64 ]]; then
  fail "the release is built on a Debian amd64 machine"
fi
if [[ -n "${SOURCE_DATE_EPOCH+set}" && ! "$SOURCE_DATE_EPOCH" =~ ^(0|[1-9][0-9]{0,10})$ ]]; then
  fail "SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a time in seconds since 1970;" \
    "leave it unset to take the commit's time"
fi
if [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$root" ]]; then
  from_git=1
  commit=$(git rev-parse HEAD)
  commit_time=$(git log -1 --format=%ct HEAD)
  changed=$(git status --porcelain --untracked-files=no)
  if [[ -n "$changed" ]]; then
    fail "the tree has changes to tracked files, and the release is built from the commit" \
      "alone; commit them or put them aside (git stash) first:"$'\n'"$changed"
  fi
elif [[ -e "$root/.git" ]]; then
  # A checkout that git will not read (not installed, or the tree owned by another user) would
  # otherwise pass for an unpacked archive, and the release would lose its commit and source.
  fail "git does not read the checkout in $root; run it as the tree's owner"
else
  from_git=0
  read -r commit commit_time < <(tail -n 1 packaging/archive-commit)
  if [[ ! "$commit $commit_time" =~ ^[0-9a-f]{40}\ [0-9]+$ ]]; then
    commit=unknown
    commit_time=""
  fi
fi
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$commit_time}
if [[ -z "$SOURCE_DATE_EPOCH" ]]; then
  fail "no commit time: packaging/archive-commit names no commit, so this tree is neither" \
    "a git clone nor an unpacked source archive; set SOURCE_DATE_EPOCH"
fi
version=$(sed -n 's/^project(vornik VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || fail "CMakeLists.txt names no version in its project() line"

# 2. The tools, each by its full name, and every missing one named before anything is built.
# Debian's x86_64-linux-gnu-g++ names the default compiler's full name; the cross compiler is
# the one of the same version.
missing=()
need() { # need PACKAGE FILE: FILE, an absolute path, is there, or PACKAGE is missing
  [[ -e "$2" ]] || missing+=("$1 (for $2)")
}
need_command() { # need_command PACKAGE COMMAND
  command -v "$2" >/dev/null || missing+=("$1 (for $2)")
}
# need_compiler PACKAGE COMPILER MACHINE: the compiler, an absolute path, runs and builds for
# MACHINE (its -dumpmachine).
need_compiler() {
  local machine
  if [[ ! -x "$2" ]]; then
    missing+=("$1 (for $2)")
  elif ! machine=$("$2" -dumpmachine 2>/dev/null) || [[ "$machine" != "$3" ]]; then
    missing+=("$1 (for $2, which does not run or does not build for $3)")
  fi
}
if [[ -e /usr/bin/x86_64-linux-gnu-g++ ]]; then
  cxx=$(readlink -f /usr/bin/x86_64-linux-gnu-g++)
  gcc_version=${cxx##*-}
  need_compiler g++ "$cxx" x86_64-linux-gnu
else
  missing+=("g++ (for x86_64-linux-gnu-g++)")
  cxx="" gcc_version=""
fi
arm64_cxx=/usr/bin/aarch64-linux-gnu-g++-${gcc_version:-VERSION}
mingw_cxx=/usr/bin/x86_64-w64-mingw32-g++-posix
need_compiler "g++-${gcc_version:-VERSION}-aarch64-linux-gnu" "$arm64_cxx" aarch64-linux-gnu
need_compiler g++-mingw-w64-x86-64-posix "$mingw_cxx" x86_64-w64-mingw32
if [[ -n "$cxx" ]]; then
  # glibc's static library, and the start files of a static-pie, for the static programs.
  need libc6-dev "$("$cxx" -print-file-name=rcrt1.o)"
  need libc6-dev "$("$cxx" -print-file-name=libc.a)"
  if [[ -x "$arm64_cxx" ]]; then
    need libc6-dev-arm64-cross "$("$arm64_cxx" -print-file-name=rcrt1.o)"
    need libc6-dev-arm64-cross "$("$arm64_cxx" -print-file-name=libc.a)"
  fi
fi
need "libc6:arm64 (dpkg --add-architecture arm64)" /var/lib/dpkg/info/libc6:arm64.symbols
for tool in cmake:cmake cmake:cpack ninja-build:ninja dpkg-dev:dpkg-shlibdeps dpkg:dpkg-deb \
  strip-nondeterminism:strip-nondeterminism groff-base:groff strace:strace gzip:gzip tar:tar; do
  need_command "${tool%%:*}" "${tool#*:}"
done
if ((${#missing[@]})); then
  fail "nothing was built: these are missing (apt-get install the Debian packages named):$(
    printf '\n  %s' "${missing[@]}")"
fi
declare -A compiler_of=([package]=$cxx [package-static]=$cxx [package-arm64]=$arm64_cxx
  [package-static-arm64]=$arm64_cxx [package-windows]=$mingw_cxx)
presets=(package package-arm64 package-static package-static-arm64 package-windows)

# 3. A fresh folder for this release, removed if it fails.
start=$SECONDS
mkdir -p build
work=$(mktemp -d "$root/build/release-work.XXXXXX")
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
artifacts_dir=$work/artifacts
tree=$work/vornik-$version
mkdir "$artifacts_dir" "$tree"
artifacts=()

if ((from_git)); then
  # The commit's files, as git holds them, in a repository that has nothing of the clone's
  # but its objects: no attributes of .git/info, no filters, no settings. The entries' times are
  # the commit's; tar.umask 022 gives entries 0644 and 0755; gzip -n leaves out the name and the
  # time.
  git init --quiet --bare --template= "$work/git"
  echo "$(git rev-parse --path-format=absolute --git-common-dir)/objects" \
    >"$work/git/objects/info/alternates"
  git --git-dir="$work/git" -c tar.umask=0022 -c core.autocrlf=false archive --format=tar \
    --prefix="vornik-$version/" "$commit" | gzip -9n >"$artifacts_dir/vornik-$version.tar.gz"
  rm -rf "$work/git"
  artifacts+=("vornik-$version.tar.gz")
  tar -xzf "$artifacts_dir/vornik-$version.tar.gz" -C "$work"
else
  echo "== no source archive: this tree is not a git clone"
  tar -C "$root" --exclude=./build -cf - . | tar -C "$tree" -xf -
fi

# 4. Every preset, each from a fresh configuration under strace, all at once: configuring is
# mostly one process at a time, which leaves the cores to the other presets' compilers.
# strace notes the files opened (and the programs run) that exist, with the path each resolves
# to, in a trace per preset.
traced() { # traced PRESET COMMAND...: runs the command in the tree, noted in the trace
  (cd "$tree" && strace -f --seccomp-bpf -qq -z -y -e trace=open,openat,openat2,execve -A \
    -o "$work/trace-$1" "${@:2}")
}
# The packages that hold the files a build read, noted by each build as soon as it ends, while
# the others still compile. A file counts when it is a file of the system (the tree's own, the
# build's and the temporary ones are not), under the name it was opened by and the one it
# resolves to; under merged /usr, dpkg knows the files of /lib and /bin by those names. Of
# dpkg's own records, only the symbols and shlibs files that dpkg-shlibdeps reads reach a byte
# (the Depends), and they belong to their package. Each step takes every file at once: a
# build opens thousands.
packages_read() { # packages_read PRESET: writes $work/files-PRESET and $work/packages-PRESET
  sed -n -e 's/^[0-9]* *open[a-z0-9]*(.*= [0-9]*<\(\/[^>]*\)>$/\1/p' \
    -e 's/^[0-9]* *open[a-z0-9]*([A-Z_]*<[^>]*>, "\(\/[^"]*\)".*= [0-9]*<.*/\1/p' \
    -e 's/^[0-9]* *open("\(\/[^"]*\)".*= [0-9]*<.*/\1/p' \
    -e 's/^[0-9]* *execve("\(\/[^"]*\)".*/\1/p' "$work/trace-$1" |
    grep -E '^/(usr|lib[^/]*|bin|sbin|etc|var/lib/dpkg/info)/' | LC_ALL=C sort -u |
    tr '\n' '\0' | { xargs -0 -r stat -L --printf '%F/%n\0' 2>/dev/null || true; } |
    sed -z -n 's#^regular[a-z ]*file/##p' >"$work/opened-$1"
  {
    tr '\0' '\n' <"$work/opened-$1"
    xargs -0 -r readlink -f -- <"$work/opened-$1"
  } | sed -n -e 'p' -e 's#^/usr/\(lib\|lib32\|lib64\|libx32\|bin\|sbin\)/#/\1/#p' |
    LC_ALL=C sort -u >"$work/files-$1"
  {
    sed -n 's|^/var/lib/dpkg/info/\(.*\)\.\(symbols\|shlibs\)$|\1|p' "$work/files-$1"
    grep -v '^/var/lib/dpkg/' "$work/files-$1" | tr '\n' '\0' |
      { xargs -0 -r dpkg-query -S 2>/dev/null || true; } |
      sed -n '/^diversion /d; s/: \/.*//p' | tr ',' '\n'
  } | sed -n 's/^ *\([^ ]\+\) *$/\1/p' | LC_ALL=C sort -u >"$work/packages-$1"
}
build_preset() { # build_preset PRESET
  local t0=$SECONDS
  traced "$1" cmake --preset "$1" -DCMAKE_CXX_COMPILER="${compiler_of[$1]}" &&
    traced "$1" cmake --build --preset "$1" &&
    traced "$1" cpack --preset "$1" && packages_read "$1" || return 1
  echo "$((SECONDS - t0))" >"$work/time-$1"
}
for preset in "${presets[@]}"; do
  build_preset "$preset" >"$work/log-$preset" 2>&1 &
done
failed=()
for preset in "${presets[@]}"; do
  wait -n || true
done
for preset in "${presets[@]}"; do
  if [[ -f "$work/time-$preset" ]]; then
    echo "== $preset: $(<"$work/time-$preset") s"
  else
    failed+=("$preset")
  fi
done
for preset in ${failed[@]+"${failed[@]}"}; do
  echo "== $preset failed:"
  tail -n 40 "$work/log-$preset"
done
((${#failed[@]} == 0)) || fail "the build of ${failed[*]} failed; the previous release is as it was"

# Each build ran the compiler that BUILDINFO names, and only that one.
for preset in "${presets[@]}"; do
  ran=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
    "$tree/build/$preset"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
  # Any C or C++ compiler driver that the build started, by the name it was started with.
  others=$(sed -n 's/^[0-9]* *execve("\([^"]*\)".*/\1/p' "$work/trace-$preset" |
    grep -E '/([^/]*-)?(c\+\+|g\+\+|gcc|cc|clang|clang\+\+)(-[0-9.]+|-posix|-win32)?$' |
    grep -v -x -F "${compiler_of[$preset]}" | LC_ALL=C sort -u || true)
  if [[ "$ran" != "${compiler_of[$preset]}" || -n "$others" ]]; then
    fail "the $preset build ran $ran${others:+ and $others}, not ${compiler_of[$preset]}," \
      "the compiler that BUILDINFO names; a toolchain file or a preset names another"
  fi
done

cache_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/build/package/CMakeCache.txt")
[[ "$cache_version" == "$version" ]] ||
  fail "CMake's version $cache_version is not $version, the project() line's"
built=("build/package/vornik_${version}_amd64.deb" "build/package-arm64/vornik_${version}_arm64.deb"
  "build/package-static/vornik-${version}-linux-amd64.tar.gz"
  "build/package-static-arm64/vornik-${version}-linux-arm64.tar.gz"
  "build/package-windows/vornik-${version}-win64.zip")
for file in "${built[@]}"; do
  cp "$tree/$file" "$artifacts_dir/"
  artifacts+=("$(basename "$file")")
done

# 5. BUILDINFO, and the checksums.
{
  echo "vornik $version"
  echo "commit $commit"
  echo "SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH"
  echo "built on $(. /etc/os-release && echo "$NAME $VERSION_CODENAME"), $(dpkg --print-architecture)," \
    "with PATH=$clean_path, HOME=$clean_home, TZ=UTC, LC_ALL=$clean_locale and umask 022"
  echo "compilers:"
  for preset in "${presets[@]}"; do
    printf '  %-21s %s\n' "$preset" "$(basename "${compiler_of[$preset]}")"
  done
  echo "Debian packages whose files the builds read, with the presets that read them:"
  for preset in "${presets[@]}"; do
    sed "s/\$/ $preset/" "$work/packages-$preset"
  done >"$work/readers"
  cut -d ' ' -f 1 "$work/readers" | LC_ALL=C sort -u >"$work/packages"
  # The version of each, by the name that dpkg -S gave (with :ARCH where it has one).
  xargs -r dpkg-query -W -f='${binary:Package} ${Version}\n' <"$work/packages" >"$work/versions"
  LC_ALL=C awk 'FILENAME == ARGV[1] { version[$1] = $2; next }
    FILENAME == ARGV[2] { readers[$1] = readers[$1] " " $2; next }
    { if (!($1 in version)) { print "no version of " $1 > "/dev/stderr"; exit 1 }
      printf "  %-40s %-28s%s\n", $1, version[$1], readers[$1] }' \
    "$work/versions" "$work/readers" "$work/packages"
} >"$artifacts_dir/BUILDINFO"
artifacts+=(BUILDINFO)

(cd "$artifacts_dir" && sha256sum -- "${artifacts[@]}" >SHA256SUMS)

# 6. In place, the previous release removed only now: the artifacts, and the tree they were
# built in.
previous=$(readlink build/release-source 2>/dev/null || true)
rm -rf build/release-artifacts.previous
if [[ -e build/release-artifacts ]]; then
  mv build/release-artifacts build/release-artifacts.previous
fi
mv "$artifacts_dir" build/release-artifacts
ln -s "$(basename "$work")/vornik-$version" build/release-source.new
mv -T build/release-source.new build/release-source
trap - EXIT
rm -rf build/release-artifacts.previous
if [[ "$previous" == release-work.*/* ]]; then
  rm -rf "build/${previous%%/*}"
fi

echo "== the release of vornik $version, built in $((SECONDS - start)) s:"
(cd build/release-artifacts && stat -c '%9s  %n' -- "${artifacts[@]}" SHA256SUMS)
