#!/usr/bin/env bash
# Checks a tarball of the static program that `cmake --workflow --preset package-static`
# (amd64) or `--preset package-static-arm64` builds, where the Debian package cannot go:
#   - the tarball holds one folder with the installed tree (bin/vornik, the manual page, the
#     README, the licence and the changelog), owned by root, 0755 and 0644, every entry at
#     BUILDINFO's SOURCE_DATE_EPOCH, gzip without a name or a time; its files are those that
#     `cmake --install --strip` of the build installs, byte for byte;
#   - the program is a static-pie, hardened, as hardening-check cannot see (it takes a
#     static-pie for a shared library): readelf shows a position-independent executable with
#     no interpreter and no shared library, full RELRO, immediate binding and a stack that is
#     not executable; objdump finds the stack protector's checks in the program's own functions
#     and, on amd64, endbr64 at the start of each of its global functions (on arm64 the BTI or
#     PAC landing instruction), in the build's program, which stripped is the one shipped;
#   - it runs in a system with no C library at all: a chroot of an empty folder with only the
#     program, /dev/null and a time zone file (and, for arm64, qemu-aarch64-static), and on
#     Debian 11 (bullseye, glibc 2.31), made by mmdebstrap when the machine's archive still
#     serves it. In each it signs in and out at the real clock: the record holds the local time
#     of the zone file, the log line has its form, and tmux shows the banner and the report.
#     Without a /dev/tty, the run with its output redirected has no display, as a run without a
#     terminal: it writes the banner and the report to standard output.
# Usage: tests/package/check_static.sh BUILD TARBALL
# Needs: root (chroot, mknod), binutils (readelf, objdump; binutils-aarch64-linux-gnu for
# arm64), tmux, tzdata, qemu-user-static for arm64, mmdebstrap for bullseye.
set -uo pipefail
build=$(realpath "$1")
tarball=$(realpath "$2")
buildinfo=$(dirname "$tarball")/BUILDINFO
zone=Asia/Kathmandu # +05:45, so that a run that ignores the zone file shows

failures=0
passes=0
pass() { passes=$((passes + 1)); echo "ok: $1"; }
fail() { failures=$((failures + 1)); echo "FAIL: $1"; }
check() { # check NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then pass "$1"; else
    fail "$1"; diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /' || true
  fi
}

work=$(mktemp -d)
chmod 0755 "$work"
sessions=()
cleanup() {
  local socket
  for socket in ${sessions[@]+"${sessions[@]}"}; do
    tmux -S "$socket" kill-server 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

name=$(basename "$tarball" .tar.gz)
arch=${name##*-}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
epoch=$(sed -n 's/^SOURCE_DATE_EPOCH //p' "$buildinfo")
case $arch in
  amd64) binutils="" emulator=() machine="Advanced Micro Devices X86-64" ;;
  arm64) binutils=aarch64-linux-gnu- emulator=(/qemu-aarch64-static) machine=AArch64 ;;
  *) echo "FAIL: no architecture known for $tarball"; exit 1 ;;
esac
echo "== $tarball"

echo "== the tarball"
check "its name" "vornik-$version-linux-$arch" "$name"
check "its entries, sorted, owned by root, with their modes" \
  "$(printf '%s\n' "drwxr-xr-x 0/0 $name/" "drwxr-xr-x 0/0 $name/bin/" \
    "-rwxr-xr-x 0/0 $name/bin/vornik" "drwxr-xr-x 0/0 $name/share/" \
    "drwxr-xr-x 0/0 $name/share/doc/" "drwxr-xr-x 0/0 $name/share/doc/vornik/" \
    "-rw-r--r-- 0/0 $name/share/doc/vornik/README.md" \
    "-rw-r--r-- 0/0 $name/share/doc/vornik/changelog.gz" \
    "-rw-r--r-- 0/0 $name/share/doc/vornik/copyright" "drwxr-xr-x 0/0 $name/share/man/" \
    "drwxr-xr-x 0/0 $name/share/man/man1/" "-rw-r--r-- 0/0 $name/share/man/man1/vornik.1.gz")" \
  "$(tar -tvzf "$tarball" | awk '{ print $1, $2, $6 }')"
check "every entry's time is SOURCE_DATE_EPOCH" "@$epoch" \
  "$(tar -tvzf "$tarball" --full-time --utc | awk '{ print $4 "T" $5 }' | sort -u |
    xargs -I{} date -u -d {} +@%s)"
check "gzip without name or time stamp" "00000000 00" \
  "$(od -An -t x1 -j 3 -N 5 "$tarball" | awk '{ print $2 $3 $4 $5, $1 }')"
mkdir "$work/unpacked" "$work/installed"
tar -xzf "$tarball" -C "$work/unpacked"
cmake --install "$build" --strip --prefix "$work/installed/$name" >/dev/null
if diff -r "$work/installed" "$work/unpacked" >"$work/diff"; then
  pass "the files are those that cmake --install --strip installs"
else
  fail "the files are those that cmake --install --strip installs"
  sed 's/^/    /' "$work/diff"
fi
program=$work/unpacked/$name/bin/vornik
stripped=$work/installed/$name/bin/vornik

echo "== the program's hardening (readelf, objdump)"
check "built for $arch" "$machine" "$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')"
check "a position-independent executable" "DYN (Position-Independent Executable file)" \
  "$(readelf -h "$program" | sed -n 's/^ *Type: *//p')"
readelf -lW "$program" >"$work/segments"
readelf -dW "$program" >"$work/dynamic"
check "no interpreter: nothing loads it but the kernel" "" "$(grep INTERP "$work/segments")"
check "no shared library" "" "$(grep '(NEEDED)' "$work/dynamic")"
check "read-only relocations (GNU_RELRO)" 1 "$(grep -c ' GNU_RELRO ' "$work/segments")"
check "immediate binding" "BIND_NOW|Flags: NOW PIE" \
  "$(sed -n 's/.*(FLAGS) *//p; s/.*(FLAGS_1) *//p' "$work/dynamic" | paste -sd '|')"
check "a stack that is not executable" "RW" \
  "$(awk '$1 == "GNU_STACK" { print $7 }' "$work/segments")"
check "no segment both writable and executable" "" \
  "$(awk '$1 == "LOAD" && $7 ~ /W/ && $7 ~ /E/' "$work/segments")"
check "the shipped program is the build's, stripped" "$(sha256sum <"$stripped")" \
  "$(sha256sum <"$program")"
# The build's program, with its symbols: its own functions are those of namespace vornik.
"${binutils}objdump" -d --no-show-raw-insn "$build/vornik" >"$work/code"
"${binutils}nm" "$build/vornik" | awk '$2 ~ /^[TW]$/ && $3 ~ /^_ZN6vornik/ { print $3 }' |
  sort -u >"$work/global-functions"
awk '/^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); first = 1; next }
  first && NF >= 2 { print name, $2; first = 0 }' "$work/code" >"$work/first-instructions"
protected=$(awk '/^[0-9a-f]+ <.*>:$/ { name = $2 } /<__stack_chk_fail>/ { print name }' \
  "$work/code" | grep -c '^<_ZN6vornik')
if ((protected > 0)); then pass "the stack protector checks $protected of the program's functions"
else fail "no function of the program checks its stack canary"; fi
case $arch in
  amd64) landing='^endbr64$' landing_name=endbr64 ;;
  arm64) landing='^(bti|paciasp|pacibsp)$' landing_name="bti or paciasp" ;;
esac
unmarked=$(awk 'NR == FNR { global[$1] = 1; next } ($1 in global) { print $1, $2 }' \
  "$work/global-functions" "$work/first-instructions" | awk -v landing="$landing" \
  '$2 !~ landing { print $1 }')
marked=$(wc -l <"$work/global-functions")
if [[ -z "$unmarked" && $marked -gt 0 ]]; then
  pass "each of the program's $marked global functions starts with $landing_name"
else
  fail "global functions that do not start with $landing_name: $(head -n 5 <<<"$unmarked")"
fi
echo "    $(awk '{ print $2 }' "$work/first-instructions" | grep -c -E "$landing") functions" \
  "start with $landing_name, of $(wc -l <"$work/first-instructions"); $(stat -c %s "$program") bytes"

# runs_in ROOT: signs in, redirected, and out, in tmux, in the system in ROOT, whose
# /etc/localtime is the zone's, and checks the record, the log line and the screen.
seconds_of_day() { # seconds_of_day HH:MM:SS
  local h m s
  IFS=: read -r h m s <<<"$1"
  echo $((10#$h * 3600 + 10#$m * 60 + 10#$s))
}
# within TIME BEFORE AFTER: the time of day lies between the two clock readings, to the
# second it was rounded to, across midnight too.
within() {
  local t before after
  t=$(seconds_of_day "$1") before=$(seconds_of_day "$2") after=$(seconds_of_day "$3")
  after=$(((after + 1) % 86400))
  if ((before <= after)); then ((t >= before && t <= after)); else ((t >= before || t <= after)); fi
}
now() { TZ=$zone date +%T; }
runs_in() {
  local system=$1 where=$2 before after record time line screen socket status
  cp "$program" "$system/vornik"
  rm -f "$system/VORNIKIN.DAT" "$system/VORNIK.LOG"
  before=$(now)
  env -i /usr/sbin/chroot "$system" ${emulator[@]+"${emulator[@]}"} /vornik /i </dev/null \
    >"$work/stdout" 2>"$work/stderr"
  status=$?
  after=$(now)
  check "$where: sign-in ends with status 0" 0 "$status"
  check "$where: nothing on standard error" "" "$(cat "$work/stderr")"
  check "$where: without a terminal the banner goes to standard output" \
    "$(printf '\r\nVORNIK v1.1 - Period-of-use logger. (C) 1991 A. Marek\r\n\r\nCarried by Lantern BBS 555-0143 Ashbourne\r\n\r\n' | od -An -c)" \
    "$(od -An -c "$work/stdout")"
  record=$(od -An -c "$system/VORNIKIN.DAT" | tr -s ' \n' ' ')
  time=$(sed -n '2s/\r$//p' "$system/VORNIKIN.DAT")
  if [[ "$(tr -d '\r' <"$system/VORNIKIN.DAT")" =~ ^\ [0-9.E+-]+$'\n'[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] &&
    [[ "$(od -An -c "$system/VORNIKIN.DAT" | grep -o '\\r' | wc -l)" == 2 ]] &&
    within "$time" "$before" "$after"; then
    pass "$where: the record holds the time of day in $zone, $time (between $before and $after)"
  else
    fail "$where: the record '$record' against the clock in $zone, $before to $after"
  fi
  # Signed out in tmux, which gives the run a terminal; the chroot has no /dev/tty.
  socket=$work/tmux-$((${#sessions[@]} + 1))
  sessions+=("$socket")
  before=$(now)
  tmux -S "$socket" -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 \
    "env -i TERM=xterm LANG=C.UTF-8 /usr/sbin/chroot '$system' ${emulator[*]} /vornik /o;
     echo \$? >'$work/status'; tmux -S '$socket' wait-for -S done; sleep 60"
  timeout 60 tmux -S "$socket" wait-for done
  after=$(now)
  screen=$(tmux -S "$socket" capture-pane -p | head -n 8)
  check "$where: sign-out in tmux ends with status 0" 0 "$(cat "$work/status" 2>/dev/null)"
  line=$(tr -d '\r' <"$system/VORNIK.LOG")
  if [[ "$line" =~ ^In\ \>\ ([0-9:]{8})\ \ Out\ \>\ ([0-9:]{8})\ \ Elapsed\ \(min\.\)\ \>\ [\ -][0-9.E+-]+$ ]] &&
    [[ "${BASH_REMATCH[1]}" == "$time" ]] && within "${BASH_REMATCH[2]}" "$before" "$after" &&
    [[ "$(od -An -c "$system/VORNIK.LOG" | grep -o '\\r' | wc -l)" == 1 ]]; then
    pass "$where: the log line: $line"
  else
    fail "$where: the log line '$line', signed in at $time, out between $before and $after"
  fi
  check "$where: the screen shows the banner and the report" \
    "$(printf '%s\n' "" "VORNIK v1.1 - Period-of-use logger. (C) 1991 A. Marek" "" \
      "Carried by Lantern BBS 555-0143 Ashbourne" "" "" "$line" "")" "$screen"
  tmux -S "$socket" kill-server 2>/dev/null
}

# A system of its own: an empty folder with the program, /dev/null, the zone and the emulator.
empty=$work/empty
mkdir -p "$empty/dev" "$empty/etc"
cp "$program" "$empty/vornik"
mknod -m 0666 "$empty/dev/null" c 1 3
cp "/usr/share/zoneinfo/$zone" "$empty/etc/localtime"
if ((${#emulator[@]})); then cp /usr/bin/qemu-aarch64-static "$empty/"; fi
echo "== in a system without a C library: $(cd "$empty" && find . ! -type d | sort | tr '\n' ' ')"
runs_in "$empty" "no C library${emulator[*]:+, under qemu}"

# Debian 11, from the archive that the machine's own Debian comes from.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
  awk -v suite="$codename" '$2 == suite { print $1; exit }')
echo "== on Debian 11 (bullseye) from ${mirror:-no archive}"
if [[ -n "$mirror" ]] && mmdebstrap --quiet --variant=essential bullseye "$work/bullseye.tar" \
  "$mirror" >"$work/mmdebstrap.log" 2>&1; then
  mkdir "$work/bullseye"
  tar -xf "$work/bullseye.tar" -C "$work/bullseye"
  cp "/usr/share/zoneinfo/$zone" "$work/bullseye/etc/localtime"
  if ((${#emulator[@]})); then cp /usr/bin/qemu-aarch64-static "$work/bullseye/"; fi
  echo "    the archive served bullseye with libc6" \
    "$(awk '/^Package: libc6$/ { found = 1 } found && /^Version: / { print $2; exit }' \
      "$work/bullseye/var/lib/dpkg/status")"
  runs_in "$work/bullseye" "bullseye${emulator[*]:+, under qemu}"
else
  echo "    skipped: the archive did not serve bullseye:"
  tail -n 5 "$work/mmdebstrap.log" 2>/dev/null | sed 's/^/    /'
fi

echo "$passes passed, $failures failed"
((failures == 0))
