// Whether a text the program wrote reads as UTF-8, judged by the C library's converter rather
// than by the program's own UTF-8 code: every sequence complete, no overlong form, no surrogate,
// nothing past U+10FFFF.
#pragma once

#include <string>

bool reads_as_utf8(const std::string& text);

// Whether the text holds a character that a reader splitting lines as Unicode does takes for a
// line break or a control beyond ASCII's: a C1 control (NEL among them), LINE SEPARATOR or
// PARAGRAPH SEPARATOR. For a text that reads as UTF-8.
bool holds_unicode_break(const std::string& text);
