#!/usr/bin/env bash
# Checks that the release that packaging/release.sh left in build/release-artifacts/ depends on
# the commit alone: rebuilt as verifiers rebuild it, on their machines, it has the same
# SHA256SUMS. Each rebuild varies one thing that differs between machines, is a check of its
# own with its own time, and on a difference prints diffoscope's report on the first artifact
# that differs:
#   - in a clone of the same commit at another path, at least two seconds later, under umask
#     0002, another LANG, another TZ, another host name and one build job;
#   - in a clone on tmpfs, and in one on xfs (an image on a loop device);
#   - as an unprivileged user, in their own clone, under umask 077, with their own ~/.gitconfig
#     (tar.umask=user, core.autocrlf=true);
#   - in a Debian packager's environment: dpkg-buildflags --export=sh, GZIP, DEB_HOST_ARCH, a
#     toolchain file and compiler launchers; and once more with CXX=clang++ there as well;
#   - the source archive, unpacked in an empty folder with no git, passes the test workflow,
#     and release.sh there makes the same two packages, zip and BUILDINFO, and says that it
#     made no source archive.
# Usage: tests/package/check_reproducible.sh
# Needs: root (mount, losetup, useradd, unshare --uts), git, util-linux, xfsprogs, passwd,
# dpkg-dev, clang, diffoscope-minimal, tzdata, and what release.sh and the test preset need.
# It puts back what it changes on the machine: the mounts and the user go at its exit.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")
first=$root/build/release-artifacts
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/package/CMakeCache.txt")
binaries=("vornik_${version}_amd64.deb" "vornik_${version}_arm64.deb" "vornik-${version}-win64.zip")
commit=$(git -C "$root" rev-parse HEAD) || exit 1
# Outside the clone, and at a path of another length; the unprivileged user works below it.
work=$(mktemp -d /tmp/vornik-rebuild.XXXXXX)
chmod 0755 "$work"
verifier=vornik-verifier$$
mounts=()
rebuilds=0
cleanup() {
  local mount
  for mount in ${mounts[@]+"${mounts[@]}"}; do
    umount "$mount"
  done
  if id "$verifier" >/dev/null 2>&1; then
    userdel "$verifier"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=tests/package/timed_checks.sh
source "$here/timed_checks.sh"

# diffoscope's text report on the first of the named artifacts that differs between two
# folders.
first_difference() { # first_difference DIR_A DIR_B NAME...
  local a=$1 b=$2 name
  shift 2
  for name in "$@"; do
    if [[ ! -f "$b/$name" ]]; then
      echo "$name is missing from $b"
      return
    fi
    if ! cmp -s "$a/$name" "$b/$name"; then
      echo "== diffoscope $a/$name $b/$name"
      diffoscope --no-progress --text - "$a/$name" "$b/$name"
      return
    fi
  done
}

the_names_in() { sed 's/^[0-9a-f]\{64\}  //' "$1"; }

# same_as_the_first DIR: the release that release.sh left in DIR has the first's SHA256SUMS.
same_as_the_first() {
  local made=$1/build/release-artifacts names
  if cmp -s "$first/SHA256SUMS" "$made/SHA256SUMS"; then
    sed 's/^/    /' "$first/SHA256SUMS"
    return 0
  fi
  echo "SHA256SUMS differ:"
  diff "$first/SHA256SUMS" "$made/SHA256SUMS"
  mapfile -t names < <(the_names_in "$first/SHA256SUMS")
  first_difference "$first" "$made" "${names[@]}"
  return 1
}

# cloned DIR: a clone of the commit in DIR, made by root.
cloned() {
  git clone --quiet "$root" "$1" && git -C "$1" checkout --quiet --detach "$commit"
}

# rebuilt DIR COMMAND...: runs COMMAND (release.sh, in some environment) in the clone DIR, and
# compares what it made with the first release.
rebuilt() {
  local dir=$1 log=$work/rebuild-$((++rebuilds)).log
  shift
  if ! (cd "$dir" && "$@") >"$log" 2>&1; then
    tail -n 40 "$log"
    return 1
  fi
  same_as_the_first "$dir"
}

in_another_clone() {
  local clone=$work/another-clone/of-vornik
  cloned "$clone" || return 1
  # Files made in the same second as the first build's would hide a time stamp.
  sleep 2
  # One job at a time, against ninja's default of some more than the cores.
  echo "umask 0002, LANG=fr_FR.UTF-8, TZ=Pacific/Kiritimati, host name vornik-rebuild, 1 build job"
  rebuilt "$clone" sh -c 'umask 0002 &&
    exec env -u LC_ALL -u LANGUAGE LANG=fr_FR.UTF-8 TZ=Pacific/Kiritimati \
      CMAKE_BUILD_PARALLEL_LEVEL=1 unshare --uts sh -c "hostname vornik-rebuild &&
        exec packaging/release.sh"'
}

# mounted KIND DIR: DIR, a fresh mount point, holds a file system of that kind until the exit.
mounted() {
  mkdir -p "$2" || return 1
  case $1 in
    tmpfs) mount -t tmpfs -o size=512m tmpfs "$2" || return 1 ;;
    xfs)
      # xfs takes no smaller image.
      truncate -s 320M "$work/xfs.img" && mkfs.xfs -q "$work/xfs.img" &&
        mount -o loop "$work/xfs.img" "$2" || return 1
      ;;
  esac
  mounts=("$2" ${mounts[@]+"${mounts[@]}"})
  findmnt -n -o FSTYPE,SOURCE "$2"
}

on_a_file_system() { # on_a_file_system KIND
  local dir=$work/on-$1
  mounted "$1" "$dir" && cloned "$dir/vornik" && rebuilt "$dir/vornik" packaging/release.sh
}

# The verifier's clone is their own, made with their settings; release.sh must not follow them.
as_an_unprivileged_user() {
  local home=$work/verifier-home
  mkdir "$home" || return 1
  useradd --no-create-home --home-dir "$home" --shell /bin/bash "$verifier" || return 1
  printf '[tar]\n\tumask = user\n[core]\n\tautocrlf = true\n' >"$home/.gitconfig"
  echo "user $verifier, umask 077, ~/.gitconfig: tar.umask=user, core.autocrlf=true"
  # git lets only a repository's owner use it: the verifier clones a copy of their own.
  git clone --quiet --bare "$root" "$home/origin.git" && chown -R "$verifier:" "$home" || return 1
  local mine=(runuser -u "$verifier" -- env HOME="$home" sh -c)
  "${mine[@]}" "umask 077 && git clone --quiet '$home/origin.git' '$home/vornik' &&
    git -C '$home/vornik' checkout --quiet --detach '$commit'" || return 1
  rebuilt "$home/vornik" "${mine[@]}" 'umask 077 && exec packaging/release.sh'
}

# What a Debian packager's shell holds: the distribution's compiler and linker flags, and other
# variables that the tools read.
packagers_environment() {
  local toolchain=$work/caller-toolchain.cmake launcher=$work/caller-launcher
  echo 'message(FATAL_ERROR "the caller'"'"'s CMAKE_TOOLCHAIN_FILE reached the build")' >"$toolchain"
  printf '#!/bin/sh\necho "the caller'"'"'s compiler launcher reached the build" >&2\nexit 1\n' \
    >"$launcher" && chmod +x "$launcher"
  echo "eval \"\$(dpkg-buildflags --export=sh)\";" \
    "export GZIP=--rsyncable DEB_HOST_ARCH=i386 CMAKE_TOOLCHAIN_FILE='$toolchain'" \
    "CMAKE_CXX_COMPILER_LAUNCHER='$launcher' CMAKE_C_COMPILER_LAUNCHER='$launcher';"
}

in_a_packagers_environment() { # in_a_packagers_environment CLONE [VARIABLE=VALUE]
  local clone=$work/$1 setting=${2:+export $2;}
  echo "dpkg-buildflags --export=sh, GZIP, DEB_HOST_ARCH, CMAKE_TOOLCHAIN_FILE and the" \
    "compiler launchers${2:+, $2}"
  cloned "$clone" &&
    rebuilt "$clone" bash -c "$(packagers_environment) $setting exec packaging/release.sh"
}

built_from_the_source_archive() {
  local archive=$first/vornik-${version}.tar.gz unpacked=$work/unpacked log=$work/unpacked.log
  local tree=$unpacked/vornik-$version name ok=0
  if [[ ! -f "$archive" ]]; then
    echo "no source archive $archive"
    return 1
  fi
  mkdir "$unpacked" && tar -xzf "$archive" -C "$unpacked" || return 1
  if [[ -e "$tree/.git" ]] || git -C "$tree" rev-parse --git-dir >/dev/null 2>&1; then
    echo "the unpacked source archive is inside a git tree"
    return 1
  fi
  # The README's test command.
  if ! (cd "$tree" && cmake --workflow --preset test) >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "the test workflow failed in the unpacked source archive"
    return 1
  fi
  grep -E '^[0-9]+% tests passed' "$log"
  if ! (cd "$tree" && packaging/release.sh) >"$log" 2>&1; then
    tail -n 40 "$log"
    return 1
  fi
  grep -i 'no source archive' "$log" || { echo "release.sh did not say it made no source archive"; ok=1; }
  if [[ -e "$tree/build/release-artifacts/vornik-${version}.tar.gz" ]]; then
    echo "release.sh made a source archive without git"
    ok=1
  fi
  for name in "${binaries[@]}" BUILDINFO; do
    if ! grep -q -F "  $name" "$tree/build/release-artifacts/SHA256SUMS"; then
      echo "SHA256SUMS from the source archive does not list $name"
      ok=1
    fi
  done
  for name in "${binaries[@]}" BUILDINFO; do
    if cmp -s "$first/$name" "$tree/build/release-artifacts/$name"; then
      echo "    the same $name"
    else
      echo "$name differs from the clone's"
      first_difference "$first" "$tree/build/release-artifacts" "$name"
      ok=1
    fi
  done
  return $ok
}

timed "rebuilt in another clone, later, in another locale and time zone: the same SHA256SUMS" \
  in_another_clone
timed "rebuilt on tmpfs: the same SHA256SUMS" on_a_file_system tmpfs
timed "rebuilt on xfs: the same SHA256SUMS" on_a_file_system xfs
timed "rebuilt by an unprivileged user with their own git settings: the same SHA256SUMS" \
  as_an_unprivileged_user
timed "rebuilt in a Debian packager's environment: the same SHA256SUMS" \
  in_a_packagers_environment packager
timed "rebuilt there with CXX=clang++: the same SHA256SUMS" \
  in_a_packagers_environment packager-clang CXX=clang++
timed "the source archive on its own: its tests pass, and it builds the same binaries" \
  built_from_the_source_archive
echo "== the reproducibility checks: $((SECONDS - start)) s"
exit $failed
