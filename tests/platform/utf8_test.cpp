// The UTF-8 helpers every layer shares: a text in another encoding told from UTF-8, code points
// without a UTF-8 form refused, and stepping that lands on character starts from anywhere.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, ValidityIsStructural) {
  struct row {
    std::string text;
    bool valid;
  } rows[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9t\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE9t\xE9", false},          // Latin-1 / Mac Roman
      {"a\xE2\x82", false},          // cut by the end
      {"\xC3Z", false},              // cut by a letter
      {"\x80", false},               // a stray continuation
      {"\xF8\x80\x80\x80\x80", false},
      {"\xED\xA0\x80", true},        // a surrogate's form passes: only the structure is looked at
  };
  for (const row& r : rows) EXPECT_EQ(utf8_valid(r.text), r.valid) << r.text;
}

// A well-formed character is the shortest form of a code point that has one; at each length's
// edge, the first code point of the length is taken and the last of the length before, written
// long, is not.
TEST(Utf8, AWellFormedCharacterIsTheShortestFormOfACodePoint) {
  struct row {
    std::string text;
    int length;
    unsigned code;  // when the length is not 0
  } rows[] = {
      {"a", 1, 'a'},
      {"\xC2\x80", 2, 0x80},
      {"\xC1\xBF", 0, 0},  // U+007F in two bytes
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE0\x9F\xBF", 0, 0},  // U+07FF in three
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x8F\xBF\xBF", 0, 0},  // U+FFFF in four
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xED\xA0\x80", 0, 0},  // a surrogate
      {"\xE2\x82", 0, 0},       // cut by the end
      {"\xBF", 0, 0},            // a stray continuation
  };
  for (const row& r : rows) {
    unsigned code = 0;
    EXPECT_EQ(utf8_well_formed_length(r.text.data(), r.text.data() + r.text.size(), &code), r.length) << r.text;
    if (r.length) {
      EXPECT_EQ(code, r.code) << r.text;
    }
  }
  // C1, and the two separators; not their neighbours.
  for (unsigned code : {0x80u, 0x85u, 0x9Fu, 0x2028u, 0x2029u}) EXPECT_TRUE(utf8_breaks_lines(code)) << code;
  for (unsigned code : {0x7Fu, 0xA0u, 0x2027u, 0x202Au}) EXPECT_FALSE(utf8_breaks_lines(code)) << code;
}

TEST(Utf8, EncodingRefusesWhatHasNoForm) {
  char out[4];
  EXPECT_EQ(utf8_encode(0xD800, out), 0);
  EXPECT_EQ(utf8_encode(0xDFFF, out), 0);
  EXPECT_EQ(utf8_encode(0x110000, out), 0);
  EXPECT_EQ(utf8_encode(static_cast<unsigned>(-1), out), 0);
  std::string s;
  utf8_append(s, 0xE9);
  utf8_append(s, 0xD800);
  utf8_append(s, 0x20AC);
  EXPECT_EQ(s, "\xC3\xA9\xE2\x82\xAC");
}

TEST(Utf8, SteppingLandsOnCharacterStarts) {
  const std::string s = "a\xC3\xA9\xE2\x82\xAC" "b";  // starts at 0, 1, 3, 6; length 7
  const char* b = s.data();
  const char* e = b + s.size();
  struct row {
    int from, next, prev;
  } rows[] = {
      {0, 1, -1}, {1, 3, 0}, {2, 3, 0},  // inside the é: its end, and the character before it
      {3, 6, 1},  {4, 6, 1}, {6, 7, 3},  {7, 7, 6},
  };
  for (const row& r : rows) {
    EXPECT_EQ(utf8_next(b + r.from, b, e) - b, r.next) << r.from;
    EXPECT_EQ(utf8_prev_pos(b, e, r.from), r.prev) << r.from;
  }
  EXPECT_EQ(utf8_cut(s, 5), 3u);
  EXPECT_EQ(utf8_cut(s, 100), s.size());
}

// The marks read as part of the character before them, whatever locale the program runs in
// (the test's is the C locale, which knows nothing beyond ASCII).
TEST(Utf8, MarksOfNoWidthJoinTheCharacterBefore) {
  struct row {
    unsigned code;
    bool joins;
  } rows[] = {
      {0x0301, true},   // combining acute accent
      {0x0327, true},   // combining cedilla
      {0x20D7, true},   // combining arrow above, in a block of its own
      {0x200D, true},   // zero-width joiner
      {0xFE0F, true},   // variation selector
      {'a', false},     {0x00E9, false},  // é composed
      {0x4E2D, false},  // a wide character
      {0, false},       // what a stray byte decodes to
      {0x110000, false},
  };
  for (const row& r : rows) EXPECT_EQ(utf8_joins_previous(r.code), r.joins) << std::hex << r.code;
}

}  // namespace
