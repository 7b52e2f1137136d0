// Text that comes from outside the program (an archive's entry names and link texts, a server's
// status line and headers, the fields of a server list, a release directory or a disc's identity
// file, a path the user typed) as the log writes it: every control character is escaped, so such
// text can never end a line of the log or start one that looks like the program's own, and the
// log stays plain UTF-8 text that grep, an editor and any reader that splits lines as Unicode does
// read as such.
#pragma once

#include <string>
#include <string_view>

// The text with these written as escapes:
//   - each byte below 0x20, and DEL: "\n", "\r", "\t", "\0" for those four, "\xHH" for the others;
//   - each byte that is not part of well-formed UTF-8: a byte that starts no sequence, a sequence
//     cut short, an overlong form, a surrogate, a code point above U+10FFFF. Each such byte is
//     "\xHH" on its own; the text after it is read again from the next byte;
//   - the C1 controls (U+0080 to U+009F, NEL among them), LINE SEPARATOR (U+2028) and PARAGRAPH
//     SEPARATOR (U+2029), which break lines for some readers: as the "\xHH" escapes of each byte
//     of their UTF-8 form, so that NEL reads "\xc2\x85".
// HH is two lower-case hex digits, and every "\xHH" stands for one byte of the text. A backslash
// is doubled, so that an escape in the log is never taken for one the text held. Every other
// character, well-formed UTF-8 of any script, is kept as it is.
std::string log_text(std::string_view text);
