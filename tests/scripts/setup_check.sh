#!/usr/bin/env bash
# scripts/setup with stub commands first on the PATH (dpkg-query, apt-get, systemctl, sudo) and a
# /run of its own (a tmpfs in a mount namespace of the test's), so that nothing of the machine's
# packages or services is touched. The stubs keep the state of a pretend nginx-light: whether
# each package is installed, what its install does to the server (starts it, or restarts the one
# that runs: a new pid), the systemd service's enabled and active states, and whether the
# machine runs systemd at all (/run/systemd/system). The pretend server is a process named nginx
# that /run/nginx.pid names, with the stop signals blocked: a signal setup sends it stays pending,
# where the test reads it, so no wait decides a row.
#   - nothing missing: no apt-get call, and one line says so;
#   - eject missing: the package list holds it, and only it is installed;
#   - a fresh machine whose install starts the package's server, without systemd and under it:
#     the server is stopped (and under systemd the service disabled);
#   - the user's server running, without systemd and under systemd (enabled and active), which
#     the install restarts with a new pid: it keeps running, its service as it was;
#   - under systemd, the user's service enabled but not running, which the install starts: it
#     keeps running.
# Where no mount namespace with a /run of its own can be made, the test says so and is skipped
# (status 77).
#   setup_check.sh SETUP (the project's scripts/setup)
set -uo pipefail
setup=$1

if [ -z "${SKY_SETUP_CHECK_INSIDE:-}" ]; then
  # As root a mount namespace will do; otherwise one in a user namespace of its own.
  for how in -m -rm; do
    if unshare "$how" --propagation private sh -c 'mount -t tmpfs tmpfs /run' 2>/dev/null; then
      SKY_SETUP_CHECK_INSIDE=1 exec unshare "$how" --propagation private "$BASH" "$0" "$@"
    fi
  done
  echo "SKIPPED: no mount namespace with a /run of its own can be made here (unshare -m and unshare -rm both failed)."
  exit 77
fi
mount -t tmpfs tmpfs /run || { echo "FAILED: no tmpfs on the namespace's /run"; exit 1; }

failed=0
fail() { echo "FAILED: $*"; failed=1; }
t=$(mktemp -d)
# Every pretend server ever started is named in $t/servers, and none outlives the test.
trap 'while read -r p; do kill -KILL "$p" 2>/dev/null; done <"$t/servers"; rm -rf "$t"' EXIT
: >"$t/servers"
mkdir "$t/bin" "$t/state" "$t/server"
cp "$(command -v sleep)" "$t/server/nginx"

# The pretend server: "sleep infinity" under the name nginx, SIGQUIT, SIGTERM and SIGINT blocked
# (the mask goes through exec), its pid in the package's pid file.
cat >"$t/state/start-server" <<EOF
#!/bin/sh
python3 -c 'import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGQUIT, signal.SIGTERM, signal.SIGINT})
os.execv(sys.argv[1], sys.argv[1:])' "$t/server/nginx" infinity </dev/null >/dev/null 2>&1 &
p=\$!
echo \$p >>"$t/servers"
# Named in the pid file once it is the server (python3 has made its exec).
while [ "\$(cat /proc/\$p/comm 2>/dev/null)" != nginx ]; do
  kill -0 \$p 2>/dev/null || { echo "the pretend server did not start" >&2; exit 1; }
  sleep 0.05
done
echo \$p >/run/nginx.pid
EOF
# Ends the server the pid file names, as a restart or a service stop does, and waits for it.
cat >"$t/state/end-server" <<'EOF'
#!/bin/sh
read -r p 2>/dev/null </run/nginx.pid || exit 0
kill -KILL "$p" 2>/dev/null
while [ -e "/proc/$p" ] && [ "$(cut -d' ' -f3 "/proc/$p/stat" 2>/dev/null)" != Z ]; do sleep 0.05; done
rm -f /run/nginx.pid
EOF
cat >"$t/bin/dpkg-query" <<EOF
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE...: "install ok installed NAME" for each installed one; it
# fails when any is unknown.
state=$t/state
shift 2
printf '%s\n' "\$@" >>"\$state/queried"
printf '%s\n' "\$@" | awk -v missing="\$state/missing" '
  BEGIN { while ((getline line < missing) > 0) gone[line] = 1 }
  \$0 in gone { print "dpkg-query: no packages found matching " \$0 > "/dev/stderr"; unknown = 1; next }
  { print "install ok installed " \$0 }
  END { exit unknown }'
EOF
cat >"$t/bin/apt-get" <<EOF
#!/bin/sh
state=$t/state
echo "apt-get \$*" >>"\$state/calls"
[ "\$1" = install ] || exit 0
for p; do
  [ "\$p" = nginx-light ] || continue
  case "\$(cat "\$state/install")" in
    starts)
      sh "\$state/start-server"
      # Under systemd the package enables its service for every boot and starts it.
      if [ -d /run/systemd/system ]; then echo enabled >"\$state/enabled"; echo active >"\$state/active"; fi ;;
    restarts)
      sh "\$state/end-server"
      sh "\$state/start-server" ;;
  esac
done
exit 0
EOF
cat >"$t/bin/systemctl" <<EOF
#!/bin/sh
state=$t/state
echo "systemctl \$*" >>"\$state/calls"
case "\$*" in
  "is-enabled nginx") cat "\$state/enabled" ;;
  "is-active nginx") cat "\$state/active" ;;
  "disable --now nginx")
    echo disabled >"\$state/enabled"
    echo inactive >"\$state/active"
    sh "\$state/end-server" ;;
esac
exit 0
EOF
# Root runs every command itself; should the test run otherwise, no real sudo may take the
# commands past the stubs.
printf '#!/bin/sh\nexec "$@"\n' >"$t/bin/sudo"
chmod +x "$t/bin/"* "$t/state/start-server" "$t/state/end-server"

# The server of pid $1: "running" (there, named nginx, no signal pending), "signalled" (a signal
# was sent to it) or "gone".
server_state() {
  local stat pending
  if [ "$(cat "/proc/$1/comm" 2>/dev/null)" != nginx ]; then echo gone; return; fi
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo gone; return; }
  stat=${stat##*) }
  [ "${stat%% *}" != Z ] || { echo gone; return; }
  pending=$(awk '/^(ShdPnd|SigPnd):/ { s = s $2 } END { print s }' "/proc/$1/status" 2>/dev/null)
  if [ -n "$(tr -d 0 <<<"$pending")" ]; then echo signalled; else echo running; fi
}

present_line="Every Debian package the build, the tests and the benchmarks need is present: nothing to install."
# name | systemd | user's server running before | service enabled | service active | missing |
# what the install does | apt-get install's packages (none: no apt-get call) | server after
# (none, stopped, running) | service enabled after
rows=(
  "nothing missing|0|0|||||none|none|"
  "eject missing|0|0|||eject||eject|none|"
  "a fresh machine without systemd|0|0|||nginx-light|starts|nginx-light|stopped|"
  "a fresh machine under systemd|1|0|disabled|inactive|nginx-light|starts|nginx-light|stopped|disabled"
  "the user's server without systemd, restarted by the install|0|1|||nginx-light|restarts|nginx-light|running|"
  "the user's server under systemd, restarted by the install|1|1|enabled|active|nginx-light|restarts|nginx-light|running|enabled"
  "the user's service enabled but stopped, started by the install|1|0|enabled|inactive|nginx-light|starts|nginx-light|running|enabled"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name systemd before enabled active missing install want_apt want_server want_enabled <<<"$row"
  rm -rf /run/systemd /run/nginx.pid "$t/state/calls" "$t/state/queried"
  [ "$systemd" = 0 ] || mkdir -p /run/systemd/system
  printf '%s\n' $missing >"$t/state/missing"
  echo "$install" >"$t/state/install"
  echo "${enabled:-not-found}" >"$t/state/enabled"
  echo "${active:-inactive}" >"$t/state/active"
  [ "$before" = 0 ] || sh "$t/state/start-server"
  out=$(PATH="$t/bin:$PATH" "$setup" 2>&1)
  status=$?
  [ "$status" -eq 0 ] || fail "$name: setup ended with status $status: $out"

  installs=$(grep '^apt-get install ' "$t/state/calls" 2>/dev/null)
  if [ "$want_apt" = none ]; then
    [ ! -s "$t/state/calls" ] || ! grep -q '^apt-get' "$t/state/calls" ||
      fail "$name: apt-get must not be called, it was: $(grep '^apt-get' "$t/state/calls" | tr '\n' ';')"
    grep -qxF -- "$present_line" <<<"$out" || fail "$name: setup must say: $present_line (it said: $out)"
  else
    [ "${installs##* }" = "$want_apt" ] && [ "$(wc -l <<<"$installs")" -eq 1 ] ||
      fail "$name: apt-get must install $want_apt alone, its calls were: $(tr '\n' ';' 2>/dev/null <"$t/state/calls")"
    ! grep -qxF -- "$present_line" <<<"$out" || fail "$name: setup says every package is present, with $want_apt missing"
  fi
  grep -qx eject "$t/state/queried" 2>/dev/null || fail "$name: the package list must hold eject"

  pid=""
  read -r pid 2>/dev/null </run/nginx.pid
  state=gone
  [ -z "$pid" ] || state=$(server_state "$pid")
  case "$want_server" in
    none) [ "$state" = gone ] || fail "$name: no server may run, one does ($state)" ;;
    stopped) [ "$state" != running ] || fail "$name: the package's server must be stopped, it still runs" ;;
    running) [ "$state" = running ] || fail "$name: the user's server must keep running, it is $state" ;;
  esac
  if [ -n "$want_enabled" ] && [ "$(cat "$t/state/enabled")" != "$want_enabled" ]; then
    fail "$name: the service must be $want_enabled afterwards, it is $(cat "$t/state/enabled")"
  fi
  [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null
done

[ "$failed" -eq 0 ] && echo "scripts/setup: every row as expected"
exit "$failed"
