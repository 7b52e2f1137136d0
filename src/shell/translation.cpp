/*
 * Keeps one process-wide dictionary from English texts to translations, filled from a single
 * language resource and read by translate_lookup and UTL_translate_plural. Loading clears the
 * table, sets the language's plural rule, maps the file and checks its header for version 900,
 * then scans it line by line. Each "STRING" line is split at its first "====", unescaped, checked
 * for matching placeholders and valid UTF-8, and entered unless it is malformed or its English
 * side is already held. has_translation is set only after a successful read, so until then every
 * lookup returns the English unchanged.
 */
#include "shell/translation.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "files/mapped_file.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "runtime/command_line.h"
#include "runtime/log_text.h"
#include "runtime/shell_services.h"
#include "shell/language_table.h"
#include "shell/placeholders.h"

// The numbers the code names are rows of the language table.
static_assert(lang_english == 0 && lang_french < language_count && lang_german < language_count);

namespace {

// The table and its switches. Process-wide, main thread only; English when at its defaults.
struct translation_table {
  // Keys are the English texts after unescaping, so a "\n" written in the file matches a real line
  // feed in the program's text.
  std::unordered_map<std::string, std::string> dictionary;
  // English texts already logged as missing; it is emptied with the table, so each text is logged
  // once per load.
  std::set<std::string> logged;
  int has_translation = 0;
  int log_missing = 0;
  // 1 means every count but 1 takes the plural ("0 items"); 0 means only counts above 1 do ("0
  // item").
  int plural_zero = 1;
};
translation_table table;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\0' || c == '\r' || c == '\n'; }

std::vector<int> sorted_placeholders(const std::string& text) {
  std::vector<int> numbers;
  UTL_string_check(text, numbers);
  // Sorting makes the comparison ignore order, so a translation may move "%2:...%" before
  // "%1:...%" as long as it keeps the same numbers.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

void enter_record(const std::string& record) {
  // Example: "Open====Ouvrir" splits at 4, giving "Open" and "Ouvrir"; a "====" inside the English
  // text would split the record there instead.
  const size_t split = record.find("====");
  if (split == std::string::npos) {
    xer << "ERROR: language file line " << log_text(record) << " missing ==== splitter.\n";
    return;
  }
  // "Open====" has split + 4 equal to its size and is rejected; an empty English side, as in
  // "====x", is not.
  if (split + 4 == record.size()) {
    xer << "ERROR: language file line " << log_text(record) << " missing right side translation.\n";
    return;
  }
  std::string english = record.substr(0, split);
  std::string translated = record.substr(split + 4);
  STR_unescape(english);
  STR_unescape(translated);
  // A placeholder mismatch or invalid UTF-8 is only logged; the record is still entered.
  if (sorted_placeholders(english) != sorted_placeholders(translated))
    xer << "ERROR: language line '" << log_text(record) << "' has incorrect translated parameters.\n";
  if (!utf8_valid(record))
    xer << "ERROR: language line '" << log_text(record) << "' contains invalid UTF8 characters.\n";
  // The first translation of a text wins; any later one is logged and dropped.
  auto held = table.dictionary.find(english);
  if (held != table.dictionary.end()) {
    xer << "ERROR: language line " << log_text(record) << " is a second translation of " << log_text(english)
        << "====" << log_text(held->second) << "\n";
    return;
  }
  table.dictionary.emplace(std::move(english), std::move(translated));
}

// The records from the cursor to the end of the view.
void read_records(const char* p, const char* end) {
  while (p < end) {
    while (p < end && is_blank(*p)) ++p;
    const char* word = p;
    while (p < end && !is_blank(*p) && !is_line_end(*p)) ++p;
    // The word must be exactly "STRING" followed by a blank on the same line; "STRINGS x", or
    // "STRING" at a line end, is skipped like any other line.
    const bool record = p - word == 6 && std::string(word, 6) == "STRING" && p < end && is_blank(*p);
    if (record) {
      ++p;  // exactly one blank; any further ones belong to the text
      const char* text = p;
      while (p < end && !is_line_end(*p)) ++p;
      // The text runs to the line end with its trailing blanks, since the English side is matched
      // byte for byte.
      enter_record(std::string(text, p));
      while (p < end && (is_blank(*p) || is_line_end(*p))) ++p;
    } else {
      while (p < end && !is_line_end(*p)) ++p;
      while (p < end && is_line_end(*p)) ++p;
    }
  }
}

// Real CR and LF become their escapes, so a logged missing text stays on one line that
// read_records can read back as a record.
std::string escape_line_breaks(std::string text) {
  STR_replace_all(text, "\r", "\\r");
  STR_replace_all(text, "\n", "\\n");
  return text;
}

}  // namespace

void UTL_lang_get_languages(std::vector<int>& out) {
  out.clear();
  for (int i = 0; i < language_count; ++i) out.push_back(i);
}

std::string UTL_lang_get_folder(int language) {
  const language_row* row = language_row_of(language);
  return row ? row->folder : "";
}

std::string UTL_lang_get_button(int language) {
  const language_row* row = language_row_of(language);
  return row ? row->button : "";
}

std::string UTL_lang_get_code(int language) {
  const language_row* row = language_row_of(language);
  return row ? row->code : "";
}

int choose_default_language(const std::vector<int>& offered, const std::string* lang_option,
                            const std::vector<std::string>& preferred) {
  if (offered.empty()) return lang_none;
  // With one language offered, neither --lang nor the preferences are consulted.
  if (offered.size() == 1) return offered[0];
  // --lang is tried before the preferences; a code that matches no offered language falls through
  // to them.
  if (lang_option)
    for (int language : offered)
      if (*lang_option == UTL_lang_get_code(language)) return language;
  for (const std::string& wanted : preferred)
    for (int language : offered)
      if (wanted == UTL_lang_get_code(language)) return language;
  return lang_none;
}

int UTL_get_default_language() {
  std::vector<int> offered;
  UTL_lang_get_languages(offered);
  const bool has_lang = cmdline.has_option("--lang") != 0;
  const std::string lang = has_lang ? cmdline.get_option("--lang") : "";
  return choose_default_language(offered, has_lang ? &lang : nullptr,
                                 platform_preferred_languages());
}

void UTL_translate_clear() { table = {}; }

void translate_load_file(int language, const std::string& file, const std::string& name) {
  // Clearing first means any failed load below leaves English with missing-text logging off, after
  // the plural rule is set.
  UTL_translate_clear();
  const language_row* row = language_row_of(language);
  table.plural_zero = row ? row->plural_zero : 1;

  xmap_class map;
  if (!map.retry(file)) {
    xer << "Could not find translation file: " << log_text(name) << "; using English.\n";
    return;
  }
  static const int versions[] = {900, 0};
  if (map.check_file(xmap_text, versions, "TRANSLATION", nullptr) != 900) {
    xer << "Translation path " << log_text(name) << " is not version 900 or has a bad header.\n";
    return;
  }
  read_records(map.cursor, map.end);
  // Set only after the records are read, so a missing or bad file keeps lookups returning English.
  table.has_translation = 1;
  table.log_missing = cmdline.has_option("--missing_strings") ? 1 : 0;
}

void UTL_translate_load(int language, const std::string& /*path*/) {
  const language_row* row = language_row_of(language);
  // English, having no resource, and an unknown number load nothing; an unknown number keeps the
  // plural rule 1 set by the clear.
  if (!row || !row->resource) {
    // Nothing to load: English, with this language's plural rule.
    UTL_translate_clear();
    if (row) table.plural_zero = row->plural_zero;
    return;
  }
  translate_load_file(language, row->resource, row->resource);
}

std::string translate_lookup(const std::string& english) {
  if (!table.has_translation) return english;
  auto found = table.dictionary.find(english);
  if (found != table.dictionary.end()) return found->second;
  // insert(...).second is true only the first time a text is seen, which limits its log line to
  // once until the next clear.
  if (table.log_missing && table.logged.insert(english).second) {
    const std::string escaped = escape_line_breaks(english);
    xer << "STRING " << escaped << "====" << escaped << "\n";
  }
  return english;
}

std::string UTL_translate_plural(int count, const std::string& singular, const std::string& plural) {
  // Example: count 0 takes the plural when plural_zero is 1 and the singular when it is 0; count 2
  // takes the plural under both rules.
  const bool take_plural = table.plural_zero ? count != 1 : count > 1;
  return translate_lookup(take_plural ? plural : singular);
}

translation_state translate_state() {
  return {table.dictionary.size(), table.has_translation, table.log_missing, table.plural_zero};
}
