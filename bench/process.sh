#!/usr/bin/env bash
# Whole-process benchmark of the built program against /bin/true, interleaved in one run.
# Usage: bench/process.sh [path/to/vornik] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vornik=$(realpath "${1:-$here/../build/release/vornik}")
rounds=${2:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

${CXX:-c++} -std=c++20 -O2 -static -o "$work/process_bench" "$here/process_bench.cpp"

mkdir -p "$work/none" "$work/in" "$work/out" "$work/biglog" "$work/hugerecord"
printf ' 495\r\n08:15:00\r\n' > "$work/out/VORNIKIN.DAT"
printf ' 495\r\n08:15:00\r\n' > "$work/biglog/VORNIKIN.DAT"
: > "$work/out/VORNIK.LOG"  # grows by one line a run: a few KiB by the end
truncate -s 1G "$work/biglog/VORNIK.LOG"
# A record whose first line is 100 MB of digits: the sign-out must fail fast, in bounded memory.
head -c 100000000 /dev/zero | tr '\0' '1' > "$work/hugerecord/VORNIKIN.DAT"
printf '\r\n08:15:00\r\n' >> "$work/hugerecord/VORNIKIN.DAT"

# label, paired with, directory, preparation, program and arguments
tab=$'\t'
"$work/process_bench" "$rounds" <<LIST
/bin/true${tab}-${tab}$work/none${tab}-${tab}/bin/true
vornik (no switch)${tab}-${tab}$work/none${tab}-${tab}$vornik
vornik /i${tab}-${tab}$work/in${tab}-${tab}$vornik${tab}/i
vornik /o, small log${tab}-${tab}$work/out${tab}-${tab}$vornik${tab}/o
vornik /o, 1 GiB log${tab}-${tab}$work/biglog${tab}truncate:$work/biglog/VORNIK.LOG:1073741824${tab}$vornik${tab}/o
vornik /o, 100 MB record${tab}-${tab}$work/hugerecord${tab}-${tab}$vornik${tab}/o
LIST
