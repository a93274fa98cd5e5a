#!/usr/bin/env bash
# Checks that the release that packaging/release.sh left in build/release-artifacts/ depends on
# the commit alone: rebuilt as verifiers rebuild it, on their machines, it has the same
# SHA256SUMS. Each check prints its time, and on a difference diffoscope's report on the first
# artifact that differs. Three rebuilds vary between them everything that differs between
# machines (see "A rebuild" below), several things in each; when one differs, a rebuild for
# each of its things alone says which one makes the difference:
#   - in a clone on tmpfs, in a folder "Téléchargements/a b/Łódź/", at least two seconds
#     later, under umask 0002, another LANG, another TZ, another host name, another number of
#     build jobs and setarch i686;
#   - in a clone on xfs (an image on a loop device), made and built by an unprivileged user
#     under umask 077, with their own ~/.gitconfig (tar.umask=user, core.autocrlf=true), with
#     an untracked source file beside the sources that would change the program;
#   - in a Debian packager's environment: dpkg-buildflags --export=sh, GZIP, DEB_HOST_ARCH, a
#     toolchain file, compiler launchers, CXX=clang++, and c++ pointing at clang++;
#   - and the source archive, unpacked in an empty folder with no git, passes the test
#     workflow, and release.sh there makes the same packages, tarballs, zip and BUILDINFO, and
#     says that it made no source archive.
# Then release.sh run wrong (see "A release run wrong" below) fails before it builds, says
# what is wrong, and leaves the previous release as it was: with a changed tracked file,
# without the cross compilers, with SOURCE_DATE_EPOCH=yesterday, and in a checkout whose line
# ends an attribute turned into CR LF (or that one builds the same release).
# Usage: tests/package/check_reproducible.sh
# Needs: root (mount, losetup, useradd, unshare --uts --mount), git, util-linux (setarch),
# xfsprogs, passwd, dpkg-dev, clang, diffoscope-minimal, tzdata, and what release.sh and the
# test preset need.
# It puts back what it changes on the machine: the mounts and the user go at its exit.
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")
first=$root/build/release-artifacts
version=$(sed -n 's/^project(vornik VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
binaries=("vornik_${version}_amd64.deb" "vornik_${version}_arm64.deb"
  "vornik-${version}-linux-amd64.tar.gz" "vornik-${version}-linux-arm64.tar.gz"
  "vornik-${version}-win64.zip")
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

# A rebuild clones the commit into a fresh folder and runs release.sh there, varied in the
# ways its words name, several at once:
#   tmpfs, xfs  the file system (an image on a loop device for xfs); the work folder's if neither
#   folder      the clone in "Téléchargements/a b/Łódź/": spaces and letters outside ASCII
#   verifier    as an unprivileged user with their own ~/.gitconfig (tar.umask=user,
#               core.autocrlf=true), who clones and builds under umask 077
#   untracked   an untracked source file beside the sources, which would change the program
#               (it takes the C library's isatty), as a stray file in a working tree does
#   varied      umask 0002, another locale, time zone, host name and number of build jobs
#   i686        under setarch i686, a 32-bit personality: uname says i686
#   packager    a Debian packager's shell: dpkg-buildflags --export=sh, GZIP, DEB_HOST_ARCH, a
#               toolchain file and compiler launchers in the environment
#   clang       CXX=clang++, and c++ and cc pointed at clang through the alternatives
# Those of root's environment run in namespaces of their own (mounts, host name): the machine
# is not changed.
describe() { # describe WORD...
  local what=() word
  for word in "$@"; do
    case $word in
      tmpfs | xfs) what+=("on $word") ;;
      folder) what+=("in Téléchargements/a b/Łódź/") ;;
      verifier) what+=("as $verifier, umask 077, ~/.gitconfig with tar.umask=user and core.autocrlf=true") ;;
      untracked) what+=("with an untracked source file that takes isatty") ;;
      varied) what+=("umask 0002, LANG=fr_FR.UTF-8, TZ=Pacific/Kiritimati, host name vornik-rebuild, 3 build jobs") ;;
      i686) what+=("under setarch i686") ;;
      packager) what+=("dpkg-buildflags --export=sh, GZIP, DEB_HOST_ARCH, CMAKE_TOOLCHAIN_FILE and the compiler launchers in the environment") ;;
      clang) what+=("CXX=clang++, c++ and cc pointing at clang") ;;
      *) what+=("$word?") ;;
    esac
  done
  local IFS=';'
  echo "${what[*]:-as the first}" | sed 's/;/; /g'
}

# mounted KIND: a file system of that kind mounted on $work/KIND, made at the first call and
# unmounted at the exit. Called in this shell, not in a subshell, so that the exit knows it.
mounted() {
  local dir=$work/$1
  [[ ! -d "$dir" ]] || return 0
  mkdir "$dir" || return 1
  case $1 in
    tmpfs) mount -t tmpfs -o size=1g tmpfs "$dir" || return 1 ;;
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

# The alternatives of this machine with c++ and cc pointed at clang, for a mount namespace.
clang_alternatives() {
  local dir=$work/alternatives
  [[ -d "$dir" ]] && return 0
  cp -a /etc/alternatives "$dir" && ln -sfn /usr/bin/clang++ "$dir/c++" &&
    ln -sfn /usr/bin/clang "$dir/cc" && [[ "$(readlink -f "$dir/c++")" == */clang* ]]
}

# The shell lines that run release.sh in the clone DIR, varied as the words say.
run_lines() { # run_lines DIR WORD...
  local dir=$1 words=" ${*:2} "
  echo "set -e"
  if [[ $words == *" clang "* ]]; then
    echo "mount --bind '$work/alternatives' /etc/alternatives"
  fi
  if [[ $words == *" packager "* ]]; then
    local toolchain=$work/caller-toolchain.cmake launcher=$work/caller-launcher
    echo 'message(FATAL_ERROR "the caller'"'"'s CMAKE_TOOLCHAIN_FILE reached the build")' \
      >"$toolchain"
    printf '#!/bin/sh\necho "the caller'"'"'s compiler launcher reached the build" >&2\nexit 1\n' \
      >"$launcher" && chmod +x "$launcher"
    echo 'eval "$(dpkg-buildflags --export=sh)"'
    echo "export GZIP=--rsyncable DEB_HOST_ARCH=i386 CMAKE_TOOLCHAIN_FILE='$toolchain'" \
      "CMAKE_CXX_COMPILER_LAUNCHER='$launcher' CMAKE_C_COMPILER_LAUNCHER='$launcher'"
  fi
  if [[ $words == *" clang "* ]]; then
    echo "export CXX=clang++ CC=clang"
  fi
  if [[ $words == *" varied "* ]]; then
    echo "umask 0002"
    echo "unset LC_ALL LANGUAGE"
    echo "export LANG=fr_FR.UTF-8 TZ=Pacific/Kiritimati CMAKE_BUILD_PARALLEL_LEVEL=3"
    echo "hostname vornik-rebuild"
  fi
  echo "cd '$dir'"
  if [[ $words == *" i686 "* ]]; then
    echo "exec setarch i686 packaging/release.sh"
  else
    echo "exec packaging/release.sh"
  fi
}

# A source file that git does not track, which a build that compiled every file of its folder
# would take into the program: the program would never see a terminal.
untracked_file() { # untracked_file CLONE
  printf '%s\n' 'extern "C" int isatty(int) noexcept { return 0; }' \
    >"$1/src/platform/posix/zz_tty_shim.cpp"
}

# rebuilt WORD...: one rebuild, compared with the first release.
rebuilt() {
  local words=" $* " n=$((++rebuilds)) base dir log script
  log=$work/rebuild-$n.log script=$work/rebuild-$n.sh
  case $words in
    *" tmpfs "*) mounted tmpfs && base=$work/tmpfs/rebuild-$n || return 1 ;;
    *" xfs "*) mounted xfs && base=$work/xfs/rebuild-$n || return 1 ;;
    *) base=$work/rebuild-$n ;;
  esac
  dir=$base/of-vornik
  [[ $words != *" folder "* ]] || dir=$base/Téléchargements/a\ b/Łódź/vornik
  [[ $words != *" clang "* ]] || clang_alternatives || return 1
  run_lines "$dir" "$@" >"$script"
  # Files made in the same second as the first build's would hide a time stamp.
  [[ $words != *" varied "* ]] || sleep 2
  if [[ $words != *" verifier "* ]]; then
    local namespaces=()
    [[ $words != *" clang "* ]] || namespaces+=(--mount)
    [[ $words != *" varied "* ]] || namespaces+=(--uts)
    mkdir -p "$(dirname "$dir")" && git clone --quiet "$root" "$dir" &&
      git -C "$dir" checkout --quiet --detach "$commit" &&
      { [[ $words != *" untracked "* ]] || untracked_file "$dir"; } &&
      if ((${#namespaces[@]})); then
        unshare "${namespaces[@]}" sh "$script"
      else
        sh "$script"
      fi >"$log" 2>&1
  else
    the_verifier && mkdir -p "$(dirname "$dir")" && chown -R "$verifier:" "$base" &&
      runuser -u "$verifier" -- env HOME="$verifier_home" sh -c "umask 077 &&
        git clone --quiet '$verifier_home/origin.git' '$dir' &&
        git -C '$dir' checkout --quiet --detach '$commit'" >"$log" 2>&1 &&
      { [[ $words != *" untracked "* ]] ||
        { untracked_file "$dir" && chown "$verifier:" "$dir/src/platform/posix/zz_tty_shim.cpp"; }; } &&
      runuser -u "$verifier" -- env HOME="$verifier_home" sh -c "umask 077 && . '$script'" \
        >>"$log" 2>&1
  fi || { tail -n 40 "$log"; return 1; }
  same_as_the_first "$dir"
}

# rebuilds_the_same WORD...: one rebuild that varies all of them at once, which saves
# rebuilds; if it differs, a rebuild for each of them alone says which one makes the
# difference.
rebuilds_the_same() {
  local word
  describe "$@"
  rebuilt "$@" && return 0
  if (($# > 1)); then
    for word in "$@"; do
      echo "== that again, with one of them alone: $(describe "$word")"
      if rebuilt "$word" >/dev/null; then echo "    the same"; else echo "DIFFERS: $(describe "$word")"; fi
    done
  fi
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
  # The release and the README's test command, at once: the command-line tests spend much of
  # their time waiting for the program's events, which leaves the cores to the release's
  # compilers. The release copies the tree without its build/, where the tests build.
  local release_log=$work/unpacked-release.log release_pid status=0
  (cd "$tree" && exec packaging/release.sh) >"$release_log" 2>&1 &
  release_pid=$!
  if ! (cd "$tree" && cmake --workflow --preset test) >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "the test workflow failed in the unpacked source archive"
    ok=1
  else
    grep -E '^[0-9]+% tests passed' "$log"
  fi
  wait "$release_pid" || status=$?
  if ((status != 0)); then
    tail -n 40 "$release_log"
    echo "release.sh failed in the unpacked source archive"
    return 1
  fi
  grep -i 'no source archive' "$release_log" ||
    { echo "release.sh did not say it made no source archive"; ok=1; }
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

# A release run wrong, in a fresh clone that holds a release already (a copy of the first):
# it fails, says what is wrong before it builds anything, and leaves build/ as it was, the
# previous release in it byte for byte. Each WRONG is one row:
#   tracked    a changed tracked file (the banner): refused, the message names the file
#   compilers  the cross compilers missing (in a mount namespace, each replaced by a file that
#              cannot run): the message names their packages
#   epoch      SOURCE_DATE_EPOCH=yesterday: the message says that the value is wrong
#   crlf       .git/info/attributes with "* text eol=crlf" before the checkout, which turns the
#              line ends of every file: refused with a message that says so, or the same
#              SHA256SUMS
the_state_of() { # the_state_of CLONE: build/'s entries, modes and bytes
  (cd "$1/build" && find . -printf '%y %m %P\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort -k 2)
}
run_wrong() { # run_wrong WRONG
  local wrong=$1 dir=$work/wrong-$1 log=$work/wrong-$1.log before status=0 expected
  local gcc_version missing_compiler
  if [[ $wrong == crlf ]]; then
    git clone --quiet --no-checkout "$root" "$dir" &&
      printf '* text eol=crlf\n' >"$dir/.git/info/attributes" &&
      git -C "$dir" checkout --quiet --detach "$commit" || return 1
    if ! grep -q $'\r$' "$dir/packaging/release.sh"; then
      echo "the attribute did not turn the line ends"
      return 1
    fi
  else
    git clone --quiet "$root" "$dir" && git -C "$dir" checkout --quiet --detach "$commit" ||
      return 1
  fi
  mkdir "$dir/build" && cp -a "$first" "$dir/build/release-artifacts" || return 1
  before=$(the_state_of "$dir")
  case $wrong in
    tracked)
      sed -i 's/Period-of-use logger/Period-of-use LOGGER/' "$dir/src/app/include/app/main_routine.hpp" &&
        grep -q LOGGER "$dir/src/app/include/app/main_routine.hpp" || return 1
      (cd "$dir" && packaging/release.sh) >"$log" 2>&1 || status=$?
      expected='src/app/include/app/main_routine\.hpp'
      ;;
    compilers)
      gcc_version=$(gcc -dumpversion)
      missing_compiler=$work/not-a-compiler
      : >"$missing_compiler" && chmod 0644 "$missing_compiler" || return 1
      (cd "$dir" && unshare --mount sh -c "mount --bind '$missing_compiler' \
        /usr/bin/aarch64-linux-gnu-g++-$gcc_version &&
        mount --bind '$missing_compiler' /usr/bin/x86_64-w64-mingw32-g++-posix &&
        exec packaging/release.sh") >"$log" 2>&1 || status=$?
      expected="g\+\+-$gcc_version-aarch64-linux-gnu.*"$'\n'".*g\+\+-mingw-w64-x86-64-posix"
      ;;
    epoch)
      (cd "$dir" && SOURCE_DATE_EPOCH=yesterday packaging/release.sh) >"$log" 2>&1 || status=$?
      expected="SOURCE_DATE_EPOCH is 'yesterday', not a time"
      ;;
    crlf)
      (cd "$dir" && packaging/release.sh) >"$log" 2>&1 || status=$?
      if ((status == 0)); then
        same_as_the_first "$dir"
        return
      fi
      expected='CR LF.*attribute'
      ;;
  esac
  sed 's/^/    /' "$log"
  local ok=0
  if ((status == 0)); then
    echo "release.sh ended with status 0"
    ok=1
  fi
  if ! grep -q -z -E "$expected" "$log"; then
    echo "its message does not match '$expected'"
    ok=1
  fi
  if grep -q '^== package' "$log"; then
    echo "it built before it failed"
    ok=1
  fi
  if [[ "$(the_state_of "$dir")" != "$before" ]]; then
    echo "build/ is not as it was:"
    diff <(echo "$before") <(the_state_of "$dir") | head -n 20
    ok=1
  fi
  return $ok
}

# Three rebuilds cover every variation, within the time CI has for them.
timed "rebuilt on tmpfs in Téléchargements/a b/Łódź/, later, under setarch i686, in another clone, locale and time zone: the same SHA256SUMS" \
  rebuilds_the_same tmpfs folder varied i686
timed "rebuilt on xfs by an unprivileged user with their own git settings, an untracked source file beside the sources: the same SHA256SUMS" \
  rebuilds_the_same xfs verifier untracked
timed "rebuilt in a Debian packager's environment with CXX=clang++ and c++ pointing at clang++: the same SHA256SUMS" \
  rebuilds_the_same packager clang
timed "the source archive on its own: its tests pass, and it builds the same binaries" \
  built_from_the_source_archive
timed "a changed tracked file: refused, naming it; the previous release stays" run_wrong tracked
timed "no cross compilers: named before anything is built; the previous release stays" \
  run_wrong compilers
timed "SOURCE_DATE_EPOCH=yesterday: the message says so; the previous release stays" \
  run_wrong epoch
timed "line ends turned to CR LF by an attribute: refused, saying so, or the same release" \
  run_wrong crlf
echo "== the reproducibility checks: $((SECONDS - start)) s"
exit $failed
