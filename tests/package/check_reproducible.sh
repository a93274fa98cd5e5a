#!/usr/bin/env bash
# Checks that the release that packaging/release.sh left in build/release-artifacts/ depends on
# the commit alone, each check printing its own time:
#   - rebuilt in a clone of the same commit at another path, at least two seconds later, under
#     umask 0002, another LANG, another TZ, another host name and another number of build jobs,
#     it has the same SHA256SUMS; on a difference diffoscope's report on the first artifact that
#     differs is printed;
#   - the source archive, unpacked in an empty folder with no git, passes the test workflow,
#     and release.sh there makes the same two packages, zip and BUILDINFO, and says that it
#     made no source archive.
# Usage: tests/package/check_reproducible.sh
# Needs: git, util-linux (unshare --uts, so root), diffoscope-minimal, tzdata, and what
# release.sh and the test preset need.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")
first=$root/build/release-artifacts
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/package/CMakeCache.txt")
binaries=("vornik_${version}_amd64.deb" "vornik_${version}_arm64.deb" "vornik-${version}-win64.zip")
# Outside the clone, and at a path of another length.
work=$(mktemp -d /tmp/vornik-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT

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

rebuilt_in_a_clone() {
  local commit clone log=$work/clone.log names
  commit=$(git -C "$root" rev-parse HEAD) || return 1
  clone=$work/another-clone/of-vornik
  git clone --quiet "$root" "$clone" && git -C "$clone" checkout --quiet --detach "$commit" ||
    return 1
  # Files made in the same second as the first build's would hide a time stamp.
  sleep 2
  # One job at a time, against ninja's default of some more than the cores.
  local jobs=1
  echo "rebuilding $commit in $clone: umask 0002, LANG=fr_FR.UTF-8, TZ=Pacific/Kiritimati," \
    "host name vornik-rebuild, $jobs build job"
  if ! (cd "$clone" && umask 0002 &&
    env -u LC_ALL -u LANGUAGE LANG=fr_FR.UTF-8 TZ=Pacific/Kiritimati \
      CMAKE_BUILD_PARALLEL_LEVEL=$jobs \
      unshare --uts sh -c 'hostname vornik-rebuild && exec packaging/release.sh') >"$log" 2>&1
  then
    tail -n 40 "$log"
    return 1
  fi
  if cmp -s "$first/SHA256SUMS" "$clone/build/release-artifacts/SHA256SUMS"; then
    sed 's/^/    /' "$first/SHA256SUMS"
    return 0
  fi
  echo "SHA256SUMS differ:"
  diff "$first/SHA256SUMS" "$clone/build/release-artifacts/SHA256SUMS"
  mapfile -t names < <(the_names_in "$first/SHA256SUMS")
  first_difference "$first" "$clone/build/release-artifacts" "${names[@]}"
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

timed "the release rebuilt in another clone, varied, gives the same SHA256SUMS" rebuilt_in_a_clone
timed "the source archive on its own: its tests pass, and it builds the same binaries" \
  built_from_the_source_archive
echo "== the reproducibility checks: $((SECONDS - start)) s"
exit $failed
