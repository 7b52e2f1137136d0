#!/usr/bin/env bash
# Repeated starts on a busy machine: the web updater started STARTS times in a row on an Xvfb of
# its own, started as xvfb-run starts one (it resets whenever its last client leaves), while a
# busy loop runs on every processor. Each start runs until its log shows the window opened (the
# pixel format is logged right after the window and its context are made) or until it ends by
# itself, and is then asked to quit (SIGTERM). The last line counts the starts that opened
# their window ("60 of 60 opened"); the lines before it give each start that did not, with what
# it wrote on standard error. Not run by the tests: it takes a minute or two and loads the
# whole machine.
#   bench/busy_start.sh [BUILD_DIR] [STARTS]     (default build/release, 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
starts=${2:-60}
cmake --build "$build" --target skyrill-installer >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/sky_busy_start_XXXXXX")
# Mesa keeps its shader cache in the bench's own folder, not in the user's home.
export XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CACHE_HOME"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp "$build/src/skyrill-installer" "$work/"
cp -r "$build/src/Resources" "$work/"
mkdir -p "$work/home/.config"
log="$work/Skyrill Installer Log.txt"

# Xvfb writes its display number to the descriptor -displayfd names once it takes connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 number <"$work/display" || { echo "Xvfb did not start"; exit 1; }
display=":$number"

for ((i = 0; i < $(nproc); ++i)); do
  (while :; do :; done) &
  pids+=($!)
done

opened=0
for ((n = 1; n <= starts; ++n)); do
  rm -f "$log"
  (cd "$work" && exec env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY="$display" HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/.config" LIBGL_ALWAYS_SOFTWARE=1 ./skyrill-installer --lang=en \
    >/dev/null 2>"$work/err.txt") &
  program=$!
  for ((tick = 0; tick < 600; ++tick)); do
    grep -q '^AGL_RGBA' "$log" 2>/dev/null && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.05
  done
  if grep -q '^AGL_RGBA' "$log" 2>/dev/null; then
    opened=$((opened + 1))
  else
    echo "start $n: no window; standard error: $(tr '\n' ' ' <"$work/err.txt")"
  fi
  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
done
echo "$opened of $starts opened"
