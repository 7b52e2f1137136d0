#include "graphics/text_layout.h"

#include <cstring>

const char* text_end_at_nul(const char* begin, const char* end) {
  const void* nul = std::memchr(begin, 0, static_cast<size_t>(end - begin));
  return nul ? static_cast<const char*>(nul) : end;
}
