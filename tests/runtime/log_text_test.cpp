#include "runtime/log_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/strict_utf8.h"

namespace {

using namespace std::string_literals;

TEST(LogText, ControlCharactersAreEscapedAndNothingElseChanges) {
  struct row {
    std::string in, out;
  } rows[] = {
      {"", ""},
      {"Data/planes/Cessna 172.acf", "Data/planes/Cessna 172.acf"},
      {"x\nEXPANDING file y, with result=0.\nz", "x\\nEXPANDING file y, with result=0.\\nz"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"nul\0byte"s, "nul\\0byte"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      // A backslash doubles, so that the text "\n" never reads as an escaped line end.
      {"back\\nslash", "back\\\\nslash"},
      // Well-formed UTF-8 is the text's own.
      {"Fran\xc3\xa7" "ais \xe2\x82\xac", "Fran\xc3\xa7" "ais \xe2\x82\xac"},
  };
  for (const row& r : rows) EXPECT_EQ(log_text(r.in), r.out) << r.out;
}

// Bytes that are not UTF-8 are escaped each on its own, and so is every byte of a character that
// some readers take for a line break; the log then reads as UTF-8 and is split into lines by
// '\n' alone, whoever reads it. Names in other scripts are kept as they are.
TEST(LogText, BytesThatAreNotUtf8AndUnicodeLineBreaksAreEscaped) {
  struct row {
    const char* what;
    std::string in, out;
  } rows[] = {
      {"a UTF-16 byte-order mark", "x\xff\xfe" "y", "x\\xff\\xfey"},
      {"NEL", "a\xc2\x85" "WARNING: forged", "a\\xc2\\x85WARNING: forged"},
      {"the first and last C1 controls", "\xc2\x80|\xc2\x9f", "\\xc2\\x80|\\xc2\\x9f"},
      {"LINE SEPARATOR and PARAGRAPH SEPARATOR", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c",
       "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9c"},
      {"overlong forms of '/', LF and NEL", "\xc0\xaf|\xc0\x8a|\xe0\x82\x85|\xf0\x80\x80\xaf",
       "\\xc0\\xaf|\\xc0\\x8a|\\xe0\\x82\\x85|\\xf0\\x80\\x80\\xaf"},
      // One below each shortest form: the largest code point of one byte fewer, written long.
      {"U+07FF in three bytes, U+FFFF in four and U+007F in two",
       "\xe0\x9f\xbf|\xf0\x8f\xbf\xbf|\xc1\xbf", "\\xe0\\x9f\\xbf|\\xf0\\x8f\\xbf\\xbf|\\xc1\\xbf"},
      {"surrogates, high and low", "\xed\xa0\x80|\xed\xbf\xbf", "\\xed\\xa0\\x80|\\xed\\xbf\\xbf"},
      {"past U+10FFFF", "\xf4\x90\x80\x80|\xf7\xbf\xbf\xbf|\xf8\x88\x80\x80\x80",
       "\\xf4\\x90\\x80\\x80|\\xf7\\xbf\\xbf\\xbf|\\xf8\\x88\\x80\\x80\\x80"},
      {"sequences cut short, by the end and by the next character", "\xe2\x82|\xf0\x9f\x98\xc3\xa9|\xc3",
       "\\xe2\\x82|\\xf0\\x9f\\x98\xc3\xa9|\\xc3"},
      {"stray continuation bytes", "\x80\xbf" "a", "\\x80\\xbfa"},
      // Next to the escaped ranges, and at the ends of the code space: kept.
      {"no-break space, U+2027 and U+202A", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa"},
      {"U+D7FF, U+E000, U+FFFD, U+10FFFF", "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf4\x8f\xbf\xbf",
       "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbd\xf4\x8f\xbf\xbf"},
      {"the shortest forms of two, three and four bytes", "\xc2\xa9\xe0\xa0\x80\xf0\x90\x80\x80",
       "\xc2\xa9\xe0\xa0\x80\xf0\x90\x80\x80"},
      {"French, German and Greek names",
       "R\xc3\xa9sum\xc3\xa9 Stra\xc3\x9f" "e \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",
       "R\xc3\xa9sum\xc3\xa9 Stra\xc3\x9f" "e \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1"},
      {"an emoji", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const std::string shown = log_text(r.in);
    EXPECT_EQ(shown, r.out);
    EXPECT_TRUE(reads_as_utf8(shown)) << shown;
    EXPECT_FALSE(holds_unicode_break(shown)) << shown;
  }
}

TEST(LogText, NoByteOfTheResultEndsOrBreaksALine) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string shown = log_text(every);
  for (char c : shown) {
    const unsigned char b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << int(b);
  }
  EXPECT_TRUE(reads_as_utf8(shown)) << shown;
}

}  // namespace
