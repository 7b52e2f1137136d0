#!/usr/bin/env bash
# The README's first command, scripts/run, headless (once on a display of the test's) in the tree
# the test command has just built (its own build step finds nothing to do), run to its end and
# stopped at known moments. After every run but the killed one nothing of the sample may be left
# running: no process whose command line or open files name build/demo (prepare, and nginx by its
# command line or its log), nor any that the run started (Xvfb, the installer and what it starts:
# each run is given a variable of its own that they inherit).
#   - killed (SIGKILL) once its sample host and Xvfb run: what it leaves running refuses no later
#     run;
#   - the sample update: status 0, the closing count says every file is as the release asks and
#     the run says where it saved the pictures of the pages,
#     while a second scripts/run started beside it is refused at once (status 1); Mesa's shader
#     cache is in the run's own folder (build/demo/cache/), not in the one the test gives;
#   - against a host that serves nothing (a name the sample host's nginx answers with its empty
#     default server) with a short page wait: it names the page that did not come and the log's
#     warning about the host, and fails;
#   - stopped by a Ctrl-C (SIGINT to its process group) during its build, by SIGTERM to the
#     script alone while prepare makes the sample host, by SIGHUP to the script alone once its
#     Xvfb runs, before the installer, and by SIGTERM to the script alone while the installer
#     shows its first page, headless and on a display of the test's (an Xvfb the test starts,
#     named in DISPLAY, which the run must name no Xvfb of its own for and leave running): it
#     says what it stopped and ends with 128 + the signal;
#   - --lang=xx in a locale that names no language of the installer's, with a 2 s page wait and
#     every pause of the run lasting 2 s once the installer's log names its chooser: the wait goes
#     by the clock and names the chooser; then a Ctrl-C during the closing check ends it with 130;
#   - once the installer has started the simulator's stand-in from the finish page and closed,
#     before the stand-in has noted its start: SIGTERM to the script alone as it begins to wait for
#     that note, and a Ctrl-C (which ends the stand-in too) while the run holds after the click on "Fly
#     Skyrill Now": the run says so, not as a failure, checks, and ends with 143 or 130.
# Each stop comes while the run holds at a named pipe (SKY_DEMO_GATE): the test sends the signal
# there and then lets the run go on. The stand-in holds there instead of its pause before its
# note, through a sleep first on the PATH.
#   tests/scripts/run_command_check.sh   (from the project's folder, its release tree built)
set -uo pipefail
failed=0
fail() { echo "FAILED: $*"; failed=1; }

demo=$PWD/build/demo
tool=$PWD/build/release/tests/support/sky_update_demo
t=$(mktemp -d)
test_xvfb=""  # the test's own X server, while it runs
trap 'exec 9>&-; [ -z "$test_xvfb" ] || kill "$test_xvfb" 2>/dev/null; rm -rf "$t"' EXIT
# Mesa's shader cache and any other cache of what the test starts stay out of the user's home;
# scripts/run gives its own programs a cache folder of the run's.
export XDG_CACHE_HOME=$t/cache
gate=$t/gate
mkfifo "$gate" || { echo "FAILED: no named pipe"; exit 1; }
printf '%s\n' "$demo" >"$t/demo"
# The variable every run is given; processes that inherit it are the run's.
tag=SKY_DEMO_RUN_OF_TEST=$t
printf '%s\n' "$tag" >"$t/tag"
printf '%s\n' "$PWD/build/release/src/skyrill-installer" >"$t/installer"

# The processes of the sample still running, one "pid: command line" line each.
left_of_run() {
  local p
  for p in $( { grep -lzF -f "$t/demo" /proc/[0-9]*/cmdline
                grep -lzxF -f "$t/tag" /proc/[0-9]*/environ
                find /proc/[0-9]*/fd -lname "$demo/*"; } 2>/dev/null | cut -d/ -f3 | sort -un); do
    echo "  $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
  done
}
# Fails when the run ($1) left anything of the sample running, names it and ends it.
check_nothing_left() {
  local left p
  left=$(left_of_run)
  [ -n "$left" ] || return 0
  fail "$1 left running:"
  echo "$left"
  for p in $(cut -d: -f1 <<<"$left"); do kill "$p" 2>/dev/null; done
  "$tool" stop "$demo" >/dev/null 2>&1
}
# Fails unless the run ($1) ended with status $2 and said each further line, whole.
expect_run() {
  local name=$1 want=$2 line
  shift 2
  [ "$run_status" -eq "$want" ] || fail "$name must end with status $want (it ended with $run_status)"
  for line; do grep -qxF -- "$line" <<<"$run_out" || fail "$name must say: $line"; done
}
# Fails when the run ($1) said a line that begins with any further argument.
expect_not_said() {
  local name=$1 start line
  shift
  for start; do
    while IFS= read -r line; do
      [[ "$line" != "$start"* ]] || fail "$name must not say: $line"
    done <<<"$run_out"
  done
}

# Starts scripts/run headless, with the environment settings and the command given (as env takes
# them), held at the named pipe; when the first setting is DISPLAY=..., on that display instead,
# as a user with a display starts it. In a process group of its own, as a terminal starts a
# command, so that a Ctrl-C can be sent to the group, and with the stop signals taken as a
# terminal gives them: a background job of a script, this one or the test command, starts with
# SIGINT ignored, and a test command started under nohup with SIGHUP ignored, which bash cannot
# undo. run is its pid.
start_held_run() {
  local screen=(SKY_DEMO_HEADLESS=1)
  if [[ $1 == DISPLAY=* ]]; then
    screen=(-u SKY_DEMO_HEADLESS "$1")
    shift
  fi
  set -m
  env --default-signal=INT,TERM,HUP "${screen[@]}" "$tag" SKY_DEMO_GATE="$gate" "$@" \
    </dev/null >"$t/out" 2>&1 &
  run=$!
  set +m
  # Opened once the run has started, so that nothing of the run holds the pipe open for writing:
  # the run's read there ends when this end is closed.
  exec 9<>"$gate"
}
# Waits until the run holds at the pipe (a program it started has it open); fails after five
# minutes, or when the run ends first, and stops it.
run_at_gate() {
  local deadline=$((SECONDS + 300)) c
  while kill -0 "$run" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    for c in $(cat "/proc/$run/task/$run/children" 2>/dev/null); do
      [ -n "$(find "/proc/$c/fd" -lname "$gate" 2>/dev/null)" ] && return 0
    done
    sleep 0.1
  done
  fail "$1 never came to its gate"
  kill -TERM "$run" 2>/dev/null
  return 1
}
# The run's output as run_out, shown.
show_run() {
  run_out=$(cat "$t/out")
  echo "$run_out"
}
# Lets the run go on from the pipe and waits for its end: run_status, and run_out.
finish_run() {
  exec 9>&-
  wait "$run"
  run_status=$?
  show_run
}

count="17 files listed: 15 as the release has them, 1 deleted as the release asks, 1 kept as the user changed it, 0 wrong"

# Killed where its sample host and Xvfb run: they stay, and the next run must not be refused.
what="scripts/run killed (SIGKILL) before the installer"
start_held_run SKY_DEMO_GATE_AT=installer scripts/run
run_at_gate "$what" && kill -KILL "$run"
exec 9>&-
wait "$run"
echo "($what: status $?)"
killed_left=$(left_of_run | awk -F: '{ print $1 }')

# The sample, held before its installer while a second run is started beside it. The output goes
# to a file, not through a pipe that a process left running would hold open.
what="scripts/run on the sample"
rm -rf "$demo/cache"
start_held_run SKY_DEMO_GATE_AT=installer scripts/run
if run_at_gate "$what, after a killed run"; then
  # What the killed run left has done its part: the run above came past its refusal.
  for p in $killed_left; do kill "$p" 2>/dev/null; done
  env "$tag" SKY_DEMO_HEADLESS=1 timeout 120 scripts/run </dev/null >"$t/second" 2>&1 9>&-
  second_status=$?
  cat "$t/second"
  if [ "$second_status" -ne 1 ] || [ "$(grep -c . "$t/second")" -ne 1 ] ||
     ! grep -q "^Another scripts/run is running in this checkout" "$t/second"; then
    fail "a second scripts/run beside the first must be refused at once with status 1 (it ended with $second_status) and one line that begins: Another scripts/run is running in this checkout"
  fi
fi
finish_run
if [ "$run_status" -ne 0 ] || [ "$(tail -n 1 <<<"$run_out")" != "$count" ]; then
  fail "$what must end with status 0 (it ended with $run_status) and its last line be"
  echo "  $count"
fi
[ -d "$demo/cache/mesa_shader_cache" ] ||
  fail "$what must keep Mesa's shader cache in its own folder, $demo/cache/mesa_shader_cache/"
grep -qxF "The pictures of the pages are in $PWD/demo-out/." <<<"$run_out" ||
  fail "$what must say where it saved the pictures of the pages, $PWD/demo-out/"
check_nothing_left "$what"

env "$tag" SKY_DEMO_HEADLESS=1 SKY_DEMO_PAGE_WAIT=15 scripts/run --pref:_update_host=nothing.test >"$t/out" 2>&1
run_status=$?
show_run
missed='page 3 (disk-space) did not come within 15 s: the installer still shows page 2, "Search for Updates".'
if [ "$run_status" -ne 1 ] || ! grep -qxF "$missed" <<<"$run_out" ||
   ! grep -q "^Its log says: the server list from nothing[.]test could not be had" <<<"$run_out"; then
  fail "scripts/run against a host that serves nothing must end with status 1 (it ended with $run_status) and say"
  echo "  $missed"
  echo "  Its log says: the server list from nothing.test could not be had ..."
fi
check_nothing_left "scripts/run against a host that serves nothing"

# Starts an X server of the test's own, as a user's display: test_xvfb is its pid, test_display
# its name. Fails when it does not take connections within ten seconds.
start_test_display() {
  local deadline=$((SECONDS + 10)) number=""
  rm -f "$t/display"
  Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$t/display" </dev/null >/dev/null 2>&1 &
  test_xvfb=$!
  while [ ! -s "$t/display" ] && kill -0 "$test_xvfb" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
  done
  [ -s "$t/display" ] && read -r number <"$t/display"
  test_display=:$number
  [ -n "$number" ] || { fail "the test's own Xvfb did not start"; return 1; }
}
# Fails unless the test's X server still runs after the run ($1), then ends it.
stop_test_display() {
  local stat=""
  { stat=$(<"/proc/$test_xvfb/stat"); } 2>/dev/null
  stat=${stat##*) }
  if [ -z "$stat" ] || [ "${stat%% *}" = Z ]; then fail "$1 must leave the display it was given running"; fi
  kill "$test_xvfb" 2>/dev/null
  wait "$test_xvfb" 2>/dev/null
  test_xvfb=""
}

# step held at (none: prepare, once its nginx runs) | signal | sent to | display (own: headless,
# the run's own Xvfb; test: the test's own Xvfb named in DISPLAY) | status | what it says
stops=(
  "build|INT|group|own|130|scripts/run was stopped by SIGINT during its build; nothing of the run had started."
  "|TERM|script|own|143|scripts/run was stopped by SIGTERM while it made the sample update host, which it stopped."
  "installer|HUP|script|own|129|scripts/run was stopped by SIGHUP before the installer started; it stopped its Xvfb and the sample update host."
  "welcome|TERM|script|own|143|scripts/run was stopped by SIGTERM and stopped the installer (no Quit; it ended with status 0), its Xvfb and the sample update host."
  "welcome|TERM|script|test|143|scripts/run was stopped by SIGTERM and stopped the installer (no Quit; it ended with status 0) and the sample update host."
)
for row in "${stops[@]}"; do
  IFS='|' read -r step signal to display want says <<<"$row"
  what="scripts/run stopped by SIG$signal to its $to at ${step:-prepare}"
  if [ "$display" = test ]; then
    what+=" on a display of the test's"
    start_test_display || continue
    # With a display the run leaves the language to the installer, which asks for it first
    # unless it is given or the locale names one of its own.
    start_held_run DISPLAY="$test_display" SKY_DEMO_GATE_AT="$step" scripts/run --lang=en
  else
    start_held_run SKY_DEMO_GATE_AT="$step" scripts/run
  fi
  if run_at_gate "$what"; then
    if [ "$to" = group ]; then kill -s "$signal" -- "-$run"; else kill -s "$signal" "$run"; fi
  fi
  finish_run
  expect_run "$what" "$want" "$says"
  check_nothing_left "$what"
  [ "$display" != test ] || stop_test_display "$what"
done

# The chooser run. Its pauses (sleep) go through a program first on the PATH that, while the
# installer's log names the chooser, makes every pause last 2 s and notes it: by the clock the
# 2 s wait ends after one or two of them, where a wait that counted its 0.2 s rounds would make
# ten.
mkdir "$t/bin"
cat >"$t/bin/sleep" <<EOF
#!/bin/sh
if grep -q '^Language chooser: ' '$PWD/build/release/src/Skyrill Installer Log.txt' 2>/dev/null; then
  echo '(a pause of 2 s)' >&2
  exec $(command -v sleep) 2
fi
exec $(command -v sleep) "\$@"
EOF
chmod +x "$t/bin/sleep"
what="scripts/run --lang=xx under LANG=C, stopped by a Ctrl-C during its check"
start_held_run SKY_DEMO_GATE_AT=check SKY_DEMO_PAGE_WAIT=2 LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C \
  PATH="$t/bin:$PATH" scripts/run --lang=xx
run_at_gate "$what" && kill -s INT -- "-$run"
finish_run
chooser="page 1 (welcome) did not come within 2 s: the installer waits at its language chooser (--lang=en, --lang=fr or --lang=de passes it)."
expect_run "$what" 130 "$chooser" "scripts/run was stopped by SIGINT during its check of the sample installation; it stopped its Xvfb and the sample update host."
pauses=$(sed "/^page 1 (welcome) did not come/q" <<<"$run_out" | grep -c '^(a pause of 2 s)$')
if [ "$pauses" -lt 1 ] || [ "$pauses" -ge 10 ]; then
  fail "$what: the 2 s page wait must end by the clock, after one or two pauses of 2 s (it took $pauses)"
fi
check_nothing_left "$what"

# The stops once the installer has started the simulator, before the stand-in notes its start:
# the stand-in's pause (a sleep whose parent's command line names the stand-in) holds at the pipe
# instead, and writes its pid and the stand-in's to $t/stand-in; each other pause of the run once
# the test has sent its stop is noted in $t/pauses.
mkdir "$t/note-bin"
cat >"$t/note-bin/sleep" <<EOF
#!/bin/sh
case "\$(tr '\\0' ' ' </proc/\$PPID/cmdline 2>/dev/null)" in
  *"/Skyrill 9/Skyrill "*) echo "\$\$ \$PPID" >'$t/stand-in'; exec cat '$gate' >/dev/null ;;
esac
[ ! -e '$t/stop-sent' ] || echo "\$*" >>'$t/pauses'
exec $(command -v sleep) "\$@"
EOF
chmod +x "$t/note-bin/sleep"
# Waits until the stand-in holds at the pipe and the installer has closed; fails after two
# minutes.
stand_in_at_gate() {
  local deadline=$((SECONDS + 120)) holder=""
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -s "$t/stand-in" ] && read -r holder _ <"$t/stand-in"
    if [ -n "$holder" ] && [ -n "$(find "/proc/$holder/fd" -lname "$gate" 2>/dev/null)" ] &&
       ! grep -qxzF -f "$t/installer" /proc/[0-9]*/cmdline 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  fail "$1: the simulator's stand-in never held before its note, or the installer did not close"
  return 1
}
# Waits (a minute at most) until the stand-in, let go on to its note, has ended.
stand_in_ended() {
  local deadline=$((SECONDS + 60)) stand_in=""
  [ -s "$t/stand-in" ] && read -r _ stand_in <"$t/stand-in"
  while [ -n "$stand_in" ] && [ -e "/proc/$stand_in" ] && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
}
simulator_stop="after the installer had started the simulator (the demo's stand-in) and closed as it does then (status 1); it stopped its Xvfb and the sample update host."
# The run's words on an installer that ended by itself: after a stop the stop's line says how it
# ended, and a stop that ends the wait for the stand-in's note is no failure.
ended_by_itself=("The installer started the simulator" "The installer was closed (Quit)." "The installer ended with status")

what="scripts/run stopped by SIGTERM to the script while the simulator's stand-in was yet to note its start"
rm -f "$t/stand-in" "$t/stop-sent" "$t/pauses"
start_held_run SKY_DEMO_GATE_AT=note PATH="$t/note-bin:$PATH" scripts/run
run_at_gate "$what" && stand_in_at_gate "$what" && kill -s TERM "$run"
finish_run
expect_run "$what" 143 "scripts/run was stopped by SIGTERM $simulator_stop" "$count"
expect_not_said "$what" "${ended_by_itself[@]}"
stand_in_ended
check_nothing_left "$what"

what="scripts/run stopped by a Ctrl-C after the click on Fly Skyrill Now, the stand-in yet to note its start"
rm -f "$t/stand-in" "$t/stop-sent" "$t/pauses"
start_held_run SKY_DEMO_GATE_AT=fly PATH="$t/note-bin:$PATH" scripts/run
run_at_gate "$what" && stand_in_at_gate "$what" && touch "$t/stop-sent" && kill -s INT -- "-$run"
finish_run
expect_run "$what" 130 "scripts/run was stopped by SIGINT $simulator_stop" "$count"
expect_not_said "$what" "${ended_by_itself[@]}"
[ ! -e "$demo/Skyrill 9/simulator-started.txt" ] || fail "$what: the Ctrl-C must have ended the stand-in before its note"
# The note that will not come is not awaited once the stop has come: the run pauses no more (a
# wait of its ten seconds would pause a hundred times).
pauses=$(grep -c . "$t/pauses" 2>/dev/null)
[ "${pauses:-0}" -eq 0 ] || fail "$what: it must not wait for the stand-in's note after the stop (it paused ${pauses} times)"
check_nothing_left "$what"
exit "$failed"
