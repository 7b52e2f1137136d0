// The interface languages, one row each in language-number order (the language index of mnw,
// the language chooser's buttons, the "--lang" codes). Everything that differs by language reads
// its row: the translation and its plural rule (translation.cpp), the licence texts and the
// button atlas the wizard loads and cuts, and the art tool that draws the atlas (tools/). A new
// language is a new row here and its resources: "<name>.txt" (the translation),
// "licence_<name>.txt" and "demo_licence_<name>.txt" (English stands in while they are
// missing), and "elements_<name>.png", drawn by tools/make_interface from the row.
// Header only, so that the art tool reads the same rows without linking the shell.
#pragma once

struct language_row {
  const char* name;      // "English": the suffix of the language's resources
  const char* button;    // the chooser's radio button label
  const char* folder;    // the per-language folder, "English/"
  const char* resource;  // the translation table; null for English, which needs none
  const char* code;      // matched against "--lang" and the user's preferred languages
  int plural_zero;       // 1 when a count of 0 takes the plural
  // The bottom-bar icons in the language's button atlas (1024 texels wide): edge k is icon k's
  // left edge, edge k+1 its right one. Icons: 0 Quit, 1 Back, 2 Next, 3 and 4 the world map's
  // select-all and clear, 5 unused, 6 Preferences. Their widths fit button_words below.
  float button_edges[8];
  // The words the art tool draws on the icons.
  const char* button_words[7];
};

inline constexpr language_row language_table[] = {
    {"English", "|English", "English/", nullptr, "en", 1,
     {0, 56, 145, 246, 357, 489, 605, 691},
     {"Quit", "Back", "Next", "Select All", "Clear All", "", "Preferences"}},
    {"French", "|Francais", "French/", "RESOURCE:French.txt", "fr", 0,
     {0, 91, 172, 284, 477, 695, 874, 958},
     {"Quitter", "Retour", "Suivant", "Tout sélectionner", "Tout désélectionner", "", "Préférences"}},
    {"German", "|Deutsch", "German/", "RESOURCE:German.txt", "de", 1,
     {0, 96, 181, 256, 422, 611, 762, 859},
     {"Beenden", "Zurück", "Weiter", "Alle auswählen", "Auswahl aufheben", "", "Einstellungen"}},
};
inline constexpr int language_count = sizeof language_table / sizeof language_table[0];

// The row of a language number; null for a number outside the table.
inline const language_row* language_row_of(int language) {
  return language >= 0 && language < language_count ? &language_table[language] : nullptr;
}
