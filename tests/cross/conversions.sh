#!/usr/bin/env bash
# The number conversions on aarch64 and on Windows: format_single over a strided sweep of
# binary32 values (stride 85: just over 50 million of them) and the read-back of each text
# through parse_number and store_single, reduced to one digest by conversion_digest; the digest
# of the aarch64 build under qemu and of the Windows build under wine must equal the digest of
# the native x86-64 build.
#
#   conversions.sh NATIVE_BUILD WINDOWS_BUILD AARCH64_BUILD
set -euo pipefail
if (($# != 3)); then
  echo "usage: $0 NATIVE_BUILD WINDOWS_BUILD AARCH64_BUILD" >&2
  exit 2
fi
native=$(realpath "$1")
windows=$(realpath "$2")
aarch64=$(realpath "$3")
stride=${VORNIK_DIGEST_STRIDE:-85}
threads=$(nproc)
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEPREFIX=$windows/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=

start=$SECONDS
echo "== conversions on x86-64, aarch64 (qemu) and Windows (wine)"
# wine's server started persistent and detached first, so that capturing the output of a wine
# run does not wait on the helpers it would leave behind; a server already running may be one
# that does not stay, and is replaced.
{ "$wineserver" -k; "$wineserver" -w; mkdir -p "$WINEPREFIX"; "$wineserver" -p; } </dev/null >/dev/null 2>&1 || true
setarch -R "$wine64" cmd /c exit </dev/null >/dev/null 2>&1
echo disable >"$WINEPREFIX/.update-timestamp"  # made once, then left alone (cmake/wine.cmake)
trap '"$wineserver" -k </dev/null >/dev/null 2>&1 || true' EXIT

# Runs one build's digest program; its digest lands in $result.
digest() {
  local label=$1 t0=$SECONDS out
  shift
  out=$("$@" --stride "$stride" --threads "$threads" | tr -d '\r')
  echo "$label: $out ($((SECONDS - t0)) s)"
  result=${out%% over*}
}

digest x86-64 "$native/conversion_digest"
x86=$result
digest aarch64 qemu-aarch64-static "$aarch64/conversion_digest"
arm=$result
# The address space laid out the same every time (see cross_common.py's WINE).
digest windows setarch -R "$wine64" "$windows/conversion_digest.exe"
win=$result

status=0
[[ "$x86" == digest* ]] || { echo "FAIL: no digest from x86-64"; status=1; }
[[ "$arm" == "$x86" ]] || { echo "FAIL: aarch64 $arm differs from x86-64 $x86"; status=1; }
[[ "$win" == "$x86" ]] || { echo "FAIL: windows $win differs from x86-64 $x86"; status=1; }
((status)) || echo "conversions: the same $x86 on all three"
echo "== conversions: $((SECONDS - start)) s"
exit $status
