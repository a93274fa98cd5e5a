#!/usr/bin/env bash
# Whole-process benchmark of the built program against /bin/true and against a floor, the same
# work in plain C (floor.c) built with the release flags, all interleaved in one run.
# Usage: bench/process.sh [path/to/vornik] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vornik=$(realpath "${1:-$here/../build/release/vornik}")
rounds=${2:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

${CXX:-c++} -std=c++20 -O2 -static -o "$work/process_bench" "$here/process_bench.cpp"
# The hardened flags of the package build, linked dynamically against the C library.
${CC:-cc} -std=c17 -Wall -Wextra -Werror -O2 -fstack-protector-strong -U_FORTIFY_SOURCE \
  -D_FORTIFY_SOURCE=3 -fcf-protection -fPIE -pie -Wl,-z,relro,-z,now \
  -o "$work/floor" "$here/floor.c"

mkdir -p "$work/none" "$work/in" "$work/out" "$work/biglog" "$work/hugerecord" \
  "$work/floor-in" "$work/floor-out"
printf ' 495\r\n08:15:00\r\n' > "$work/out/VORNIKIN.DAT"
printf ' 495\r\n08:15:00\r\n' > "$work/floor-out/VORNIKIN.DAT"
printf ' 495\r\n08:15:00\r\n' > "$work/biglog/VORNIKIN.DAT"
: > "$work/out/VORNIK.LOG"  # both grow by one line a run: a few KiB by the end
: > "$work/floor-out/VORNIK.LOG"
# 1 GiB, sparse but for its last lines: a real log's last block holds lines already. Cut back to
# a length inside that block before each run, the appended line stays in it; a length at a hole's
# end would have each run allocate a block (and the cut free it), a cost that grows with
# nothing but this set-up, and that the sync at the close brings into the timing.
truncate -s $((1073741824 - 4096)) "$work/biglog/VORNIK.LOG"
for _ in $(seq 57); do  # 57 lines of 54 bytes: the file ends 1018 bytes short of 1 GiB
  printf 'In > 08:15:00  Out > 16:30:00  Elapsed (min.) >  495\r\n'
done >> "$work/biglog/VORNIK.LOG"
biglog_length=$(stat -c %s "$work/biglog/VORNIK.LOG")
# A record whose first line is 100 MB of digits: the sign-out must fail fast, in bounded memory.
head -c 100000000 /dev/zero | tr '\0' '1' > "$work/hugerecord/VORNIKIN.DAT"
printf '\r\n08:15:00\r\n' >> "$work/hugerecord/VORNIKIN.DAT"

# label, paired with, directory, preparation, program and arguments
tab=$'\t'
"$work/process_bench" "$rounds" <<LIST
/bin/true${tab}-${tab}$work/none${tab}-${tab}/bin/true
vornik (no switch)${tab}floor (no switch)${tab}$work/none${tab}-${tab}$vornik
floor (no switch)${tab}-${tab}$work/none${tab}-${tab}$work/floor
vornik /i${tab}floor /i${tab}$work/in${tab}-${tab}$vornik${tab}/i
floor /i${tab}-${tab}$work/floor-in${tab}-${tab}$work/floor${tab}/i
vornik /o, small log${tab}floor /o, small log${tab}$work/out${tab}-${tab}$vornik${tab}/o
floor /o, small log${tab}-${tab}$work/floor-out${tab}-${tab}$work/floor${tab}/o
vornik /o, 1 GiB log${tab}-${tab}$work/biglog${tab}truncate:$work/biglog/VORNIK.LOG:$biglog_length${tab}$vornik${tab}/o
vornik /o, 100 MB record${tab}-${tab}$work/hugerecord${tab}-${tab}$vornik${tab}/o
LIST
