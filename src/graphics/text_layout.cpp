#include "graphics/text_layout.h"

#include <cstring>

const char* text_end_at_nul(const char* begin, const char* end) {
  // An empty range may have no storage behind it (an empty vector's data() is null), and memchr
  // must not be handed a null pointer even for no bytes.
  if (begin == end) return end;
  const void* nul = std::memchr(begin, 0, static_cast<size_t>(end - begin));
  return nul ? static_cast<const char*>(nul) : end;
}
