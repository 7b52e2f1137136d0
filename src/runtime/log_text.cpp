#include "runtime/log_text.h"

std::string log_text(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F && b != '\\') {
      out += c;
      continue;
    }
    out += '\\';
    switch (b) {
      case '\\': out += '\\'; break;
      case '\n': out += 'n'; break;
      case '\r': out += 'r'; break;
      case '\t': out += 't'; break;
      case '\0': out += '0'; break;
      default:
        out += 'x';
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
  }
  return out;
}
