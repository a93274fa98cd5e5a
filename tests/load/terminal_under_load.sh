#!/usr/bin/env bash
# The tests that drive a shell or a terminal, run again and again while every core, the disk and
# memory are busy: a test that judges a state on a first look, or waits for the machine's speed
# instead of an event, fails here first. Each run must pass.
#
#   tests/load/terminal_under_load.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
command -v stress-ng > /dev/null || { echo "stress-ng is not installed" >&2; exit 1; }

# The cores that this process may use, as the load's size: under taskset that is fewer than the
# machine has.
cores=$(nproc)
scratch=$(mktemp -d)
stress-ng --cpu "$cores" --hdd 2 --hdd-bytes 64M --vm 1 --vm-bytes 256M --temp-path "$scratch" \
  --timeout 3600 --quiet &
load=$!
stop_load() {
  kill "$load" 2> /dev/null || true
  wait "$load" 2> /dev/null || true
  rm -rf "$scratch"
}
trap stop_load EXIT
echo "load: stress-ng on $cores cores, 2 disk writers, 1 memory worker"

repeat() {
  local times=$1 pattern=$2 started=$SECONDS
  ctest --test-dir "$build" -R "$pattern" --repeat "until-fail:$times" --output-on-failure -j1
  echo "-- $pattern, $times times each: $((SECONDS - started)) s"
}
repeat 10 '^cli\.test_background_run$'
repeat 3 '^cli\.test_(terminal|key_prompt|ending_signals)$'
