#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "support/display_fixture.h"
#include "support/process.h"
#include "support/temp_tree.h"

namespace {

TEST(AlertBox, TextsAreCutOnlyAtCharacterBoundaries) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct row {
    std::string text;
    size_t max;
    std::string want;
  } rows[] = {
      {"short", 499, "short"},
      {std::string(600, 'a'), 499, std::string(499, 'a')},
      {"ab" + euro, 4, "ab"},  // would split the euro sign
      {"ab" + euro, 5, "ab" + euro},
      {euro + euro, 3, euro},
      {euro, 2, ""},
  };
  for (const row& r : rows) EXPECT_EQ(r.text.substr(0, utf8_cut(r.text, r.max)), r.want);
}

std::string shown;
TEST(AlertBox, ReplacementGetsTheCutTexts) {
  platform_set_alert_box([](const std::string& m, const std::string& e) { shown = m + "|" + e; });
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += "\xC3\xA9";  // 400 bytes of é
  platform_alert_box(long_text + long_text, "explained");
  platform_set_alert_box(nullptr);
  EXPECT_EQ(shown, long_text + long_text.substr(0, 98) + "|explained");
}

std::string lines(const std::vector<std::string>& each) {
  std::string joined;
  for (size_t i = 0; i < each.size(); ++i) joined += (i ? "\n" : "") + each[i];
  return joined;
}

// The native box shows its text as given, line for line: the wrap must keep every line within
// the box's width in characters, breaking only where a reader expects it.
TEST(AlertBox, LongLinesAreWrappedAtSpacesBetweenCharacters) {
  const std::string nbsp = "\xC2\xA0", narrow_nbsp = "\xE2\x80\xAF";
  const std::string path = "/home/pilote/Téléchargements/Skyrill9Démo/Données/Préférences/Skyrill.prf";
  struct row {
    const char* name;
    std::string text;
    std::string want;
  } rows[] = {
      {"short text", "Something failed.", "Something failed."},
      {"empty text", "", ""},
      {"blanks kept where they fit", "  Try again.  Later.  ", "  Try again.  Later.  "},
      // The first line fills the width exactly.
      {"English sentence",
       "OK compression is done. Checklist if doing net: Copy the version text and number from the shared "
       "header into the server list file of the internet folder, and give that file to the web server.",
       lines({"OK compression is done. Checklist if doing net: Copy", "the version text and number from the shared header",
              "into the server list file of the internet folder,", "and give that file to the web server."})},
      // Characters, not bytes, fill a line (the second line is 52 characters in 60 bytes), and a
      // no-break space never breaks: "ici :" moves to the next line whole.
      {"French with no-break spaces",
       "Le fichier de vos préférences n’a pas été écrit ici" + nbsp + ": vérifiez que le dossier «" + nbsp +
           "Préférences" + nbsp + "» existe et qu’il est accessible en écriture" + narrow_nbsp + "!",
       lines({"Le fichier de vos préférences n’a pas été écrit", "ici" + nbsp + ": vérifiez que le dossier «" + nbsp +
                                                                       "Préférences" + nbsp + "» existe",
              "et qu’il est accessible en écriture" + narrow_nbsp + "!"})},
      // The path is cut after its 52nd character, "Pr", before the two bytes of "é".
      {"word longer than a line", "Could not open " + path + " because it is locked.",
       lines({"Could not open", path.substr(0, 56), path.substr(56) + " because it is locked."})},
      // Blanks that open a line never pass the width: alone they are dropped where they do not
      // fit, and before a word that does not fit after them they give way to it.
      {"blanks alone longer than a line", std::string(100, ' '), ""},
      {"blanks alone as wide as a line", std::string(52, ' ') + "\n" + std::string(53, ' ') + "\nEnd.",
       lines({std::string(52, ' '), "", "End."})},
      {"blanks before a word, longer than a line", std::string(60, ' ') + "word", "word"},
      {"an indented word that does not fit after its blanks",
       "Missing:\n    " + std::string(50, 'x') + " and more.",
       lines({"Missing:", std::string(50, 'x'), "and more."})},
      // A decomposed accent (e and U+0301) is one character with its letter: it fills no column
      // and is never cut from it.
      {"a combining mark at the end of a line", std::string(51, 'a') + "e\xCC\x81" "bc",
       lines({std::string(51, 'a') + "e\xCC\x81", "bc"})},
      {"combining marks take no room", std::string(45, 'x') + " cafe\xCC\x81 d\xCC\xA7\xCC\x81 and more",
       lines({std::string(45, 'x') + " cafe\xCC\x81 d\xCC\xA7\xCC\x81", "and more"})},
      // The blanks at a break give way to it; the text's own breaks and empty lines stay.
      {"line breaks of the text",
       "First line.\n\nThe folder you chose is not empty.  Please choose an empty folder for the discs.\n",
       lines({"First line.", "", "The folder you chose is not empty.  Please choose an", "empty folder for the discs.",
              ""})},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string got = alert_box_wrap(r.text);
    EXPECT_EQ(got, r.want);
    EXPECT_TRUE(utf8_valid(got));
  }
}

// What SDL hands zenity, recorded by a stand-in first on PATH: the program's name as the title,
// and each text cut first and wrapped after, so that the wrap's line breaks cost nothing of it.
// The box is only tried on a server that answers.
TEST(AlertBox, TheBoxGetsTheProgramsNameAndTheWrappedCutTexts) {
  own_xvfb server({});
  ASSERT_FALSE(server.display().empty()) << server.problem();
  temp_tree t;
  const std::string recorded = t.path() + "argv";
  const std::string fake = t.write("bin/zenity", "#!/bin/sh\n"
                                                 "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n"
                                                 "printf '%s\\0' \"$@\" >'" + recorded + "'\n");
  ASSERT_EQ(run_process({"chmod", "+x", fake}).exit_code, 0);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const char* old_display = std::getenv("DISPLAY");
  const std::string display = old_display ? old_display : "";
  setenv("PATH", (t.path() + "bin:" + old_path).c_str(), 1);
  setenv("DISPLAY", server.display().c_str(), 1);

  // A word two lines long (its cut adds a line break), then words of 8 characters in 10 bytes.
  std::string text = std::string(104, 'x');
  for (int i = 0; i < 60; ++i) text += " éléphant";
  platform_set_program_name("Skyrill Release Builder");
  platform_alert_box(text, "Try again.");
  setenv("PATH", old_path.c_str(), 1);
  if (old_display) setenv("DISPLAY", display.c_str(), 1);
  else unsetenv("DISPLAY");

  std::vector<std::string> argv;
  const std::string all = read_whole_file(recorded);
  for (size_t at = 0; at < all.size();) {
    const size_t nul = all.find('\0', at);
    argv.push_back(all.substr(at, nul - at));
    at = nul + 1;
  }
  auto after = [&](const std::string& option) {
    for (size_t i = 0; i + 1 < argv.size(); ++i)
      if (argv[i] == option) return argv[i + 1];
    return std::string("(no " + option + ")");
  };
  ASSERT_FALSE(argv.empty()) << "zenity was not started";
  EXPECT_EQ(after("--title"), "Skyrill Release Builder");
  // The cut keeps 499 bytes: the long word, 35 words and " éléphan". Wrapped before the cut, the
  // long word's line break would have cost the "n".
  std::string want = std::string(52, 'x') + "\n" + std::string(52, 'x') + "\n";
  const std::string five = "éléphant éléphant éléphant éléphant éléphant";  // 44 characters
  for (int line = 0; line < 6; ++line) want += five + "\n";
  want += five + " éléphan\n\nTry again.";
  EXPECT_EQ(after("--text"), want);
}

// Without any display the box cannot appear; the texts go to stderr and the call returns.
TEST(AlertBox, WithoutADisplayTheTextsGoToStderr) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        platform_alert_box("Something failed.", "Try again.");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "Something failed.\nTry again.\n");
}

}  // namespace
