#include "runtime/log_text.h"

#include <gtest/gtest.h>

#include <string>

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
      // UTF-8 and other high bytes are the text's own.
      {"Fran\xc3\xa7" "ais \xe2\x82\xac \xff", "Fran\xc3\xa7" "ais \xe2\x82\xac \xff"},
  };
  for (const row& r : rows) EXPECT_EQ(log_text(r.in), r.out) << r.out;
}

TEST(LogText, NoByteOfTheResultEndsOrBreaksALine) {
  std::string every;
  for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
  const std::string shown = log_text(every);
  for (char c : shown) {
    const unsigned char b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 0x20 && b != 0x7F) << int(b);
  }
}

}  // namespace
