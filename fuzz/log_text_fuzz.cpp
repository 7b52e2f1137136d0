// The log's escaping on arbitrary bytes: what it writes is well-formed UTF-8 (checked against
// the ranges of well-formed byte sequences, not through the program's decoder), holds no
// control character of C0 or C1 and no LINE or PARAGRAPH SEPARATOR, and reads back, escape by
// escape, to exactly the bytes it was given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/log_text.h"

namespace {

bool in(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// The length of the well-formed sequence at s[i], 0 for none.
size_t well_formed_at(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  const unsigned char a = at(0);
  if (a < 0x80) return 1;
  if (in(a, 0xC2, 0xDF)) return in(at(1), 0x80, 0xBF) ? 2 : 0;
  unsigned char low = 0x80, high = 0xBF;
  if (a == 0xE0) low = 0xA0;
  if (a == 0xED) high = 0x9F;
  if (a == 0xF0) low = 0x90;
  if (a == 0xF4) high = 0x8F;
  if (in(a, 0xE0, 0xEF)) return in(at(1), low, high) && in(at(2), 0x80, 0xBF) ? 3 : 0;
  if (in(a, 0xF0, 0xF4))
    return in(at(1), low, high) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string shown = log_text(bytes);

  for (size_t i = 0; i < shown.size();) {
    const size_t length = well_formed_at(shown, i);
    if (length == 0) std::abort();
    const unsigned char a = static_cast<unsigned char>(shown[i]), b = static_cast<unsigned char>(shown[i + 1]);
    if (a < 0x20 || a == 0x7F) std::abort();
    if (a == 0xC2 && b <= 0x9F) std::abort();
    if (a == 0xE2 && b == 0x80 && (shown[i + 2] == '\xA8' || shown[i + 2] == '\xA9')) std::abort();
    i += length;
  }

  std::string back;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      back += shown[i];
      continue;
    }
    if (++i == shown.size()) std::abort();
    switch (shown[i]) {
      case '\\': back += '\\'; break;
      case 'n': back += '\n'; break;
      case 'r': back += '\r'; break;
      case 't': back += '\t'; break;
      case '0': back += '\0'; break;
      case 'x': {
        if (i + 2 >= shown.size()) std::abort();
        const int high = hex_digit(shown[i + 1]), low = hex_digit(shown[i + 2]);
        if (high < 0 || low < 0) std::abort();
        back += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: std::abort();
    }
  }
  if (back != bytes) std::abort();
  return 0;
}
