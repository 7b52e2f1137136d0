// The translation table: the file loader with its log lines, the header checks, the logging of
// missing texts, the plural rule, the language choice, and the shipped French and German files
// checked against the texts the program really translates.
#include "shell/translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/error_codes.h"
#include "platform/folders.h"
#include "runtime/command_line.h"
#include "runtime/shell_services.h"
#include "shell/placeholders.h"
#include "shell/startup.h"
#include "shell/translated_texts.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

const char header[] = "I\n900 test texts\nTRANSLATION\n";

// The log lines written since the log was reopened.
std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  std::istringstream in(shell_double::log_text());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TranslationTest : ::testing::Test {
  temp_tree tree;
  void SetUp() override {
    shell_double::reopen_log();
    cmdline.erase("--missing_strings");
    UTL_translate_clear();
  }
  void TearDown() override {
    cmdline.erase("--missing_strings");
    UTL_translate_clear();
  }
  // Loads body (after the header) as the French table.
  void load(const std::string& body, int language = lang_french) {
    translate_load_file(language, tree.write("French.txt", header + body), "RESOURCE:French.txt");
  }
};

TEST_F(TranslationTest, RecordsOfEveryShapeAndTheirLogLines) {
  // CRLF line ends throughout; the last record has no line end at all.
  const std::string body =
      "STRING a====b\r\n"
      "STRING  spaced====with a leading blank\r\n"
      "STRING e====\r\n"
      "STRING fg\r\n"
      "STRING h====i====j\r\n"
      "STRINGX k====l\r\n"
      "# a comment line\r\n"
      "\r\n"
      "   \tSTRING m====indented\r\n"
      "STRING\to====after a tab\r\n"
      "STRING one====1\r\n"
      "STRING %1:file% here====ici\r\n"
      "STRING bad\xFF====mauvais\r\n"
      "STRING cut\xC3====coupe\r\n"
      "STRING \xC3\xA9t\xC3\xA9====summer\r\n"
      "STRING a====second\r\n"
      "STRING line\\nbreak\\r====ligne\\nsaut\\r\r\n"
      "STRING back\\slash====contre\\oblique\r\n"
      "STRING trail ====fin \r\n"
      "STRING last====final";
  load(body);

  const struct {
    const char* english;
    const char* expected;
  } cases[] = {
      {"a", "b"},                            // the second record for "a" is ignored
      {" spaced", "with a leading blank"},   // blanks beyond the first belong to the key
      {"spaced", "spaced"},
      {"e", "e"},                            // no right side: rejected
      {"fg", "fg"},
      {"h", "i====j"},                       // split at the first splitter only
      {"k", "k"},                            // "STRINGX" is no record
      {"m", "indented"},
      {"o", "after a tab"},
      {"one", "1"},
      {"%1:file% here", "ici"},              // mismatched placeholders: logged, used
      {"bad\xFF", "mauvais"},                // invalid UTF-8: logged, used
      {"cut\xC3", "coupe"},
      {"\xC3\xA9t\xC3\xA9", "summer"},
      {"line\nbreak\r", "ligne\nsaut\r"},
      {"back\\slash", "contre\\oblique"},    // no other escape
      {"trail ", "fin "},
      {"last", "final"},
  };
  for (const auto& c : cases) EXPECT_EQ(translate_lookup(c.english), c.expected) << c.english;
  EXPECT_EQ(translate_state().entries, 14u);
  EXPECT_EQ(translate_state().has_translation, 1);

  const std::vector<std::string> expected_log = {
      "ERROR: language file line e==== missing right side translation.",
      "ERROR: language file line fg missing ==== splitter.",
      "ERROR: language line '%1:file% here====ici' has incorrect translated parameters.",
      // The log stays UTF-8: the bytes that are not are escaped.
      "ERROR: language line 'bad\\xff====mauvais' contains invalid UTF8 characters.",
      "ERROR: language line 'cut\\xc3====coupe' contains invalid UTF8 characters.",
      "ERROR: language line a====second is a second translation of a====b",
  };
  EXPECT_EQ(log_lines(), expected_log);
}

// A byte that is not UTF-8 (a Latin-1 letter, as an editor set to Latin-1 saves it) is logged the
// same on either side of a record: in the English text, and in the French or German translation,
// where it would otherwise ship to the screen.
TEST_F(TranslationTest, ABytePastUtf8OnEitherSideIsLogged) {
  const struct {
    const char* side;
    int language;
    std::string record;
    std::string english, translated;
    const char* plain;  // the record's words without the byte
  } rows[] = {
      {"English", lang_french, "caf\xE9====bistrot", "caf\xE9", "bistrot", "====bistrot"},
      {"French", lang_french, "summer====\xE9t\xE9", "summer", "\xE9t\xE9", "summer===="},
      {"German", lang_german, "street====Stra\xDF" "e", "street", "Stra\xDF" "e", "street====Stra"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.side);
    UTL_translate_clear();
    shell_double::reopen_log();
    load("STRING " + r.record + "\n", r.language);
    const std::vector<std::string> lines = log_lines();
    EXPECT_EQ(translate_lookup(r.english), r.translated);
    if (lines.size() != 1u) {
      ADD_FAILURE() << "one line wanted:\n" << shell_double::log_text();
      continue;
    }
    // The line's frame and the record's plain words: how the log shows the byte itself is the
    // log's own rule.
    const std::string head = "ERROR: language line '";
    const std::string tail = "' contains invalid UTF8 characters.";
    EXPECT_EQ(lines[0].compare(0, head.size(), head), 0) << lines[0];
    EXPECT_NE(lines[0].find(r.plain), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].size() > tail.size() &&
                lines[0].compare(lines[0].size() - tail.size(), tail.size(), tail) == 0)
        << lines[0];
  }
}

TEST_F(TranslationTest, PlaceholdersCompareAsSortedLists) {
  load("STRING %1:a% and %2:b%====%2:b% et %1:a%\n"
       "STRING %1:a% twice %1:a%====%1:a% deux fois\n"
       "STRING 100%: %1:x%====100 % : %1:x%\n");
  // Reordered numbers are fine; a number used twice on one side only is not.
  EXPECT_EQ(log_lines(), std::vector<std::string>{
                             "ERROR: language line '%1:a% twice %1:a%====%1:a% deux fois' has "
                             "incorrect translated parameters."});
  EXPECT_EQ(UTL_string_sub(translate_lookup("%1:a% and %2:b%"), "A", "B"), "B et A");
}

TEST_F(TranslationTest, BadHeaderOrMissingFileLeavesEnglish) {
  const struct {
    const char* name;
    const char* content;  // null: no file
    const char* message;
  } cases[] = {
      {"version 899", "I\n899 old\nTRANSLATION\nSTRING a====b\n",
       "Translation path RESOURCE:French.txt is not version 900 or has a bad header."},
      {"wrong keyword", "I\n900 x\nTRANSLATIONS\nSTRING a====b\n",
       "Translation path RESOURCE:French.txt is not version 900 or has a bad header."},
      {"binary header", "i\n900\nTRANSLATION\nSTRING a====b\n",
       "Translation path RESOURCE:French.txt is not version 900 or has a bad header."},
      {"missing file", nullptr,
       "Could not find translation file: RESOURCE:French.txt; using English."},
  };
  cmdline["--missing_strings"] = "";
  for (const auto& c : cases) {
    shell_double::reopen_log();
    const std::string file =
        c.content ? tree.write("French.txt", c.content) : tree.path() + "absent.txt";
    translate_load_file(lang_french, file, "RESOURCE:French.txt");
    EXPECT_EQ(translate_lookup("a"), "a") << c.name;
    EXPECT_EQ(log_lines(), std::vector<std::string>{c.message}) << c.name;
    const translation_state s = translate_state();
    EXPECT_EQ(s.has_translation, 0) << c.name;
    EXPECT_EQ(s.log_missing, 0) << c.name;  // nothing is logged as missing without a table
    EXPECT_EQ(s.plural_zero, 0) << c.name;  // French's rule holds all the same
  }
}

TEST_F(TranslationTest, MissingTextsAreLoggedOnceAndReadBack) {
  cmdline["--missing_strings"] = "";
  load("STRING known====connu\n");
  shell_double::reopen_log();
  const std::vector<std::string> missing = {"absent", "two\r\nlines", "tab\there "};
  for (int frame = 0; frame < 100; ++frame)
    for (const std::string& text : missing) EXPECT_EQ(translate_lookup(text), text);
  EXPECT_EQ(translate_lookup("known"), "connu");
  const std::vector<std::string> lines = log_lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"STRING absent====absent",
                                             "STRING two\\r\\nlines====two\\r\\nlines",
                                             "STRING tab\there ====tab\there "}));

  // The logged lines are records: fed back to the loader they give the same keys.
  std::string body;
  for (const std::string& line : lines) body += line + "\n";
  shell_double::reopen_log();
  load(body);
  EXPECT_EQ(translate_state().entries, missing.size());
  EXPECT_TRUE(log_lines().empty());
  shell_double::reopen_log();
  for (const std::string& text : missing) EXPECT_EQ(translate_lookup(text), text);
  EXPECT_TRUE(log_lines().empty()) << "every text was found";

  // With English nothing is logged, option or not.
  UTL_translate_clear();
  shell_double::reopen_log();
  EXPECT_EQ(translate_lookup("absent"), "absent");
  EXPECT_TRUE(log_lines().empty());
}

TEST_F(TranslationTest, PluralRuleByCountAndLanguage) {
  // Each language's rule, with no table: the English texts show which form was chosen.
  const struct {
    int language;
    const char* forms[4];  // counts -1, 0, 1, 2
  } cases[] = {
      {lang_english, {"files", "files", "file", "files"}},
      {lang_french, {"file", "file", "file", "files"}},
      {lang_german, {"files", "files", "file", "files"}},
  };
  const int counts[] = {-1, 0, 1, 2};
  for (const auto& c : cases) {
    translate_load_file(c.language, tree.path() + "absent.txt", "x");
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(UTL_translate_plural(counts[i], "file", "files"), c.forms[i])
          << "language " << c.language << " count " << counts[i];
  }
  // English through the public loader has no file to read and keeps its rule.
  UTL_translate_load(lang_english, "");
  EXPECT_EQ(UTL_translate_plural(0, "file", "files"), "files");
}

TEST_F(TranslationTest, PluralFormsAreTranslatedThenFilled) {
  load("STRING %1:count% file was changed.====%1:count% fichier a été modifié.\n"
       "STRING %1:count% files were changed.====%1:count% fichiers ont été modifiés.\n");
  const struct {
    int count;
    const char* expected;
  } cases[] = {{0, "0 fichier a été modifié."},
               {1, "1 fichier a été modifié."},
               {7, "7 fichiers ont été modifiés."}};
  for (const auto& c : cases) {
    const std::string text = UTL_translate_plural(c.count, "%1:count% file was changed.",
                                                  "%1:count% files were changed.");
    EXPECT_EQ(UTL_string_sub(text, std::to_string(c.count)), c.expected);
  }
}

TEST_F(TranslationTest, LoadOpensTheLanguagesResourceNotThePathGiven) {
  temp_tree install;
  install.write("Resources/German.txt", std::string(header) + "STRING Error: ====Fehler: \n");
  install.write("inst", "");
  platform_set_executable_path(install.path() + "inst");
  UTL_translate_load(lang_german, install.path() + "Resources/text/German/Installer2.txt");
  platform_set_executable_path("");
  EXPECT_EQ(translate_lookup("Error: "), "Fehler: ");
  EXPECT_EQ(translate_state().plural_zero, 1);
}

TEST(LanguageTable, RowsAndDefaultChoice) {
  std::vector<int> offered = {9};
  UTL_lang_get_languages(offered);
  EXPECT_EQ(offered, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(UTL_lang_get_folder(lang_french), "French/");
  EXPECT_EQ(UTL_lang_get_button(lang_german), "|Deutsch");
  EXPECT_EQ(UTL_lang_get_button(lang_french), "|Francais");
  EXPECT_EQ(UTL_lang_get_folder(3), "");

  const std::string fr = "fr", xx = "xx", en = "en";
  const struct {
    const char* name;
    const std::string* lang;
    std::vector<std::string> preferred;
    int expected;
  } cases[] = {
      {"--lang wins over the system", &fr, {"de"}, lang_french},
      {"unknown --lang falls back to the system", &xx, {"de"}, lang_german},
      {"region codes match nothing; the next entry decides", nullptr, {"pt_BR", "de"}, lang_german},
      {"empty list", nullptr, {}, lang_none},
      {"no offered code", nullptr, {"pt_BR", "pt", "es"}, lang_none},
      {"codes are case-sensitive", nullptr, {"FR", "De"}, lang_none},
      {"--lang en with an empty list", &en, {}, lang_english},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_default_language(offered, c.lang, c.preferred), c.expected) << c.name;
  EXPECT_EQ(choose_default_language({}, &fr, {"fr"}), lang_none);
  EXPECT_EQ(choose_default_language({2}, nullptr, {}), lang_german);
}

TEST(LanguageTable, DefaultFromTheEnvironmentAndTheCommandLine) {
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(v);
  cmdline.erase("--lang");
  setenv("LANG", "C", 1);
  EXPECT_EQ(UTL_get_default_language(), lang_none);
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_EQ(UTL_get_default_language(), lang_french);
  setenv("LANGUAGE", "de_AT:fr", 1);
  EXPECT_EQ(UTL_get_default_language(), lang_german);
  cmdline["--lang"] = "en";
  EXPECT_EQ(UTL_get_default_language(), lang_english);
  cmdline.erase("--lang");
  unsetenv("LANGUAGE");
  unsetenv("LANG");
}

// ---- The texts the sources translate ------------------------------------------------------

// Each case a small program: the texts that reach the lookup however they are carried there,
// and texts beside them that do not.
TEST(TranslatedTexts, FoundThroughEveryCarrierOfTheText) {
  const struct {
    const char* name;
    const char* source;
    std::set<std::string> translated;
    std::set<std::string> not_translated;
  } cases[] = {
      {"the lookup itself",
       "void log_line(const char*);\n"
       "void page() { translate_lookup(\"Direct\"); log_line(\"Only logged\"); }\n",
       {"Direct"},
       {"Only logged"}},
      {"a wrapper, and a wrapper of it through a variable",
       "std::string say(int n, const char* what) { return translate_lookup(what); }\n"
       "std::string say_after(const std::string& head, const char* tail) {\n"
       "  std::string both = tail;\n"
       "  return head + say(2, both.c_str());\n"
       "}\n"
       "void page() { say(1, \"Wrapped\"); say_after(\"Not carried\", \"Wrapped twice\"); }\n",
       {"Wrapped", "Wrapped twice"},
       {"Not carried"}},
      {"a macro and a lambda",
       "#define TR(text) translate_lookup(text)\n"
       "auto shout = [](const std::string& t) { return translate_lookup(t) + \"!\"; };\n"
       "void page() { TR(\"From a macro\"); shout(\"From a lambda\"); }\n",
       {"From a macro", "From a lambda"},
       {"!"}},
      {"a hook, and a function handed to another",
       "struct hook_table { std::string (*text)(const std::string& english) = nullptr; };\n"
       "hook_table hooks;\n"
       "void install() { hooks.text = translate_lookup; }\n"
       "std::string through_hook(const std::string& s) { return hooks.text(s); }\n"
       "std::string apply(std::string (*f)(const std::string&), const char* text) { return f(text); }\n"
       "void page() { through_hook(\"Through a hook\"); apply(translate_lookup, \"Handed on\"); }\n",
       {"Through a hook", "Handed on"},
       {}},
      {"a constant, an array, a choice",
       "const char* const notice = \"A notice\";\n"
       "const char* const labels[] = {\"Label one\", \"Label two\"};\n"
       "void page(int i, const std::string& name) {\n"
       "  translate_lookup(notice);\n"
       "  translate_lookup(labels[i]);\n"
       "  const char* pick = i ? \"Picked\" : \"Not picked\";\n"
       "  translate_lookup(pick);\n"
       "  translate_lookup(name == \"condition\" ? \"Yes\" : \"No\");\n"
       "  std::string unused = \"Not shown\";\n"
       "}\n",
       {"A notice", "Label one", "Label two", "Picked", "Not picked", "Yes", "No"},
       {"condition", "Not shown"}},
      {"a field of table rows: positional, designated, passed, pushed, assigned",
       "struct step { const char* name; int order; const char* icon; };\n"
       "struct other { const char* name; };\n"
       "const step steps[] = {{\"First step\", 1, \"first.png\"},\n"
       "                      {.name = \"Designated step\", .order = 2, .icon = \"designated.png\"}};\n"
       "const other others[] = {{\"Other row's name\"}};\n"
       "void set_steps(const std::vector<step>& list);\n"
       "void flow(step& last) {\n"
       "  set_steps({{\"Listed step\", 3, \"listed.png\"}});\n"
       "  std::vector<step> more;\n"
       "  more.push_back({\"Pushed step\", 4, \"pushed.png\"});\n"
       "  last.name = \"Assigned step\";\n"
       "}\n"
       "void list() { for (const step& s : steps) translate_lookup(s.name); }\n",
       {"First step", "Designated step", "Listed step", "Pushed step", "Assigned step"},
       {"first.png", "designated.png", "listed.png", "pushed.png", "Other row's name"}},
      {"a lambda handed to a function, a pair filled in place",
       "void on_each(void (*f)(const char*)) { f(\"Each text\"); }\n"
       "void page() { on_each([](const char* t) { translate_lookup(t); }); }\n"
       "std::vector<std::pair<std::string, std::string>> failures;\n"
       "void fail(const std::string& file, const std::string& why) { failures.emplace_back(file, why); }\n"
       "void fetch() { fail(\"file.zip\", \"The download failed\"); }\n"
       "void report() { translate_lookup(failures.front().second); }\n",
       {"Each text", "The download failed"},
       {"file.zip"}},
  };
  for (const auto& c : cases) {
    temp_tree tree;
    tree.write("src/page.cpp", c.source);
    const source_texts texts = read_source_texts(tree.path() + "src", "translate_lookup");
    for (const std::string& text : c.translated) {
      EXPECT_TRUE(texts.translated.count(text)) << c.name << ": " << text;
      EXPECT_TRUE(texts.all.count(text)) << c.name << ": " << text;
    }
    for (const std::string& text : c.not_translated) {
      EXPECT_FALSE(texts.translated.count(text)) << c.name << ": " << text;
      EXPECT_TRUE(texts.all.count(text)) << c.name << ": " << text;
    }
  }
}

// ---- The shipped translation files ---------------------------------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> file_keys(const std::string& path) {
  std::set<std::string> keys;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 7, "STRING ") != 0) continue;
    std::string english = line.substr(7, line.find("====") - 7);
    STR_unescape(english);
    keys.insert(english);
  }
  return keys;
}

TEST(ShippedTranslations, LoadCleanlyAndCoverEveryTranslatedText) {
  const source_texts texts = read_source_texts(std::string(SKY_SOURCE_DIR) + "/src", "translate_lookup");
  ASSERT_GT(texts.translated.size(), 10u) << "the source reader found the translated texts";
  // Texts that only the flows' own wrapper carries to the lookup, one of each flow's.
  for (const char* english : {"Skyrill 9 Web Updater", "the demo installation and delete partial installation.",
                              "Confirm Repairs", "Scanning %1:number% of %2:total% files.",
                              "I could not find the address of %1:host%."})
    EXPECT_TRUE(texts.translated.count(english)) << "not seen as translated: " << english;
  // A backslash before "n" or "r" would read back from a translation file as a line break.
  for (const std::string& english : texts.translated)
    EXPECT_TRUE(english.find("\\n") == std::string::npos && english.find("\\r") == std::string::npos)
        << english;
  std::set<std::string> keys[2];
  const char* names[] = {"French.txt", "German.txt"};
  const int languages[] = {lang_french, lang_german};
  const std::set<std::string> same_as_english[] = {{"%1:minutes% minute", "%1:minutes% minutes"}, {}};
  for (int k = 0; k < 2; ++k) {
    const std::string path = std::string(SKY_SOURCE_DIR) + "/resources/" + names[k];
    shell_double::reopen_log();
    translate_load_file(languages[k], path, names[k]);
    const std::string log = shell_double::log_text();
    EXPECT_EQ(log, "") << names[k] << ": placeholders, UTF-8 and duplicates";
    keys[k] = file_keys(path);
    EXPECT_EQ(translate_state().entries, keys[k].size()) << names[k];
    for (const std::string& english : keys[k]) {
      EXPECT_TRUE(texts.all.count(english)) << names[k] << " holds a text the program never shows: "
                                            << english;
      // A text left English is a copy never translated, unless the language writes it the same.
      if (!same_as_english[k].count(english)) {
        EXPECT_NE(translate_lookup(english), english) << names[k] << " leaves it English: " << english;
      }
    }
    for (const std::string& english : texts.translated)
      EXPECT_TRUE(keys[k].count(english)) << names[k] << " lacks: " << english;
  }
  EXPECT_EQ(keys[0], keys[1]) << "both files translate the same texts";
  UTL_translate_clear();
}

// The error texts the engine puts into its alerts (a failed copy, download or unpack) read in
// the interface language: the program's own codes, the system's and minizip's. The old
// file-manager codes (negative) do not arise on this system and stay English.
TEST(ShippedTranslations, EveryErrorTextOfThisSystemIsTranslated) {
  const char* names[] = {"French.txt", "German.txt"};
  const int languages[] = {lang_french, lang_german};
  for (int k = 0; k < 2; ++k) {
    translate_load_file(languages[k], std::string(SKY_SOURCE_DIR) + "/resources/" + names[k], names[k]);
    for (const err_msg_row* table : {kErrMsgs, kInstallErrMsgs, kZipErrMsgs})
      for (const err_msg_row* row = table; row->text; ++row)
        EXPECT_TRUE((table == kErrMsgs && row->code < 0) || translate_lookup(row->text) != row->text)
            << names[k] << ": " << row->text;
  }
  UTL_translate_clear();
}

// French guillemets and the high punctuation (: ; ! ?) stand apart from their words by a
// no-break space, which no line breaker of the program breaks at: a line never ends with « nor
// begins with » or ":". The French sides of the table and both French licences.
TEST(ShippedTranslations, FrenchGuillemetsAndPunctuationKeepToTheirWords) {
  const std::string resources = std::string(SKY_SOURCE_DIR) + "/resources/";
  std::vector<std::pair<std::string, std::string>> texts;  // where, French text
  std::istringstream table(read_file(resources + "French.txt"));
  for (std::string line; std::getline(table, line);)
    if (line.compare(0, 7, "STRING ") == 0) texts.emplace_back(line.substr(0, 60), line.substr(line.find("====") + 4));
  for (const char* licence : {"licence_French.txt", "demo_licence_French.txt"}) {
    std::istringstream in(read_file(resources + licence));
    for (std::string line; std::getline(in, line);) texts.emplace_back(licence, line);
  }
  int guillemets = 0;
  for (const auto& [where, text] : texts) {
    for (size_t at = text.find("«"); at != std::string::npos; at = text.find("«", at + 1), ++guillemets)
      EXPECT_EQ(text.compare(at + 2, 2, "\xC2\xA0"), 0) << where << ": " << text.substr(at, 30);
    for (size_t at = text.find("»"); at != std::string::npos; at = text.find("»", at + 1), ++guillemets)
      EXPECT_TRUE(at >= 2 && text.compare(at - 2, 2, "\xC2\xA0") == 0)
          << where << ": " << text.substr(at < 30 ? 0 : at - 30, 32);
  }
  EXPECT_GT(guillemets, 20);
  for (const auto& [where, text] : texts)
    for (size_t at = text.find_first_of(":;!?"); at != std::string::npos; at = text.find_first_of(":;!?", at + 1))
      EXPECT_FALSE(at >= 2 && text[at - 1] == ' ' && text[at - 2] != ' ') << where << ": " << text.substr(at < 30 ? 0 : at - 30, 32);
}

// Last: the real shell's hooks replace the double's for the rest of this program.
TEST(ShippedTranslations, TheShellInstallsTheTableAsTheTranslationHook) {
  shell_install_hooks();
  translate_load_file(lang_german, std::string(SKY_SOURCE_DIR) + "/resources/German.txt", "G");
  EXPECT_EQ(UTL_translate_string("Error: "), "Fehler: ");
  UTL_translate_clear();
  EXPECT_EQ(UTL_translate_string("Error: "), "Error: ");
}

}  // namespace
