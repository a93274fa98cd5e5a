#!/usr/bin/env bash
# Whole-process benchmark of the built program against /bin/true and against a floor, the same
# work in plain C (floor.c) built with the program's own hardening flags, all interleaved in one
# run. With --baseline, a second build of vornik (the last landed main, say) runs each case
# interleaved with the first, and the first's figures are also divided by the baseline's.
# Usage: bench/process.sh [--baseline path/to/other/vornik] [path/to/vornik] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
baseline=""
if [[ "${1:-}" == --baseline ]]; then
  baseline=$(realpath "${2:?--baseline needs a program}")
  shift 2
fi
vornik=$(realpath "${1:-$here/../build/release/vornik}")
rounds=${2:-500}
# The build writes the hardening flags that it compiled and linked the program with beside it.
flags_file=$(dirname "$vornik")/hardening-flags.txt
if [[ ! -f "$flags_file" ]]; then
  echo "process.sh: no $flags_file: the program's build folder writes it" >&2
  exit 2
fi
compile_flags=() link_flags=()
while read -r kind rest; do
  case $kind in
    compile) read -r -a compile_flags <<<"$rest" ;;
    link) read -r -a link_flags <<<"$rest" ;;
  esac
done <"$flags_file"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

${CXX:-c++} -std=c++20 -O2 -static -o "$work/process_bench" "$here/process_bench.cpp"
# The floor is built as the program is, and linked dynamically against the C library as it is.
${CC:-cc} -std=c17 -Wall -Wextra -Werror -O2 ${compile_flags[@]+"${compile_flags[@]}"} \
  -o "$work/floor" "$here/floor.c" ${link_flags[@]+"${link_flags[@]}"}

# Each program works in folders of its own: vornik's, the baseline's and the floor's.
programs=(vornik)
[[ -n "$baseline" ]] && programs+=(baseline)
for program in "${programs[@]}" floor; do
  prefix=""
  [[ $program == vornik ]] || prefix=$program-
  mkdir -p "$work/${prefix}none" "$work/${prefix}in" "$work/${prefix}out" \
    "$work/${prefix}in-same" "$work/${prefix}in-longer"
  printf ' 495\r\n08:15:00\r\n' >"$work/${prefix}out/VORNIKIN.DAT"
  : >"$work/${prefix}out/VORNIK.LOG" # grows by one line a run: a few KiB by the end
done
# The records that a sign-in meets: one that it writes over without a cut, and a longer one,
# which it cuts (a second sync). A record's length follows the second of the day (21 bytes at most
# seconds, 16 to 19 where the minute count has fewer digits), so that of a whole minute, 16 bytes,
# is the longest that no run after 01:40 cuts; one of 21 bytes would be cut in a third of the runs.
printf ' 835\r\n13:55:00\r\n' >"$work/record-same"
{
  printf ' 1065.017\r\n17:45:01\r\n'
  printf '%s\r\n' "a record that an editor left longer than a sign-in writes it"
} >"$work/record-longer"
mkdir -p "$work/biglog" "$work/hugerecord"
printf ' 495\r\n08:15:00\r\n' > "$work/biglog/VORNIKIN.DAT"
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
rows() {
  local program=$1 path=$2 prefix=$3 floor=""
  # pair LABEL: what the row of that label is divided by: the floor's row ("x pair 1") and the
  # baseline's ("x pair 2").
  pair() {
    local with=("")
    [[ -z "$floor" ]] || with=("floor $1")
    [[ $program != vornik || -z "$baseline" ]] || with+=("baseline $1")
    local IFS='|'
    [[ -n "${with[*]}" ]] && echo "${with[*]}" || echo -
  }
  [[ $program == floor ]] || floor=1
  echo "$program (no switch)${tab}$(pair "(no switch)")${tab}$work/${prefix}none${tab}-${tab}$path"
  echo "$program /i${tab}$(pair /i)${tab}$work/${prefix}in${tab}-${tab}$path${tab}/i"
  echo "$program /o, small log${tab}$(pair "/o, small log")${tab}$work/${prefix}out${tab}-${tab}$path${tab}/o"
  [[ $program != floor ]] || return 0
  floor=""
  echo "$program /i, record not cut${tab}$(pair "/i, record not cut")${tab}$work/${prefix}in-same${tab}copy:$work/record-same:$work/${prefix}in-same/VORNIKIN.DAT${tab}$path${tab}/i"
  echo "$program /i, longer record cut${tab}$(pair "/i, longer record cut")${tab}$work/${prefix}in-longer${tab}copy:$work/record-longer:$work/${prefix}in-longer/VORNIKIN.DAT${tab}$path${tab}/i"
  # The big cases share their files: each run leaves them as it found them.
  echo "$program /o, 1 GiB log${tab}$(pair "/o, 1 GiB log")${tab}$work/biglog${tab}truncate:$work/biglog/VORNIK.LOG:$biglog_length${tab}$path${tab}/o"
  echo "$program /o, 100 MB record${tab}$(pair "/o, 100 MB record")${tab}$work/hugerecord${tab}-${tab}$path${tab}/o"
}
{
  echo "/bin/true${tab}-${tab}$work/none${tab}-${tab}/bin/true"
  rows vornik "$vornik" ""
  [[ -z "$baseline" ]] || rows baseline "$baseline" baseline-
  rows floor "$work/floor" floor-
} | "$work/process_bench" "$rounds"
