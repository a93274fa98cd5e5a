#!/bin/sh
# Runs a command on two of the cores that this process may use, as CI's smallest machine has.
set -eu
cores=$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0))[:2], sep=",")')
exec taskset -c "$cores" "$@"
