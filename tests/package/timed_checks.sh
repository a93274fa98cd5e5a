# Sourced by the release checks: each check is timed and named, and a failing one is counted
# without stopping the others, so that one CI run shows every failure.
start=$SECONDS
failed=0
timed() { # timed NAME COMMAND...
  local name=$1 t0=$SECONDS
  shift
  echo "== $name"
  "$@" || { echo "FAIL: $name"; failed=1; }
  echo "== $name: $((SECONDS - t0)) s"
}
