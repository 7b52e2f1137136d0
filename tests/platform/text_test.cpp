// The user's languages from the locale variables, the first character of a key's text and the US
// layout's shift level. (The layouts' own shift levels are read through the program's key path
// in tests/shell/keyboard_layout_test.cpp.)
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case hands the four variables over as arguments, so the test never reads or changes the
// process's own environment, and a null pointer stands for an unset variable.
TEST(PreferredLanguages, FromTheLocaleVariables) {
  using list = std::vector<std::string>;
  const struct {
    const char* name;
    const char *language, *lc_all, *lc_messages, *lang;
    // The whole list is compared in order, so an extra, repeated or reordered entry fails a case
    // as surely as a missing one.
    list expected;
  } cases[] = {
      {"nothing set", nullptr, nullptr, nullptr, nullptr, {}},
      {"C and POSIX are no language", nullptr, "C", "POSIX", "C.UTF-8", {}},
      {"codeset stripped, bare code added", nullptr, nullptr, nullptr, "fr_FR.UTF-8", {"fr_FR", "fr"}},
      {"modifier stripped", nullptr, nullptr, nullptr, "de_DE@euro", {"de_DE", "de"}},
      {"bare code as it is", nullptr, nullptr, nullptr, "de", {"de"}},
      {"LANGUAGE first, in its own order", "pt_BR:de", nullptr, nullptr, "fr_FR.UTF-8",
       {"pt_BR", "pt", "de", "fr_FR", "fr"}},
      {"empty entries of LANGUAGE skipped", ":fr::", nullptr, nullptr, nullptr, {"fr"}},
      {"LC_ALL before LC_MESSAGES before LANG", nullptr, "de_CH.UTF-8", "fr_BE", "en_GB",
       {"de_CH", "de", "fr_BE", "fr", "en_GB", "en"}},
      {"empty values", "", "", "", "", {}},
  };
  // The case's name goes with any failure, since the table rows carry nothing else to tell them
  // apart.
  for (const auto& c : cases)
    EXPECT_EQ(platform_languages_from_locale(c.language, c.lc_all, c.lc_messages, c.lang), c.expected)
        << c.name;
}

TEST(KeyText, CodePointsAndTheUsShiftLevel) {
  // Only the first character is decoded. The last three checks give 0 for a lead byte cut short, a
  // lone continuation byte and the empty string, so 0 also means there is no character.
  EXPECT_EQ(platform_first_code_point("A"), U'A');
  EXPECT_EQ(platform_first_code_point("\xE2\x82\xAC"), U'\u20AC');
  EXPECT_EQ(platform_first_code_point("\xF0\x9F\x98\x80"), U'\U0001F600');
  EXPECT_EQ(platform_first_code_point("\xC3"), 0u);  // cut short
  EXPECT_EQ(platform_first_code_point("\x80"), 0u);
  EXPECT_EQ(platform_first_code_point(""), 0u);

  // Each row pairs a character with its shifted one on the US layout. Letters go to upper case and
  // digits and punctuation to the other symbol on their key. Anything already shifted, outside
  // ASCII, or zero comes back as it is.
  const struct {
    char32_t in, out;
  } cases[] = {{U'a', U'A'}, {U'1', U'!'}, {U'6', U'^'}, {U'.', U'>'}, {U';', U':'},
               {U'\\', U'|'}, {U'`', U'~'}, {U'A', U'A'}, {U'\u00E9', U'\u00E9'}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(platform_us_shifted(c.in), c.out) << int(c.in);
}

}  // namespace
