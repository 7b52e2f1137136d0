// UTF-8, the encoding of every text in the program: the string-encoding helpers it had from the
// system's string services, in one place for every layer. Decoding and encoding one character,
// the structural validity of a text, and cutting and stepping on character boundaries. They
// work on byte ranges and never read past a range's end.
#pragma once

#include <cstddef>
#include <string>

// The code point that a bad sequence decodes to: a sequence cut short by the end of the range
// or by a byte that is not a continuation byte.
enum { utf8_replacement = 0xFFFD };

// Whether the byte continues a sequence (10xxxxxx).
inline bool utf8_is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte starts: 1 below 0x80, 2 for 0xC0-0xDF, 3 for
// 0xE0-0xEF, 4 for 0xF0-0xF7; 0 for a byte that starts none (a continuation, 0xF8-0xFF).
int utf8_sequence_length(unsigned char lead);

// Decodes the character that starts at p (p < end) and returns its code point; *next receives
// the start of the following character. A lead byte 0xC0-0xDF, 0xE0-0xEF or 0xF0-0xF7 takes
// one, two or three continuation bytes; a missing one makes the character U+FFFD and the next
// character starts at the byte that is not a continuation (or at end). Any other lead byte
// (a stray continuation 0x80-0xBF, or 0xF8-0xFF) decodes as 0 and the bytes after it that are
// continuations belong to it.
unsigned utf8_decode(const char* p, const char* end, const char** next);

// The length of the well-formed character that starts at p (p < end), 1 to 4 bytes, with its
// code point in *code; 0 when the bytes there are none: a byte that starts no sequence, a
// sequence cut short, an overlong form (a character written longer than its shortest form), a
// surrogate, a code point above U+10FFFF.
int utf8_well_formed_length(const char* p, const char* end, unsigned* code);

// Whether the character is one that some readers take as a line break or a control: a C1
// control (U+0080 to U+009F, NEL among them), LINE SEPARATOR or PARAGRAPH SEPARATOR.
bool utf8_breaks_lines(unsigned code);

// Writes the UTF-8 form of a code point to out (which holds 4 bytes) and returns its length,
// 1 to 4; 0, writing nothing, for a code point that has no UTF-8 form (a surrogate, or above
// U+10FFFF).
int utf8_encode(unsigned code, char* out);
// The same, appended to a string.
void utf8_append(std::string& out, unsigned code);

// Whether every byte of 0x80 or above begins a sequence of the length its lead byte gives,
// complete within the text. Overlong forms and surrogates are not looked for: this tells a
// text in another encoding from UTF-8.
bool utf8_valid(const std::string& text);

// The longest prefix of at most max_bytes bytes that ends on a character boundary: its length.
size_t utf8_cut(const std::string& text, size_t max_bytes);

// Stepping over [begin, end): the start of the next character after the one p is in (end at
// the end, begin before it), and the start of the character before the one that holds offset
// (-1 when there is none).
const char* utf8_next(const char* p, const char* begin, const char* end);
int utf8_prev_pos(const char* begin, const char* end, int offset);

// Whether the character takes no room of its own and is read as part of the one before it: a
// combining mark (the accent of a decomposed "é"), a joiner, a variation selector. As the C
// library's UTF-8 locale has it; where that locale is missing, none does.
bool utf8_joins_previous(unsigned code);
