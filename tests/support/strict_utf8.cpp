/*
 * Checks text in two independent ways. reads_as_utf8 converts a copy with iconv into UTF-32LE
 * through a 4096-byte buffer, refilled each round. Any error other than a full buffer makes the
 * text fail, including a sequence cut off at the end. holds_unicode_break scans the raw bytes for
 * the C1 and separator encodings.
 */
#include "support/strict_utf8.h"

#include <iconv.h>

#include <cerrno>

#include <vector>

bool reads_as_utf8(const std::string& text) {
  iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  // A converter that cannot be opened counts as not UTF-8.
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  char* from = in.data();
  size_t left = in.size();
  std::vector<char> out(4096);
  bool ok = true;
  while (left > 0) {
    char* to = out.data();
    size_t room = out.size();
    // E2BIG only says the output is full: the next round takes the rest.
    if (iconv(cd, &from, &left, &to, &room) == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

bool holds_unicode_break(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(text[i + 1]);
    if (a == 0xC2 && b >= 0x80 && b <= 0x9F) return true;
    if (a == 0xE2 && b == 0x80 && i + 2 < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[i + 2]);
      if (c == 0xA8 || c == 0xA9) return true;
    }
  }
  return false;
}
