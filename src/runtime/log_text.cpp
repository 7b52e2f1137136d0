/*
 * Escapes text for the log in one pass: ASCII bytes are handled here, and each byte from 0x80 up
 * goes to the UTF-8 reader, which yields one well-formed sequence's length and code point, or 0.
 */
#include "runtime/log_text.h"

#include "platform/utf8.h"

namespace {

const char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char b) {
  out += "\\x";
  out += kHex[b >> 4];
  out += kHex[b & 0xF];
}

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
    const int length = utf8_well_formed_length(p, end, &code);
    // Zero escapes only the lead byte and rescans from the next, so one bad byte never swallows
    // the valid text after it.
    if (length == 0) {
      append_byte_escape(out, b);
      ++p;
      continue;
    }
    // Line-breaking code points keep their length but each of their bytes becomes an escape.
    if (utf8_breaks_lines(code)) {
      for (int i = 0; i < length; ++i) append_byte_escape(out, static_cast<unsigned char>(p[i]));
    } else {
      out.append(p, static_cast<size_t>(length));
    }
    p += length;
  }
  return out;
}
