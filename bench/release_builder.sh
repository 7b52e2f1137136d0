#!/usr/bin/env bash
# Release build time against what a release manager could script instead, in the same run: a
# generated source tree (about 1,000 files, 250 MB, half of it incompressible) built into disc
# masters by our builder program (scan, one deflated archive per file and the MD5 of every file
# on every processor, the directory and the disc identity), and by the script: the archive
# folders made first in one pass, then zip -6 once per file (zip takes one archive per process),
# started directly by xargs on every processor, then md5sum over the tree on every processor.
# The tree is read once before timing; the two runs alternate and each timing is the best of
# five. Both outputs are checked: every archive of ours and of the script unzips to its source,
# and the script's MD5s equal our directory's. Ours also reports its CPU time (user + system)
# against its wall time. A ratio above 1 means ours is faster; it is the last line.
#   bench/release_builder.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target skyrill-release-builder >/dev/null
# Absolute, whether the build folder was given relative or absolute: the runs change folder.
builder=$(realpath "$build/src/skyrill-release-builder")
work=$(mktemp -d "${TMPDIR:-/tmp}/release_builder_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/src/"
cpus=$(nproc)

python3 - "$src" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(9)
for d in ["All/Aircraft", "All/Airfoils", "All/Instructions", "All/Output", "All/Weapons",
          "All/Custom Scenery", "All/Global Scenery", "All/Resources/plugins",
          "All/Resources/default scenery/900 red terrain",
          "All/Resources/bitmaps/Earth Orbit Textures", "All/Resources/menus/English",
          "All/Resources/text/English", "Macintosh", "Windows", "Linux"]:
    os.makedirs(os.path.join(root, d), exist_ok=True)
for f in ["All/Resources/menus/English/Skyrill.txt", "All/Resources/text/English/Skyrill.txt"]:
    open(os.path.join(root, f), "w").write("text\n")
words = [b"runway", b"approach", b"altitude", b"heading", b"flaps", b"throttle", b"mixture"]
for i in range(1000):
    folder = ["All/Aircraft/set %d" % (i % 20), "All/Resources/data %d" % (i % 10),
              "Windows", "Linux", "Macintosh"][i % 5]
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    size = random.randint(10_000, 490_000)
    if i % 2:
        data = os.urandom(size)
    else:
        data = b" ".join(random.choice(words) for _ in range(size // 7))[:size]
    open(os.path.join(root, folder, "file %04d.dat" % i), "wb").write(data)
PY
find "$src" -type f -print0 | xargs -0 cat >/dev/null
bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
files=$(find "$src" -type f | wc -l)

# What a release manager would script: the folders in one pass, then one zip per file on every
# processor, and md5sum on every processor (a few dozen files per process, so that the large
# files spread over the processors).
reference() {
  local out=$1
  cd "$src"
  find . -mindepth 1 -type d -printf '%P\0' | (cd "$out" && xargs -0 mkdir -p)
  find . -type f -printf '%P\0' | xargs -0 -P"$cpus" -I{} zip -q -X -j -6 "$out/{}.zip" {}
  find . -type f -print0 | xargs -0 -P"$cpus" -n $((files / (4 * cpus) + 1)) md5sum >"$out/md5.txt"
}
ours() {
  "$builder" --fps_test "--build_src=$src" "--build_dst=$1/"
}

# timed NAME CMD...: runs CMD with a fresh folder $work/NAME; prints its wall time and its CPU
# time (user + system, its child processes included).
timed() {
  local name=$1 TIMEFORMAT='%R %U %S'
  shift
  rm -rf "${work:?}/$name"
  mkdir -p "$work/$name"
  { time ("$@" "$work/$name" >/dev/null 2>&1); } 2>&1 | awk '{printf "%.3f %.3f\n", $1, $2 + $3}'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
best_ours="" best_ref="" cpu_ours=""
run_ours() {
  read -r t c < <(timed masters ours)
  echo "  ours run $r: wall $t s, CPU $c s"
  if [ -z "$best_ours" ] || awk -v t="$t" -v b="$best_ours" 'BEGIN {exit !(t < b)}'; then
    best_ours=$t
    cpu_ours=$c
  fi
}
run_ref() {
  read -r t c < <(timed ref reference)
  echo "  script run $r: wall $t s, CPU $c s"
  if [ -z "$best_ref" ] || awk -v t="$t" -v b="$best_ref" 'BEGIN {exit !(t < b)}'; then best_ref=$t; fi
}
for r in 1 2 3 4 5; do
  if ((r % 2)); then run_ours; run_ref; else run_ref; run_ours; fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The script's output: every archive unzips to its source, one MD5 line a file.
[ "$(find "$work/ref" -name '*.zip' | wc -l)" -eq "$files" ] || { echo "reference incomplete"; exit 1; }
[ "$(wc -l <"$work/ref/md5.txt")" -eq "$files" ] || { echo "reference md5sum incomplete"; exit 1; }
# Ours: every archive unzips to its source, and the directory lists the script's MD5s.
release="$work/masters/disk_0/Skyrill 9.10r1"
[ -f "$release/directory.txt.zip" ] || { echo "our build failed"; exit 1; }
checked=0
while IFS= read -r -d '' f; do
  rel=${f#"$src"}
  cmp -s <(unzip -p "$release/$rel.zip") "$f" || { echo "archive differs: $rel"; exit 1; }
  cmp -s <(unzip -p "$work/ref/$rel.zip") "$f" || { echo "script's archive differs: $rel"; exit 1; }
  checked=$((checked + 1))
done < <(find "$src" -type f -print0)
[ "$checked" -eq "$files" ] || { echo "checked $checked of $files"; exit 1; }
unzip -p "$release/directory.txt.zip" | awk '/^DIR / {d = substr($0, 5)} /^FILE / {
  n = split($0, f, " "); name = f[8]; for (i = 9; i <= n; i++) name = name " " f[i]; print f[7] "  " d name }' |
  sort >"$work/ours.md5"
sed 's|  \./|  |' "$work/ref/md5.txt" | sort >"$work/ref.md5"
cmp -s "$work/ours.md5" "$work/ref.md5" || { echo "our directory's MD5s differ from md5sum's"; exit 1; }

printf '  tree               %d files, %.1f MB; load average %s before, %s after\n' "$files" \
  "$(awk -v b="$bytes" 'BEGIN {print b / 1e6}')" "$load_before" "$load_after"
printf '  ours               %8.2f s wall, %.2f s CPU (wall/CPU %.2f)\n' "$best_ours" "$cpu_ours" \
  "$(awk -v w="$best_ours" -v c="$cpu_ours" 'BEGIN {print w / c}')"
printf '  zip -6 + md5sum    %8.2f s (xargs -P%d)\n' "$best_ref" "$cpus"
echo "ours/reference speed: $(awk -v o="$best_ours" -v r="$best_ref" 'BEGIN {printf "%.3f", r / o}') (reference: folders made first, xargs -P$cpus zip -6 per file, xargs -P$cpus md5sum)"
