#!/usr/bin/env bash
# The built programs carry no path into the build machine's source tree: outside the debug
# information (which keeps its paths for the debugger) no text names the tree by its absolute
# path, nor by the path from a build folder inside it, which is how the compiler sees a source
# when ccache rewrites its paths. An alert that names its source by __FILE__, or an assert's
# message, would put one there.
#   program_paths_check.sh SOURCE_ROOT PROGRAM...
set -uo pipefail
source_root=$1
shift
for tool in objcopy strings; do
  command -v "$tool" >/dev/null || { echo "FAILED: no $tool"; exit 1; }
done
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
failed=0
for program in "$@"; do
  if [ ! -f "$program" ]; then
    echo "FAILED: no program at $program"
    failed=1
    continue
  fi
  objcopy --strip-debug "$program" "$t/program" || { echo "FAILED: objcopy $program"; failed=1; continue; }
  strings -a "$t/program" >"$t/strings" || { echo "FAILED: strings $program"; failed=1; continue; }
  if grep -F -e "$source_root/" -e "../src/" "$t/strings" >"$t/found"; then
    echo "FAILED: $program names its sources by the build machine's paths:"
    sort -u "$t/found" | head -20
    failed=1
  fi
done
exit $failed
