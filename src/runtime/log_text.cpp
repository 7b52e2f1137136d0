#include "runtime/log_text.h"

#include "platform/utf8.h"

namespace {

const char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

// The length of the well-formed character that starts at p (p < end), 2 to 4 bytes, or 0 when
// the bytes there are none: the decoder reads any lead byte and its continuations, so the forms
// it lets through (a sequence cut short, an overlong form, a surrogate, a code point past
// U+10FFFF) are told apart here by the code point against the length it took.
int well_formed_length(const char* p, const char* end, unsigned* code) {
  const int length = utf8_sequence_length(static_cast<unsigned char>(*p));
  if (length < 2) return 0;
  const char* next = p;
  *code = utf8_decode(p, end, &next);
  if (next - p != length) return 0;
  static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (*code < least[length] || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return length;
}

// Characters that some readers take as a line break or a control: C1 (NEL is U+0085), LINE
// SEPARATOR and PARAGRAPH SEPARATOR.
bool breaks_lines(unsigned code) { return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029; }

}  // namespace

std::string log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      ++p;
      switch (b) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (b < 0x20 || b == 0x7F)
            append_byte_escape(out, b);
          else
            out += static_cast<char>(b);
      }
      continue;
    }
    unsigned code = 0;
    const int length = well_formed_length(p, end, &code);
    if (length == 0) {
      append_byte_escape(out, b);
      ++p;
      continue;
    }
    if (breaks_lines(code)) {
      for (int i = 0; i < length; ++i) append_byte_escape(out, static_cast<unsigned char>(p[i]));
    } else {
      out.append(p, static_cast<size_t>(length));
    }
    p += length;
  }
  return out;
}
