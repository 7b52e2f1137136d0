/*
 * Loads an image whose kind is decided by its first bytes. A "BM" file goes to the BMP reader; if
 * that declines, the cursor is rewound and the PNG signature test follows. The extension variant
 * tries a ".png" name before a ".bmp" one. The one-channel helper loads as alpha, copies the rows
 * without padding into a vector, and frees the decoded buffer.
 */
#include "graphics/image_files.h"

#include <png.h>

#include <cstring>

#include "files/mapped_file.h"
#include "files/paths.h"
#include "graphics/image_bmp.h"
#include "graphics/image_png.h"
#include "runtime/memory/pooled_allocator.h"

int TEX_load_any(const std::string& path, unsigned char*& buffer, unsigned format, int pad_to, int match_alpha,
                 TEX_image_desc& desc, size_t capacity) {
  xmap_class file(path);
  // Eight bytes are needed for the PNG signature test.
  if (!file.mapped() || file.size() <= 7) return 0;
  if (std::memcmp(file.begin, "BM", 2) == 0) {
    if (TEX_load_bmp(path, &file, buffer, format, pad_to, 0, desc, capacity)) return 1;
    // The BMP reader may have moved the cursor; the PNG reader starts from the cursor.
    file.cursor = file.begin;
  }
  if (png_sig_cmp(reinterpret_cast<png_const_bytep>(file.begin), 0, 8) == 0)
    return TEX_load_png(path, &file, buffer, format, pad_to, 0, match_alpha, desc, capacity);
  return 0;
}

std::string TEX_name_with_ext(const std::string& path, const char* ext) { return name_with_image_ext(path, ext); }

int TEX_load_any_ext(const std::string& path, unsigned char*& buffer, unsigned format, int pad_to, int match_alpha,
                     TEX_image_desc& desc, size_t capacity) {
  // A ".png" file is preferred when both exist.
  if (TEX_load_any(TEX_name_with_ext(path, ".png"), buffer, format, pad_to, match_alpha, desc, capacity)) return 1;
  return TEX_load_any(TEX_name_with_ext(path, ".bmp"), buffer, format, pad_to, match_alpha, desc, capacity);
}

bool TEX_load_one_channel(const std::string& path, int* width, int* height, std::vector<unsigned char>* pixels) {
  unsigned char* buffer = nullptr;
  TEX_image_desc desc;
  // buffer starts null; the PNG reader then allocates it with nedmalloc, and it is freed below.
  if (!TEX_load_any(path, buffer, TEX_fmt_alpha, 0, 0, desc)) return false;
  // With one byte per pixel, desc.pad bytes equal pad texels, so this is the stride of the decoded
  // buffer.
  const size_t row = static_cast<size_t>(desc.width) + static_cast<size_t>(desc.pad);
  pixels->resize(static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height));
  for (int y = 0; y < desc.height; ++y)
    std::memcpy(pixels->data() + static_cast<size_t>(y) * desc.width, buffer + y * row, static_cast<size_t>(desc.width));
  nedfree(buffer);
  *width = desc.width;
  *height = desc.height;
  return true;
}
