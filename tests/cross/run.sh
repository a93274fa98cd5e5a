#!/usr/bin/env bash
# Every cross-platform check, each printing its own time: the same bytes on Linux, Windows
# (wine) and aarch64 (qemu); the number conversions on aarch64 and Windows; the Windows console
# under wine in tmux; sign-outs started together under wine; a sign-in and a sign-out under wine
# in folders named outside ASCII; names that differ only in case, and cmd's redirections, under
# wine; what a user meets when a Win32 file call fails, for each error that the program sorts.
# Needs the builds of the presets test, windows and aarch64.
#
#   tests/cross/run.sh [NATIVE_BUILD WINDOWS_BUILD AARCH64_BUILD]
set -uo pipefail
here=$(dirname "$(realpath "$0")")
root=$(dirname "$(dirname "$here")")
native=${1:-$root/build/test}
windows=${2:-$root/build/windows}
aarch64=${3:-$root/build/aarch64}
python=/usr/bin/python3

start=$SECONDS
failed=0
"$python" "$here/same_bytes.py" "$native" "$windows" "$aarch64" || failed=1
"$here/conversions.sh" "$native" "$windows" "$aarch64" || failed=1
"$python" "$here/wine_console.py" "$native" "$windows" || failed=1
"$python" "$here/wine_parallel.py" "$native" "$windows" || failed=1
"$python" "$here/wine_folders.py" "$native" "$windows" || failed=1
"$python" "$here/wine_names.py" "$native" "$windows" || failed=1
"$python" "$here/wine_failures.py" "$native" "$windows" || failed=1
echo "== cross-platform checks: $((SECONDS - start)) s"
exit $failed
