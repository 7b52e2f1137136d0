#!/usr/bin/env bash
# The test seam check against the program's sources and against copies of them with one thing
# added: what a use from another unit looks like, and what must not hide one or count as one.
#   test_seam_check.sh SOURCE_ROOT (the project, holding scripts/ and src/)
set -uo pipefail
project=$1
check=$project/scripts/check_test_seams
failed=0
fail() { echo "FAILED: $*"; failed=1; }

out=$("$check" "$project/src") || fail "the program's own sources: $out"

t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

# name | file added to (under src/) | lines added | "pass", or the place the check must name
rows=(
  "a comment that names a seam|wizard/program_start.cpp|// slice_items_for_tests is set by the tests only|pass"
  "a block comment that names a seam|wizard/program_start.cpp|/* slice_items_for_tests\n   = 1; */ int sky_seam_probe;|pass"
  "a seam named inside a text|wizard/program_start.cpp|const char* sky_seam_probe = \"slice_items_for_tests\";|src/wizard/program_start.cpp:LAST"
  "a use from another unit|wizard/program_start.cpp|void sky_seam_probe() { slice_items_for_tests = 1; }|src/wizard/program_start.cpp:LAST"
  "a use from a C file|wizard/seam_probe.c|extern int slice_items_for_tests;\nvoid sky_seam_probe(void) { slice_items_for_tests = 1; }|src/wizard/seam_probe.c:1"
  "a use after a text that holds an opening block comment|wizard/program_start.cpp|const char* sky_seam_probe = \"/*\";\nvoid sky_seam_probe2() { slice_items_for_tests = 1; }|src/wizard/program_start.cpp:LAST"
  "a use after a text that holds a line comment, on its line|wizard/program_start.cpp|void sky_seam_probe() { const char* s = \"http://\"; slice_items_for_tests = 1; }|src/wizard/program_start.cpp:LAST"
  "a use after a text with an escaped quote and a comment marker|wizard/program_start.cpp|void sky_seam_probe() { const char* s = \"\\\\\"//\"; slice_items_for_tests = s[0]; }|src/wizard/program_start.cpp:LAST"
  "a use after a quote character|wizard/program_start.cpp|void sky_seam_probe() { char q = '\"'; slice_items_for_tests = q; }|src/wizard/program_start.cpp:LAST"
  "a use after a number with digit separators|wizard/program_start.cpp|void sky_seam_probe() { slice_items_for_tests = 1'000 + 2'000; }|src/wizard/program_start.cpp:LAST"
  "a use after a raw text over two lines|wizard/program_start.cpp|const char* sky_seam_probe = R\"x(/* \"\n)x\"; void sky_seam_probe2() { slice_items_for_tests = 1; }|src/wizard/program_start.cpp:LAST"
  "a use after a text continued over its line end, the next line holding an opening block comment|wizard/program_start.cpp|const char* sky_seam_probe = \"abc\\\\\n/* def\";\nvoid sky_seam_probe2() { slice_items_for_tests = 1; }|src/wizard/program_start.cpp:LAST"
  "a use after a character literal right after a keyword|wizard/program_start.cpp|int sky_seam_probe(int c) { switch (c) { case 0xf'f: return 1; case'\"': return \"/*\"[0]; } return 0; }\nvoid sky_seam_probe2() { slice_items_for_tests = 1; }|src/wizard/program_start.cpp:LAST"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name file lines want <<<"$row"
  rm -rf "$t/src" && cp -r "$project/src" "$t/"
  printf '%b\n' "$lines" >>"$t/src/$file"
  last=$(wc -l <"$t/src/$file")
  out=$("$check" "$t/src")
  status=$?
  if [ "$want" = pass ]; then
    [ $status -eq 0 ] || fail "$name: the check failed: $out"
  else
    want=${want/LAST/$last}
    [ $status -ne 0 ] || { fail "$name: the check passed"; continue; }
    grep -qx "    $t/$want" <<<"$out" || fail "$name: $t/$want is not named in: $out"
  fi
done

# A tree without sources proves nothing.
mkdir -p "$t/empty"
out=$("$check" "$t/empty") && fail "an empty tree passed: $out"
[ $failed -eq 0 ] && echo "every row held"
exit $failed
