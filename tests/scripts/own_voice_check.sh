#!/usr/bin/env bash
# The own-voice check against the project and against small trees of one file each: what a
# comment, a text or a test name that presents the code as a copy looks like, and what must
# not count as one. The word is built here too, so that this file passes the check itself.
#   own_voice_check.sh SOURCE_ROOT (the project, holding scripts/)
set -uo pipefail
project=$1
check=$project/scripts/check_own_voice
w=orig
w+=inal
W=Orig
W+=inal
failed=0
fail() { echo "FAILED: $*"; failed=1; }

out=$("$check") || fail "the project: $out"

t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT

# name | file | lines | "pass", or the line the check must name
rows=(
  "a comment|src/a.cpp|int a;\n// Replaces the $w's window.|2"
  "a phrase in a script|scripts/s|# as the $w did\nexit 0|1"
  "a capital and a curly apostrophe|README.md|The ${W}’s way.|1"
  "a test name|tests/a_test.cpp|TEST(A, KeepsThe${W}Order) {}|1"
  "a snake-case name|tests/b_test.cpp|void the_${w}_order();|1"
  "over a line end, after a comment marker|src/b.h|// Stands in for the\n// $w clock.|2"
  "over a line end in a script|scripts/t|# stands in for the\n#   $w one|2"
  "over a line end, with tabs|src/e.h|// Stands in for the\t\n\t//\t$w clock.|2"
  "a tab between the words|src/f.cpp|int f;  // as the\t$w did|1"
  "the word's, with no \"the\"|src/g.cpp|// Keeps $w's rounding.|1"
  "a name that holds the word|tests/c_test.cpp|int (*const ${w}_md5)() = nullptr;|pass"
  "the word after another|tests/d_test.cpp|// decodes to the decoded $w turned upside down|pass"
  "the word inside another word|src/c.cpp|// breathe ${w}ally, unoriginal|pass"
  "a line that ends with the word, then another|src/d.cpp|// the\nint ${w}_size;|pass"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name file lines want <<<"$row"
  rm -rf "$t/tree" && mkdir -p "$t/tree/$(dirname "$file")"
  printf '%b\n' "$lines" >"$t/tree/$file"
  out=$("$check" "$t/tree")
  status=$?
  if [ "$want" = pass ]; then
    [ $status -eq 0 ] || fail "$name: the check failed: $out"
  else
    [ $status -ne 0 ] || { fail "$name: the check passed: $out"; continue; }
    grep -q "^$file:$want: " <<<"$out" || fail "$name: $file:$want is not named in: $out"
  fi
done

# A picture is no text: the word inside one counts for nothing, and a tree of nothing else
# proves nothing.
rm -rf "$t/tree" && mkdir -p "$t/tree"
printf '\x89PNG\r\n\x1a\n\0the %s\n' "$w" >"$t/tree/a.png"
out=$("$check" "$t/tree") && fail "a tree without text files passed: $out"
grep -q "no text files" <<<"$out" || fail "a tree without text files: $out"
[ $failed -eq 0 ] && echo "every row held"
exit $failed
