#include "platform/utf8.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

int utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 0;
}

unsigned utf8_decode(const char* p, const char* end, const char** next) {
  const unsigned char lead = static_cast<unsigned char>(*p);
  const char* q = p + 1;
  const int length = utf8_sequence_length(lead);
  if (length == 1) {
    *next = q;
    return lead;
  }
  if (length == 0) {
    // Not a lead byte: the character is 0, and it swallows the continuations after it so that
    // the next character starts at a real lead byte.
    while (q < end && utf8_is_continuation(static_cast<unsigned char>(*q))) ++q;
    *next = q;
    return 0;
  }
  unsigned code = lead & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    if (q >= end || !utf8_is_continuation(static_cast<unsigned char>(*q))) {
      *next = q;
      return utf8_replacement;
    }
    code = (code << 6) | (static_cast<unsigned char>(*q) & 0x3F);
    ++q;
  }
  *next = q;
  return code;
}

int utf8_well_formed_length(const char* p, const char* end, unsigned* code) {
  const int length = utf8_sequence_length(static_cast<unsigned char>(*p));
  if (length == 0) return 0;
  const char* next = p;
  *code = utf8_decode(p, end, &next);
  if (next - p != length) return 0;
  // The decoder reads any lead byte and its continuations; the forms it lets through are told
  // apart by the code point against the length it took.
  static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < least[length] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return length;
}

bool utf8_breaks_lines(unsigned code) { return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029; }

int utf8_encode(unsigned code, char* out) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

void utf8_append(std::string& out, unsigned code) {
  char bytes[4];
  out.append(bytes, static_cast<size_t>(utf8_encode(code, bytes)));
}

bool utf8_valid(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const size_t length = static_cast<size_t>(utf8_sequence_length(static_cast<unsigned char>(text[i])));
    if (length == 0 || length > text.size() - i) return false;
    for (size_t k = 1; k < length; ++k)
      if (!utf8_is_continuation(static_cast<unsigned char>(text[i + k]))) return false;
    i += length;
  }
  return true;
}

size_t utf8_cut(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t cut = max_bytes;
  // Step back over continuation bytes so the cut lands before a sequence's lead byte.
  while (cut > 0 && utf8_is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return cut;
}

const char* utf8_next(const char* p, const char* begin, const char* end) {
  if (p < begin) return begin;
  if (p >= end) return end;
  // Back up to the start of the character p is in, then past it.
  while (p > begin && utf8_is_continuation(static_cast<unsigned char>(*p))) --p;
  ++p;
  while (p < end && utf8_is_continuation(static_cast<unsigned char>(*p))) ++p;
  return p;
}

int utf8_prev_pos(const char* begin, const char* end, int offset) {
  auto continuation = [&](int i) { return utf8_is_continuation(static_cast<unsigned char>(begin[i])); };
  const int len = static_cast<int>(end - begin);
  if (offset <= 0) return -1;
  // Back to the start of the character holding the offset, then to the one before it.
  int p = std::min(offset, len);
  while (p > 0 && p < len && continuation(p)) --p;
  if (p == 0) return -1;
  --p;
  while (p > 0 && continuation(p)) --p;
  return p;
}

bool utf8_joins_previous(unsigned code) {
  // Nothing below the combining diacritical marks has no width but NUL, which a stray byte
  // decodes to and which joins nothing.
  if (code < 0x300 || code > 0x10FFFF) return false;
  // The program runs in whatever locale it was started in (the C locale, often), where wcwidth
  // knows nothing beyond ASCII: the question is put in the C library's own UTF-8 locale, on
  // this thread alone.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (!utf8) return false;
  const locale_t before = uselocale(utf8);
  const bool joins = wcwidth(static_cast<wchar_t>(code)) == 0;
  uselocale(before);
  return joins;
}
