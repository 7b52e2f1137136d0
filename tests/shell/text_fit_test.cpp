// Texts fitted to the boxes of the alert and question screens, measured as 10 units a
// character (a UTF-8 sequence is one character).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/text_fit.h"

namespace {

using lines = std::vector<std::string>;

float ten_a_character(const std::string& text) {
  float w = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) w += 10;
  return w;
}

const std::string dots = "\xE2\x80\xA6";

TEST(TextFit, LinesBreakAtSpacesOrInsideWordsNoLineCanHold) {
  struct row {
    std::string text;
    float width;
    lines expected;
  } rows[] = {
      {"short", 100, {"short"}},
      {"", 100, {""}},
      // At the last space that keeps the line inside; the space is not drawn.
      {"one two three", 70, {"one two", "three"}},
      {"one two   three", 70, {"one two", "three"}},
      // A path longer than a line breaks inside it, where the line is full.
      {"/abcdefghij/klm", 50, {"/abcd", "efghi", "j/klm"}},
      {"File: /abcdefghij", 100, {"File: /abc", "defghij"}},
      // A word that fits a line of its own goes to the next line whole.
      {"File: abcdefgh", 100, {"File:", "abcdefgh"}},
      // Line breaks stay, each CR and LF one, and blank lines with them.
      {"a\n\nb", 100, {"a", "", "b"}},
      {"a\r\nb", 100, {"a", "", "b"}},
      {"a\n  b", 100, {"a", "b"}},
      // A character is never split; one wider than the line still takes a line.
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 20, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
      {"abc", 5, {"a", "b", "c"}},
  };
  for (const row& r : rows) {
    const lines got = fit_lines(r.text, r.width, ten_a_character);
    EXPECT_EQ(got, r.expected) << r.text;
    // Every line fits, but for a lone character wider than the line.
    for (const std::string& l : got) EXPECT_TRUE(l.size() <= 1 || ten_a_character(l) <= r.width) << r.text;
  }
  EXPECT_EQ(fit_lines("one two three", 70, nullptr), lines{"one two three"}) << "nothing measured, nothing broken";
}

// As few lines as fit_lines makes, with the words spread evenly over them: no short last line
// left over from full ones.
TEST(TextFit, EvenLinesAreNoMoreAndNoWiderThanNeeded) {
  struct row {
    std::string text;
    float width;
    lines expected;
  } rows[] = {
      {"short", 100, {"short"}},
      {"aa bb cc dd ee", 110, {"aa bb cc", "dd ee"}},          // not "aa bb cc dd" and "ee"
      {"aaaaaa bbbbbb c d e f", 120, {"aaaaaa", "bbbbbb", "c d e f"}},  // not "bbbbbb c d e" and "f"
      {"one two\nthree four five", 200, {"one two", "three four five"}},
      // A word wider than the width is broken as fit_lines breaks it.
      {"abcdefghij", 50, {"abcde", "fghij"}},
      {"abcdefghij kl", 50, {"abcde", "fghij", "kl"}},
  };
  for (const row& r : rows) {
    const lines got = fit_lines_evenly(r.text, r.width, ten_a_character);
    EXPECT_EQ(got, r.expected) << r.text;
    EXPECT_EQ(got.size(), fit_lines(r.text, r.width, ten_a_character).size()) << r.text;
    for (const std::string& l : got) EXPECT_LE(ten_a_character(l), r.width) << r.text;
  }
}

// Too many lines: the paragraph with the most gives them up, and its last kept line says so.
TEST(TextFit, TheLongestParagraphIsCutWithAnEllipsis) {
  const std::string heading = "Error:", path = "/aaaaaaaaaa/bbbbbbbbbb/cccccccccc/dd", advice = "Go on?";
  const std::string text = heading + "\n" + path + "\n" + advice;
  EXPECT_EQ(fit_lines(text, 100, 6, ten_a_character).size(), 6u) << "all of it fits";
  const lines cut = fit_lines(text, 100, 4, ten_a_character);
  EXPECT_EQ(cut, (lines{heading, "/aaaaaaaaa", "a/bbbbbbb" + dots, advice}));
  for (const std::string& l : cut) EXPECT_LE(ten_a_character(l), 100);

  // Of equally long paragraphs the later one gives up its lines first.
  EXPECT_EQ(fit_lines("aaaa bbbb\ncccc dddd", 40, 3, ten_a_character), (lines{"aaaa", "bbbb", "ccc" + dots}));
  // More paragraphs than lines: the first are kept and the last kept line is marked once.
  EXPECT_EQ(fit_lines("a\nb\nc", 100, 2, ten_a_character), (lines{"a", "b" + dots}));
  EXPECT_EQ(fit_lines("aaaa bbbb\nc\nd", 40, 1, ten_a_character), (lines{"aaa" + dots}));
  EXPECT_EQ(fit_lines("anything", 100, 0, ten_a_character), lines{"anything"}) << "one line at least";
}

// A block stays where it is wanted when it fits above its lowest line, rises when it does not,
// and is cut when even the room above is too small.
TEST(TextFit, BlocksRiseBeforeTheyAreCut) {
  const std::string three = "aaaa bbbb cccc";  // three lines at width 40
  fitted_block b = fit_block(three, 40, 100, 120, 80, ten_a_character);
  EXPECT_EQ(b.top, 100);
  EXPECT_EQ(b.lines.size(), 3u);
  b = fit_block(three + " dddd", 40, 100, 120, 80, ten_a_character);
  EXPECT_EQ(b.top, 110);
  EXPECT_EQ(b.lines.size(), 4u);
  b = fit_block(three + " dddd eeee ffff", 40, 100, 120, 80, ten_a_character);
  EXPECT_EQ(b.top, 120);
  EXPECT_EQ(b.lines, (lines{"aaaa", "bbbb", "cccc", "dddd", "eee" + dots})) << "five lines from 120 to 80";
}

}  // namespace
