#!/usr/bin/env bash
# A stop of the sample update host's prepare once its nginx runs: as a Ctrl-C in a terminal
# gives it (SIGINT to prepare's whole process group) and as scripts/run passes its own stop on
# (SIGTERM to prepare alone). Either way prepare ends with 128 + the signal, says it was
# stopped, prints no settings, and its nginx is gone. prepare is held at a named pipe once its
# nginx runs (SKY_DEMO_GATE): the signal comes while it waits there, and the test then lets it go.
# (A prepare that never comes there fails the test within two minutes.)
#   update_demo_stop_check.sh TOOL (sky_update_demo)
set -uo pipefail
tool=$1
failed=0
fail() { echo "FAILED: $*"; failed=1; }

t=$(mktemp -d)
trap 'exec 9>&-; "$tool" stop "$t/demo" >/dev/null 2>&1; rm -rf "$t"' EXIT
mkfifo "$t/gate" || { echo "FAILED: no named pipe"; exit 1; }

# signal | sent to | prepare's status
rows=(
  "INT|group|130"
  "TERM|process|143"
)
for row in "${rows[@]}"; do
  IFS='|' read -r signal to want <<<"$row"
  what="SIG$signal to prepare's $to"
  "$tool" stop "$t/demo" >/dev/null 2>&1
  rm -rf "$t/demo"
  # Started with job control: a process group of its own, as a command a terminal runs has,
  # and SIGINT not ignored (without it bash starts a background job with SIGINT ignored).
  set -m
  SKY_DEMO_GATE="$t/gate" "$tool" prepare "$t/demo" >"$t/out" 2>"$t/err" &
  prepare=$!
  set +m
  # The test holds the pipe open (for reading and writing, which never waits), so prepare,
  # once it has opened it too, reads from it until the test closes it.
  exec 9<>"$t/gate"
  held=""
  deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if ls -l "/proc/$prepare/fd" 2>/dev/null | grep -qF -- "-> $t/gate"; then held=1; break; fi
    kill -0 "$prepare" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$held" ]; then
    exec 9>&-
    kill -KILL "$prepare" 2>/dev/null
    wait "$prepare"
    fail "$what: prepare never came to its gate: $(cat "$t/err")"
    continue
  fi
  nginx=$(cat "$t/demo/nginx/nginx.pid" 2>/dev/null)
  if [ "$to" = group ]; then
    kill -s "$signal" -- "-$prepare"
  else
    kill -s "$signal" "$prepare"
  fi
  exec 9>&-
  wait "$prepare"
  status=$?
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
