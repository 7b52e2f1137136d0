#!/usr/bin/env bash
# A stop of the sample update host's prepare once its nginx runs (prepare then still publishes
# the release and makes the installation, a few tenths of a second): as a Ctrl-C in a terminal
# gives it (SIGINT to prepare's whole process group) and as scripts/run passes its own stop on
# (SIGTERM to prepare alone). Either way prepare ends with 128 + the signal, says it was
# stopped, and its nginx is gone.
#   update_demo_stop_check.sh TOOL (sky_update_demo)
set -uo pipefail
tool=$1
failed=0
fail() { echo "FAILED: $*"; failed=1; }

t=$(mktemp -d)
trap '"$tool" stop "$t/demo" >/dev/null 2>&1; rm -rf "$t"' EXIT

# signal | sent to | prepare's status
rows=(
  "INT|group|130"
  "TERM|process|143"
)
for row in "${rows[@]}"; do
  IFS='|' read -r signal to want <<<"$row"
  # A prepare that ended before the signal came tells nothing: it is tried again.
  status=0
  for _ in 1 2 3; do
    "$tool" stop "$t/demo" >/dev/null 2>&1
    rm -rf "$t/demo"
    # Started with job control: a process group of its own, as a command a terminal runs has,
    # and SIGINT not ignored (without it bash starts a background job with SIGINT ignored).
    set -m
    "$tool" prepare "$t/demo" >"$t/out" 2>"$t/err" &
    prepare=$!
    set +m
    until [ -s "$t/demo/nginx/nginx.pid" ] || ! kill -0 "$prepare" 2>/dev/null; do sleep 0.005; done
    nginx=$(cat "$t/demo/nginx/nginx.pid" 2>/dev/null)
    if [ "$to" = group ]; then
      kill -s "$signal" -- "-$prepare" 2>/dev/null
    else
      kill -s "$signal" "$prepare" 2>/dev/null
    fi
    wait "$prepare"
    status=$?
    [ "$status" -eq 0 ] || break
  done
  what="SIG$signal to prepare's $to"
  if [ "$status" -eq 0 ]; then
    fail "$what: prepare ended before each of three signals"
    continue
  fi
  [ "$status" -eq "$want" ] || fail "$what: prepare ended with $status, not $want: $(cat "$t/err")"
  grep -q "^prepare was stopped by SIG$signal" "$t/err" || fail "$what: prepare did not say it was stopped: $(cat "$t/err")"
  [ ! -s "$t/out" ] || fail "$what: prepare printed settings of a host it stopped: $(cat "$t/out")"
  if [ -z "$nginx" ]; then
    fail "$what: nginx wrote no pid"
  elif tr '\0' ' ' 2>/dev/null <"/proc/$nginx/cmdline" | grep -qF "$t/demo/nginx"; then
    fail "$what: nginx (pid $nginx) still runs after prepare ended"
  fi
done
[ "$failed" -eq 0 ] && echo "prepare stopped by SIGINT to its group and by SIGTERM leaves no nginx"
exit "$failed"
