#!/usr/bin/env bash
# Checks a Debian package that `cmake --workflow --preset package` (amd64) or
# `--preset package-arm64` builds, and the install rules it is made from:
#   - the package holds exactly the expected files, owned by root, with the expected modes;
#   - its control fields are right: the version, the architecture, Installed-Size from the
#     files' sizes, and Depends as worked out from the program, the C library alone, at a
#     version no lower than the newest GLIBC_ version the program imports and no higher than
#     Debian's symbols file gives its symbols;
#   - the program is hardened as Debian's packagers build theirs, stripped, and links only the
#     C library dynamically;
#   - its contents, extracted with dpkg-deb -x, work: the installed program signs in and out in
#     a fresh directory with the clock pinned by libfaketime, and man renders the installed page;
#     an arm64 program runs under qemu with the cross C library as the loader's prefix, pinned
#     by Debian's arm64 libfaketime;
#   - lintian, pedantic, shows no tag at all (but one that is wrong about this program);
#   - cmake --install with DESTDIR (and with another prefix) installs exactly the same files,
#     and makes its directories 0755 under umask 077 too; with a relative DESTDIR or prefix it
#     ends, under umask 022 and 077, and installs where the paths say.
# Usage: tests/package/check_package.sh [BUILD [PACKAGE]]
#   BUILD: the build directory, default build/package; PACKAGE: the .deb, default the one that
#   the build directory holds.
# Needs: dpkg-dev, lintian, devscripts (hardening-check), man-db, groff-base, faketime; for arm64
# also qemu-user-static, libc6-arm64-cross, libc6:arm64 (its symbols file),
# binutils-aarch64-linux-gnu and libfaketime:arm64.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/package}" && pwd)

failures=0
passes=0
pass() { passes=$((passes + 1)); echo "ok: $1"; }
fail() { failures=$((failures + 1)); echo "FAIL: $1"; }
check() { # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then pass "$1"; else
    fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' || true
  fi
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if (($# >= 2)); then
  deb=$(realpath "$2")
else
  debs=("$build/vornik_${version}_"*.deb)
  ((${#debs[@]} == 1)) || { echo "FAIL: not one package in $build: ${debs[*]}"; exit 1; }
  deb=${debs[0]}
fi
[[ -f "$deb" ]] || { echo "FAIL: no package $deb; run cmake --workflow --preset package"; exit 1; }
arch=$(dpkg-deb -f "$deb" Architecture)
echo "== $deb"
[[ "$(dpkg --print-architecture)" == amd64 ]] ||
  { echo "FAIL: the packages are checked on an amd64 machine"; exit 1; }
# How the program runs here, and what its ELF header names as the machine.
case $arch in
  amd64) emulator=(); machine="Advanced Micro Devices X86-64" ;;
  arm64)
    # The cross C library's folder is where qemu finds the loader and the libraries. The
    # faketime command preloads /usr/$LIB/faketime/libfaketime.so.1, which the aarch64 loader
    # reads as Debian's arm64 libfaketime.
    emulator=(env QEMU_LD_PREFIX=/usr/aarch64-linux-gnu qemu-aarch64-static)
    machine=AArch64
    [[ -f /usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1 ]] ||
      { echo "FAIL: no arm64 libfaketime: apt-get install libfaketime:arm64"; exit 1; }
    ;;
  *) echo "FAIL: cannot run a package for $arch here"; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files, relative to the prefix, with their modes. Directories are 0755.
expected_files="755 bin/vornik
644 share/doc/vornik/README.md
644 share/doc/vornik/changelog.gz
644 share/doc/vornik/copyright
644 share/man/man1/vornik.1.gz"
expected_dirs="bin
share
share/doc
share/doc/vornik
share/man
share/man/man1"

# Lists a tree as "mode path" for files and "path" for directories, relative to $1.
tree_files() { (cd "$1" && find . -type f -printf '%m %P\n' | sort -k2); }
tree_dirs() { (cd "$1" && find . -mindepth 1 -type d -printf '%m %P\n' | sort -k2); }
with_prefix() { sed "s|^\([0-9]* \)\{0,1\}|&$1/|"; }
dirs_with_modes() { printf '%s\n' "$expected_dirs" | sed "s|^|755 $1/|"; }

echo "== the package's contents"
listing=$(dpkg-deb -c "$deb")
check "every entry belongs to root" "" "$(awk '$2 != "root/root"' <<<"$listing")"
dpkg-deb -x "$deb" "$work/pkg"
check "files and their modes" "$(with_prefix usr <<<"$expected_files")" "$(tree_files "$work/pkg")"
check "directories and their modes" \
  "$(printf '755 usr\n'; dirs_with_modes usr)" "$(tree_dirs "$work/pkg")"
check "nothing but files and directories" "" \
  "$(cd "$work/pkg" && find . ! -type f ! -type d)"

echo "== the control fields"
check "version" "$version" "$(dpkg-deb -f "$deb" Version)"
check "the file name" "vornik_${version}_${arch}.deb" "$(basename "$deb")"
# The files' sizes in KiB, rounded up, whatever the directories take on the builder's disk.
check "Installed-Size counts the files alone" \
  "$(find "$work/pkg" -type f -printf '%s\n' | awk '{ s += $1 } END { print int((s + 1023) / 1024) }')" \
  "$(dpkg-deb -f "$deb" Installed-Size)"
check "the changelog's version" "$version" \
  "$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)"
depends=$(dpkg-deb -f "$deb" Depends)
if [[ "$depends" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]]; then pass "depends on libc6 alone: $depends"
else fail "Depends is '$depends', expected libc6 with a version"; fi
# The version that Depends names is no lower than the newest GLIBC_ version that the program
# imports, and no higher than the newest minimum that Debian's symbols file of the package's
# architecture (libc6:arm64 for arm64) gives the imported symbols.
minimum=$(sed -n 's/^libc6 (>= \([0-9.]*\))$/\1/p' <<<"$depends")
objdump=objdump
[[ $arch == arm64 ]] && objdump=aarch64-linux-gnu-objdump
"$objdump" -T "$work/pkg/usr/bin/vornik" |
  sed -n 's/.*\*UND\*.*(\(GLIBC_[0-9.]*\)) *\([^ ]*\)$/\2@\1/p' | sort -u >"$work/imported"
newest_imported=$(sed 's/.*@GLIBC_//' "$work/imported" | sort -V | tail -n 1)
symbols=/var/lib/dpkg/info/libc6:$arch.symbols
newest_symbol=$(awk -v missing="$work/missing" '
  NR == FNR { wanted[$1] = 1; next }
  /^ / && ($1 in wanted) { print $2; found[$1] = 1 }
  END { for (s in wanted) if (!(s in found)) print s > missing }' \
  "$work/imported" "$symbols" | sort -V | tail -n 1)
if [[ -z "$minimum" || -z "$newest_imported" || ! -f "$symbols" ]]; then
  fail "libc6's version in Depends '$depends' against $symbols and the imports"
elif [[ -s "$work/missing" ]]; then
  fail "imported symbols that $symbols does not list: $(tr '\n' ' ' <"$work/missing")"
elif dpkg --compare-versions "$minimum" ge "$newest_imported" &&
  dpkg --compare-versions "$minimum" le "$newest_symbol"; then
  pass "libc6 $minimum: no lower than GLIBC_$newest_imported, no higher than the symbols' $newest_symbol"
else
  fail "libc6 $minimum is not between GLIBC_$newest_imported and the symbols' $newest_symbol"
fi
needed=$(readelf -d "$work/pkg/usr/bin/vornik" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
# libstdc++ and libgcc are linked in; what stays dynamic is the C library, with its loader.
check "links only the C library dynamically" "" \
  "$(grep -v -x -E 'libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_.]*\.so\.[0-9]' <<<"$needed")"
if readelf -S "$work/pkg/usr/bin/vornik" | grep -q -E '\.symtab|\.debug|\.comment'; then
  fail "the binary is not stripped"
else pass "the binary is stripped"; fi
check "built for $arch" "$machine" \
  "$(readelf -h "$work/pkg/usr/bin/vornik" | sed -n 's/^ *Machine: *//p')"
# Every check but the control-flow one: bookworm's C start-up files (crt1.o and the others)
# carry no CET marks, so no program linked on bookworm is marked, however it was compiled.
if hardening-check --nocfprotection "$work/pkg/usr/bin/vornik" >"$work/hardening" \
  2>"$work/hardening-stderr"; then
  pass "hardening-check finds no failure"
else
  fail "hardening-check"
  # On arm64 its stack-clash test, which disassembles x86-64 only, complains on standard error.
  sed 's/^/    /' "$work/hardening-stderr"
fi
sed -n 's/^ /    /p' "$work/hardening"
# What lintian below is told to leave aside: the program does call a fortified function.
readelf --dyn-syms -W "$work/pkg/usr/bin/vornik" >"$work/dynamic-symbols"
# Which one depends on what the compiler could not prove in bounds (memcpy, snprintf, ...);
# __stack_chk_fail is the stack protector's, not a fortified function.
if grep -v ' __stack_chk_fail@' "$work/dynamic-symbols" | grep -E -q ' __[a-z0-9_]+_chk@'; then
  pass "the program calls a fortified function"
else
  fail "the program calls a fortified function"
fi
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
if (cd "$work/pkg" && md5sum --quiet -c "$work/control/md5sums"); then pass "md5sums"
else fail "md5sums"; fi

echo "== the installed program"
run() { # run DIR CLOCK ARGS...: runs the installed program, detached from any terminal
  local dir=$1 clock=$2
  shift 2
  (cd "$dir" && env -u NO87 TZ=UTC setsid -w faketime -f "2026-01-05 $clock" \
    ${emulator[@]+"${emulator[@]}"} "$work/pkg/usr/bin/vornik" "$@" </dev/null \
    >"$work/stdout" 2>"$work/stderr")
}
mkdir "$work/run"
status=0; run "$work/run" 08:15:00.00 /i || status=$?
check "sign-in ends with status 0" 0 "$status"
check "sign-in record" "$(printf ' 495\r\n08:15:00\r\n' | od -An -c)" \
  "$(od -An -c "$work/run/VORNIKIN.DAT")"
status=0; run "$work/run" 17:45:30.00 /o || status=$?
check "sign-out ends with status 0" 0 "$status"
line='In > 08:15:00  Out > 17:45:30  Elapsed (min.) >  570.5'
check "time log" "$(printf '%s\r\n' "$line" | od -An -c)" "$(od -An -c "$work/run/VORNIK.LOG")"
check "the report ends the output" "$(printf '\r\n%s\r\n' "$line" | od -An -c)" \
  "$(tail -c $((${#line} + 4)) "$work/stdout" | od -An -c)"
check "nothing on standard error" "" "$(cat "$work/stderr")"
mkdir "$work/empty"
status=0; run "$work/empty" 17:45:30.00 /o || status=$?
check "sign-out without a record ends with the error's code" 53 "$status"
check "the failure report" "File not found in module VORNIK11 at address 0C6F:" \
  "$(tr -d '\r' <"$work/stdout" | tail -n 1 | cut -c1-50)"
check "no time log after a failed sign-out" "" "$(ls "$work/empty")"

echo "== the installed manual page"
page="$work/pkg/usr/share/man/man1/vornik.1.gz"
man_out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>"$work/man-stderr")
check "man reports no warning" "" "$(cat "$work/man-stderr")"
for heading in NAME SYNOPSIS DESCRIPTION FILES DIAGNOSTICS "EXIT STATUS" ENVIRONMENT NOTES; do
  if grep -q -x "$heading" <<<"$man_out"; then pass "the page has $heading"
  else fail "the page has no section $heading"; fi
done
check "the page names the version" "vornik $version" \
  "$(tail -n 1 <<<"$man_out" | awk '{print $1, $2}')"
check "compressed without name or time stamp" "00000000" \
  "$(od -An -t x1 -j 4 -N 4 "$page" | tr -d ' ')"

echo "== lintian"
# Every tag shown, the informational, pedantic and experimental ones too; none may be there,
# but one that is wrong about this program. lintian counts as fortified only the checked forms
# of the functions on its list, which leaves memcpy out, and the program calls read, pread and
# poll only with lengths that the compiler proves within their buffers or cannot know, so
# they have no checked form to take; hardening-check above finds a fortified function.
status=0
lintian --display-info --pedantic --display-experimental --fail-on error,warning,info,pedantic \
  --suppress-tags hardening-no-fortify-functions \
  --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
check "lintian --pedantic shows no tag" "" \
  "$(grep -v 'running with root privileges' "$work/lintian" || true)"
check "lintian ends with status 0" 0 "$status"

echo "== cmake --install"
# First under the usual umask, a user's; under umask 077 below.
umask 022
DESTDIR="$work/destdir" cmake --install "$build" >/dev/null
check "DESTDIR with the configured prefix /usr" \
  "$(with_prefix usr <<<"$expected_files")" "$(tree_files "$work/destdir")"
DESTDIR="$work/opt" cmake --install "$build" --prefix /opt/vornik >/dev/null
check "DESTDIR with another prefix" \
  "$(with_prefix opt/vornik <<<"$expected_files")" "$(tree_files "$work/opt")"
check "directories made by install" \
  "$(printf '755 opt\n755 opt/vornik\n'; dirs_with_modes opt/vornik)" "$(tree_dirs "$work/opt")"
# Under umask 077 too, into a fresh prefix beside a folder that is there already: the
# directories that install makes are 0755, and the existing one keeps its mode.
mkdir -m 0700 "$work/umask077" "$work/umask077/share"
(umask 077 && cmake --install "$build" --prefix "$work/umask077/prefix" >/dev/null &&
  cmake --install "$build" --prefix "$work/umask077" >/dev/null)
check "install makes its directories 0755 under umask 077, and keeps an existing one's mode" \
  "700 share" "$(find "$work/umask077" -mindepth 1 -type d ! -perm 0755 -printf '%m %P\n')"
check "the directories that install made under umask 077" \
  "$(printf '755 prefix\n'; dirs_with_modes prefix)" \
  "$(tree_dirs "$work/umask077" | grep ' prefix')"
# A relative DESTDIR or prefix, as a user types them, under umask 022 and 077, each in a fresh
# folder and under a time limit (an install that walked up a relative path once never ended,
# and wrote warnings without end: what it writes is cut short too): it ends, puts the files
# where the paths say, and every folder that it made is 0755.
case_number=0
for mask in 022 077; do
  for case in "DESTDIR=stage:stage/usr" "DESTDIR=./stage:stage/usr" "--prefix relpfx:relpfx" \
    "--prefix ABSOLUTE/abspfx:abspfx" "DESTDIR=stage --prefix relpfx:stage/HERE/relpfx" \
    "--strip DESTDIR=stage:stage/usr"; do
    dir=$work/install-$((++case_number))
    mkdir "$dir"
    words=${case%%:*} where=${case#*:}
    words=${words//ABSOLUTE/$dir} where=${where//HERE/${dir#/}}
    destdir=() options=()
    for word in $words; do
      case $word in DESTDIR=*) destdir=("$word") ;; *) options+=("$word") ;; esac
    done
    status=0
    (cd "$dir" && umask "$mask" && env ${destdir[@]+"${destdir[@]}"} timeout 120 \
      cmake --install "$build" ${options[@]+"${options[@]}"} 2>&1 | head -c 65536 \
      >"$work/install.log"; exit "${PIPESTATUS[0]}") || status=$?
    check "umask $mask, $words: the install ends with status 0" 0 "$status"
    check "umask $mask, $words: the program, the manual and the documents in $where" \
      "$expected_files" "$(tree_files "$dir/$where" 2>/dev/null)"
    check "umask $mask, $words: nothing else, and every folder 0755" "" \
      "$(cd "$dir" && find . -mindepth 1 \( -type d ! -perm 0755 -o -type f ! -path "./$where/*" \))"
  done
done
check "an install with --strip strips the program" "" \
  "$(readelf -S "$dir/stage/usr/bin/vornik" | grep -E '\.symtab|\.debug|\.comment')"
check "the installed manual page is the packaged one" \
  "$(md5sum <"$page")" "$(md5sum <"$work/destdir/usr/share/man/man1/vornik.1.gz")"

echo "$passes passed, $failures failed"
((failures == 0))
