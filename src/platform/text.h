// Keyboard and languages: the raw key events (a character and a key code per event), the
// keyboard layout's translation (the typed character with dead keys, and the key's unshifted
// and shifted characters) and the user's preferred languages.
// On Linux a key is its SDL scancode (its position); the typed character is the SDL text input
// that follows the key-down (the X input method composes dead keys there); the unshifted
// character comes from SDL's key map; the shifted character from the X server's key map (under
// another video driver, from a US-layout table). The preferred languages come from the locale
// variables.
#pragma once

#include <string>
#include <vector>

// One key event as the keyboard translation wants it.
enum { key_event_down = 1, key_event_up = 2, key_event_repeat = 3 };
struct platform_key_event {
  int kind = 0;           // key_event_down, key_event_up or key_event_repeat
  int scancode = 0;       // SDL_Scancode: the key's position
  int modifiers = 0;      // 1 Shift, 2 Alt, 4 Control (the Super key is not reported)
  char32_t typed = 0;     // the character the key typed, dead keys composed; 0 for none
  char32_t unshifted = 0; // the key's character on the current layout without modifiers
  char32_t shifted = 0;   // the key's character with Shift
};

// The first code point of a UTF-8 text; 0 for an empty or malformed start.
char32_t platform_first_code_point(const char* utf8);
// The character the current layout gives the key (an SDL scancode) with Shift, 0 for none. The
// X server's key map is read for each key, so a layout switched while the program runs is
// followed; under another video driver, or for a key outside the typing block, the US layout's
// shifted character of the unshifted one.
char32_t platform_key_shifted(int scancode, char32_t unshifted);
// The character Shift gives on a US layout for an unshifted character; the character itself
// when Shift changes nothing there.
char32_t platform_us_shifted(char32_t unshifted);

// The user's languages in order of preference, from the locale variables: LANGUAGE (a
// ':'-separated list), then LC_ALL, LC_MESSAGES and LANG. The codeset (".UTF-8") and modifier
// ("@euro") are removed; "C" and "POSIX" are skipped; after each "ll_CC" its bare "ll" follows,
// so "fr_FR.UTF-8" offers "fr_FR" and then "fr".
std::vector<std::string> platform_preferred_languages();
// The same over given values (null or "" for an unset variable).
std::vector<std::string> platform_languages_from_locale(const char* language, const char* lc_all,
                                                        const char* lc_messages, const char* lang);
