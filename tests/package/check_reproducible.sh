#!/usr/bin/env bash
# Checks that the release that packaging/release.sh left in build/release-artifacts/ depends on
# the commit alone: rebuilt as verifiers rebuild it, on their machines, it has the same
# SHA256SUMS. Each check prints its time, and on a difference diffoscope's report on the first
# artifact that differs. Three rebuilds vary between them everything that differs between
# machines (see "A rebuild" below), several things in each; when one differs, a rebuild for
# each of its things alone says which one makes the difference:
#   - in a clone on tmpfs, at another path, at least two seconds later, under umask 0002,
#     another LANG, another TZ, another host name and another number of build jobs;
#   - in a clone on xfs (an image on a loop device), made and built by an unprivileged user
#     under umask 077, with their own ~/.gitconfig (tar.umask=user, core.autocrlf=true);
#   - in a Debian packager's environment: dpkg-buildflags --export=sh, GZIP, DEB_HOST_ARCH, a
#     toolchain file, compiler launchers, and CXX=clang++;
#   - and the source archive, unpacked in an empty folder with no git, passes the test
#     workflow, and release.sh there makes the same two packages, zip and BUILDINFO, and says
#     that it made no source archive.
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
    # A build stopped by a signal may still be leaving it: then it goes once it is free.
    umount "$mount" 2>/dev/null || umount --lazy "$mount" || echo "FAIL: could not unmount $mount"
  done
  if id "$verifier" >/dev/null 2>&1; then
    userdel "$verifier"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# A check stopped by a signal puts the machine back too.
trap 'exit 1' INT TERM HUP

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

# A rebuild clones the commit into a fresh folder in a PLACE, as a USER, and runs release.sh
# there in an ENVIRONMENT:
#   PLACE        disk (the file system of the work folder), tmpfs, xfs (an image on a loop
#                device)
#   USER         root; verifier, an unprivileged user with their own ~/.gitconfig
#                (tar.umask=user, core.autocrlf=true) who clones and builds under umask 077
#   ENVIRONMENT  plain; varied (umask 0002, another locale, time zone, host name and number
#                of build jobs); packager (a Debian packager's shell: dpkg-buildflags
#                --export=sh, GZIP, DEB_HOST_ARCH, a toolchain file and compiler launchers);
#                packager-clang (the same with CXX=clang++)
describe() { # describe PLACE USER ENVIRONMENT
  local what=()
  case $1 in tmpfs | xfs) what+=("on $1") ;; esac
  [[ $2 == root ]] ||
    what+=("as $verifier, umask 077, ~/.gitconfig with tar.umask=user and core.autocrlf=true")
  case $3 in
    varied) what+=("umask 0002, LANG=fr_FR.UTF-8, TZ=Pacific/Kiritimati, host name
      vornik-rebuild, 3 build jobs") ;;
    packager*) what+=("dpkg-buildflags --export=sh, GZIP, DEB_HOST_ARCH, CMAKE_TOOLCHAIN_FILE
      and the compiler launchers in the environment") ;;&
    packager-clang) what+=("CXX=clang++") ;;
  esac
  local IFS=';' text
  text=$(echo "${what[*]:-as the first}" | tr -s '\n ' ' ' | sed 's/;/; /g; s/ *$//')
  echo "$text"
}

# mounted KIND: a file system of that kind mounted on $work/KIND, made at the first call and
# unmounted at the exit. Called in this shell, not in a subshell, so that the exit knows it.
mounted() {
  local dir=$work/$1
  [[ ! -d "$dir" ]] || return 0
  mkdir "$dir" || return 1
  case $1 in
    tmpfs) mount -t tmpfs -o size=512m tmpfs "$dir" || return 1 ;;
    # xfs takes no smaller image.
    xfs) truncate -s 320M "$work/xfs.img" && mkfs.xfs -q "$work/xfs.img" &&
      mount -o loop "$work/xfs.img" "$dir" || return 1 ;;
  esac
  mounts=("$dir" ${mounts[@]+"${mounts[@]}"})
  chmod 0755 "$dir"
}

# the_verifier: makes the unprivileged user, their ~/.gitconfig and a copy of the repository
# of their own (git lets only a repository's owner use it), at the first call.
verifier_home=$work/verifier-home
the_verifier() {
  id "$verifier" >/dev/null 2>&1 && return 0
  mkdir "$verifier_home" &&
    useradd --no-create-home --home-dir "$verifier_home" --shell /bin/sh "$verifier" &&
    printf '[tar]\n\tumask = user\n[core]\n\tautocrlf = true\n' >"$verifier_home/.gitconfig" &&
    git clone --quiet --bare "$root" "$verifier_home/origin.git" &&
    chown -R "$verifier:" "$verifier_home"
}

# What each environment runs, in the clone.
environment() {
  case $1 in
    plain) echo "exec packaging/release.sh" ;;
    varied) echo "umask 0002 && exec env -u LC_ALL -u LANGUAGE LANG=fr_FR.UTF-8" \
      "TZ=Pacific/Kiritimati CMAKE_BUILD_PARALLEL_LEVEL=3 unshare --uts sh -c" \
      "'hostname vornik-rebuild && exec packaging/release.sh'" ;;
    packager | packager-clang)
      local toolchain=$work/caller-toolchain.cmake launcher=$work/caller-launcher
      echo 'message(FATAL_ERROR "the caller'"'"'s CMAKE_TOOLCHAIN_FILE reached the build")' \
        >"$toolchain"
      printf '#!/bin/sh\necho "the caller'"'"'s compiler launcher reached the build" >&2\nexit 1\n' \
        >"$launcher" && chmod +x "$launcher"
      echo "eval \"\$(dpkg-buildflags --export=sh)\" &&" \
        "export GZIP=--rsyncable DEB_HOST_ARCH=i386 CMAKE_TOOLCHAIN_FILE='$toolchain'" \
        "CMAKE_CXX_COMPILER_LAUNCHER='$launcher' CMAKE_C_COMPILER_LAUNCHER='$launcher' &&"
      [[ $1 == packager ]] || echo "export CXX=clang++ &&"
      echo "exec packaging/release.sh"
      ;;
  esac
}

# rebuilt PLACE USER ENVIRONMENT: one rebuild, compared with the first release.
rebuilt() {
  local place=$1 user=$2 dir log=$work/rebuild-$((++rebuilds)).log run
  case $place in
    disk) dir=$work/rebuild-$rebuilds/of-vornik ;;
    *) mounted "$place" && dir=$work/$place/rebuild-$rebuilds || return 1 ;;
  esac
  run=$(environment "$3" | tr '\n' ' ')
  # Files made in the same second as the first build's would hide a time stamp.
  [[ $3 != varied ]] || sleep 2
  if [[ $user == root ]]; then
    git clone --quiet "$root" "$dir" && git -C "$dir" checkout --quiet --detach "$commit" &&
      (cd "$dir" && sh -c "$run") >"$log" 2>&1
  else
    the_verifier && mkdir -p "$(dirname "$dir")" && chown "$verifier:" "$(dirname "$dir")" &&
      runuser -u "$verifier" -- env HOME="$verifier_home" sh -c "umask 077 &&
        git clone --quiet '$verifier_home/origin.git' '$dir' &&
        git -C '$dir' checkout --quiet --detach '$commit' && cd '$dir' && $run" >"$log" 2>&1
  fi || { tail -n 40 "$log"; return 1; }
  same_as_the_first "$dir"
}

# rebuilds_the_same PLACE USER ENVIRONMENT: one rebuild that varies the three at once, which
# saves rebuilds; if it differs, a rebuild for each of them alone says which one makes the
# difference.
rebuilds_the_same() {
  local group="$*" single singles=("$1 root plain" "disk $2 plain" "disk root $3")
  describe "$@"
  rebuilt "$@" && return 0
  [[ $3 != packager-clang ]] || singles+=("disk root packager")
  for single in "${singles[@]}"; do
    [[ "$single" != "disk root plain" && "$single" != "$group" ]] || continue
    # shellcheck disable=SC2086 # the three words of a rebuild
    set -- $single
    echo "== that again, with one of them alone: $(describe "$@")"
    if rebuilt "$@" >/dev/null; then echo "    the same"; else echo "DIFFERS: $(describe "$@")"; fi
  done
  return 1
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

# Three rebuilds cover every variation, within the time CI has for them.
timed "rebuilt on tmpfs, later, in another clone, locale and time zone: the same SHA256SUMS" \
  rebuilds_the_same tmpfs root varied
timed "rebuilt on xfs by an unprivileged user with their own git settings: the same SHA256SUMS" \
  rebuilds_the_same xfs verifier plain
timed "rebuilt in a Debian packager's environment with CXX=clang++: the same SHA256SUMS" \
  rebuilds_the_same disk root packager-clang
timed "the source archive on its own: its tests pass, and it builds the same binaries" \
  built_from_the_source_archive
echo "== the reproducibility checks: $((SECONDS - start)) s"
exit $failed
