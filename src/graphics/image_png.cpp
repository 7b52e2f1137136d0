// libpng reports errors by longjmp back to the set-up point, so the functions that hold one
// keep no C++ object alive across it: their state is plain pointers, released on both paths.
#include "graphics/image_png.h"

#include <cstdio>
#include <cstring>

#include "files/mapped_file.h"
#include "graphics/image_layout.h"
#include "runtime/log_text.h"
#include "runtime/memory/pooled_allocator.h"
#include "runtime/shell_services.h"

// The mapping my_readbuf reads from. It is set only while TEX_load_png decodes, and since it is a
// single global, only one load can run at a time.
xmap_class* png_mapped_file = nullptr;
// The file named in PNG alerts and warnings.
std::string ping_path;

namespace {

const char kAlertFile[] = "RIzirud/TEX/TEX_png";

void ping_alert(const char* what, const std::string& path) {
  __MACIBM_alert(0, "PING-FILE ERROR!", what, path, "", t_exit, kAlertFile, __LINE__);
}

// Called from my_error; returns before the longjmp so its strings are gone by then.
void show_png_error(png_const_charp message) {
  __MACIBM_alert(0, "PNG error!", message ? message : "", ping_path, "", t_alert, kAlertFile, __LINE__);
}

}  // namespace

// libpng's allocations go through the same pool as the image buffers.
png_voidp my_malloc(png_structp, png_alloc_size_t size) { return nedmalloc(size); }

void my_free(png_structp, png_voidp ptr) {
  if (ptr) nedfree(ptr);
}

// An overrun calls png_error, which jumps away through my_error, so the memcpy never runs past the
// end of the mapping.
void my_readbuf(png_structp png, png_bytep out, size_t length) {
  xmap_class* m = png_mapped_file;
  if (!m || !m->cursor || length > size_t(m->end - m->cursor)) png_error(png, "PNG Read Error, overran end of buffer!");
  std::memcpy(out, m->cursor, length);
  m->cursor += length;
}

// This must not return to libpng: it jumps back to the setjmp in decode_png or encode_png.
void my_error(png_structp png, png_const_charp message) {
  show_png_error(message);
  png_longjmp(png, 1);
}

// Warnings are only logged, and the read goes on.
void my_warning(png_structp, png_const_charp message) {
  thread_log() << "PNG warning! " << log_text(message ? message : "") << ", " << log_text(ping_path) << "\n";
}

namespace {

// png_refused means the image was rejected without a libpng error and raises no alert; png_failed
// means libpng jumped back after an error.
enum png_outcome { png_decoded, png_refused, png_failed };

// The transformations to the wanted format and the row read; called under decode_png's
// recovery point.
png_outcome read_rows(const std::string& path, png_structp png, png_infop info, unsigned char*& buffer,
                      unsigned char** volatile* rows_out, unsigned char* volatile* allocated_out, unsigned format,
                      bool has_alpha, bool grey, png_uint_32 width, png_uint_32 height, int pad_to, int pow2,
                      TEX_image_desc& desc, size_t capacity) {
  // The sizes are settled before libpng sets up a single row.
  const int bpp = TEX_bytes_per_pixel(format);
  image_layout layout;
  // Sides above INT_MAX are passed as 0, so the layout check refuses them instead of seeing a
  // negative int.
  if (!TEX_plan_layout(path, int(width > 0x7FFFFFFF ? 0 : width), int(height > 0x7FFFFFFF ? 0 : height), bpp, pad_to,
                       pow2, capacity, layout))
    return png_refused;
  // RGBA from a file without alpha gets a filler byte of 255; any other wanted format drops a
  // file's alpha.
  if (format == TEX_fmt_rgba) {
    if (!has_alpha) png_set_filler(png, 255, PNG_FILLER_AFTER);
  } else if (has_alpha) {
    png_set_strip_alpha(png);
  }
  if (grey && format != TEX_fmt_alpha) png_set_gray_to_rgb(png);
  // Colour to grey uses libpng's default weights, with no error action.
  if (!grey && format == TEX_fmt_alpha) png_set_rgb_to_gray(png, PNG_ERROR_ACTION_NONE, -1, -1);
  // Lets png_read_image deliver whole rows from an interlaced file.
  png_set_interlace_handling(png);
  // Updates the info so the row size below reflects every transformation set above.
  png_read_update_info(png, info);

  // The transformations must deliver exactly the row the layout holds, never a wider one.
  if (png_get_rowbytes(png, info) != size_t(width) * bpp) {
    thread_log() << "WARNING: PNG rows decode to " << png_get_rowbytes(png, info) << " bytes, not " << width * bpp
                 << ": " << path << "\n";
    return png_refused;
  }

  // A buffer allocated here is recorded in allocated_out, so the caller can free it if libpng
  // later jumps away.
  if (!buffer) {
    *allocated_out = static_cast<unsigned char*>(nedmalloc(layout.bytes));
    buffer = *allocated_out;
  }
  // Padding or power-of-two rows exist only when the layout is larger, and they are zeroed.
  if (layout.bytes > size_t(width) * height * bpp) std::memset(buffer, 0, layout.bytes);
  // The row table is recorded at once, so it is freed even after an error jump.
  unsigned char** rows = static_cast<unsigned char**>(nedmalloc(sizeof(unsigned char*) * height));
  *rows_out = rows;
  // The file's first row is the top of the picture: it goes to the last row in memory.
  for (png_uint_32 r = 0; r < height; ++r) rows[r] = buffer + size_t(height - 1 - r) * layout.stride;
  png_read_image(png, rows);

  desc.format = format;
  desc.width = int(width);
  desc.height = int(height);
  desc.pad = layout.pad;
  desc.has_mips = 0;
  return png_decoded;
}

// The part of the read that runs under libpng's recovery point. Everything it allocates is
// recorded in the caller's plain pointers so the caller can release it on either path.
png_outcome decode_png(const std::string& path, png_structp png, png_infop info, unsigned char*& buffer,
                       unsigned char** volatile* rows_out, unsigned char* volatile* allocated_out, unsigned format,
                       int pad_to, int pow2, int match_alpha, TEX_image_desc& desc, size_t capacity) {
  // A nonzero return means my_error has jumped back here.
  if (setjmp(png_jmpbuf(png))) return png_failed;
  png_set_read_fn(png, nullptr, my_readbuf);
  png_set_sig_bytes(png, 8);
  // TEX_load_png already checked the signature, so the read starts just past it.
  png_mapped_file->cursor += 8;
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, nullptr, nullptr, nullptr);

  double file_gamma = 0;
  // A file without a gAMA chunk is assumed to have the configured basis gamma.
  if (!png_get_gAMA(png, info, &file_gamma)) file_gamma = 1.0 / TEX_gamma.file_gamma_basis;
  png_set_gamma(png, TEX_gamma.screen_gamma, file_gamma);

  const bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Palette, grey below 8 bits and tRNS are expanded to plain channels, so every row is bytes per
  // channel.
  if (colour == PNG_COLOR_TYPE_PALETTE || (colour == PNG_COLOR_TYPE_GRAY && depth < 8) || has_trns) png_set_expand(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);

  // A transparency chunk becomes an alpha channel through the expansion, so it counts as alpha.
  const bool has_alpha = (colour & PNG_COLOR_MASK_ALPHA) || has_trns;
  const bool grey = !(colour & PNG_COLOR_MASK_COLOR);
  unsigned matched = format;
  // With match_alpha, the wanted RGB or RGBA follows whether the file has alpha; for example, an
  // RGBA request for an opaque file decodes as RGB.
  if (match_alpha && has_alpha && format == TEX_fmt_rgb) matched = TEX_fmt_rgba;
  if (match_alpha && !has_alpha && format == TEX_fmt_rgba) matched = TEX_fmt_rgb;
  return read_rows(path, png, info, buffer, rows_out, allocated_out, matched, has_alpha, grey, width, height, pad_to,
                   pow2, desc, capacity);
}

}  // namespace

int TEX_load_png(const std::string& path, xmap_class* file, unsigned char*& buffer, unsigned format, int pad_to,
                 int pow2, int match_alpha, TEX_image_desc& desc, size_t capacity) {
  // Unknown formats and the BGR orders are refused with a fatal alert.
  if (TEX_bytes_per_pixel(format) == 0 || format == TEX_fmt_bgr || format == TEX_fmt_bgra) {
    __MACIBM_alert(0, "Illegal bits per pixel", path, "", "", t_exit, kAlertFile, __LINE__);
    return 0;
  }
  // There must be room for the eight-byte signature at the cursor.
  if (!file || !file->cursor || file->end - file->cursor <= 7) return 0;
  ping_path = path;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, my_error, my_warning, nullptr, my_malloc,
                                             my_free);
  if (!png) {
    ping_alert("!png_ptr", path);
    return 0;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    ping_alert("!info_ptr", path);
    return 0;
  }
  if (png_sig_cmp(reinterpret_cast<png_const_bytep>(file->cursor), 0, 8) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    ping_alert("is_png=!png_sig_cmp(png_io_buf,0,8)", path);
    return 0;
  }
  png_mapped_file = file;
  // These are volatile so values stored after setjmp are still seen after the jump back.
  unsigned char** volatile rows = nullptr;
  unsigned char* volatile allocated = nullptr;
  const png_outcome outcome = decode_png(path, png, info, buffer, &rows, &allocated, format, pad_to, pow2, match_alpha,
                                         desc, capacity);
  // Cleared so no later read uses this mapping.
  png_mapped_file = nullptr;
  if (rows) nedfree(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  // On success the caller owns buffer, including one allocated here.
  if (outcome == png_decoded) return 1;
  // Only a buffer allocated here is freed and reset to null; a buffer the caller passed in is left
  // to the caller.
  if (allocated) {
    nedfree(allocated);
    buffer = nullptr;
  }
  if (outcome == png_failed) ping_alert("setjmp(png_ptr->jmpbuf", path);
  return 0;
}

namespace {

// The write under libpng's recovery point; 1 when every row went out.
int encode_png(png_structp png, png_infop info, FILE* out, const TEX_image_desc& desc, const unsigned char* pixels,
               int bpp) {
  if (setjmp(png_jmpbuf(png))) return 0;
  png_init_io(png, out);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_set_compression_mem_level(png, 8);
  png_set_compression_strategy(png, 0);
  png_set_compression_window_bits(png, 15);
  png_set_compression_method(png, 8);
  png_set_compression_buffer_size(png, 8192);
  const int colour = bpp == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : bpp == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, png_uint_32(desc.width), png_uint_32(desc.height), 8, colour, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Every file written is tagged with gamma 1/1.8.
  png_set_gAMA(png, info, 1.0 / 1.8);
  png_write_info(png, info);
  const size_t stride = size_t(desc.width) * bpp + desc.pad;
  // Memory holds the bottom row first; the file wants the top row first.
  for (int r = desc.height - 1; r >= 0; --r)
    png_write_row(png, const_cast<png_bytep>(pixels + size_t(r) * stride));
  png_write_end(png, info);
  return 1;
}

}  // namespace

int TEX_save_png(const std::string& path, const TEX_image_desc& desc, const unsigned char* pixels) {
  int bpp = 0;
  if (desc.format == TEX_fmt_rgb) bpp = 3;
  else if (desc.format == TEX_fmt_rgba) bpp = 4;
  else if (desc.format == TEX_fmt_alpha) bpp = 1;
  else {
    __MACIBM_alert(0, "Illegal pixel format for png-write.", path, "", "", t_exit, kAlertFile, __LINE__);
    return 0;
  }
  if (desc.width < 1 || desc.height < 1 || !pixels) return 0;
  ping_path = path;
  FILE* out = std::fopen((app_path + path).c_str(), "wbe");
  if (!out) return 0;
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, my_error, my_warning, nullptr,
                                              my_malloc, my_free);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Encoding runs only when both libpng structures were created; otherwise ok stays 0 and the file
  // is still closed.
  int ok = png && info ? encode_png(png, info, out, desc, pixels, bpp) : 0;
  if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  // A failed flush or any stream error marks the save as failed.
  if (std::fflush(out) != 0 || std::ferror(out)) ok = 0;
  if (std::fclose(out) != 0) ok = 0;
  return ok;
}

// Saves scratch_array; channels of 4 mean RGBA, and any other value means RGB.
int write_png_to_disk(std::string path, int width, int height, int channels) {
  if (!scratch_array) return 0;
  TEX_image_desc desc;
  desc.format = channels == 4 ? TEX_fmt_rgba : TEX_fmt_rgb;
  desc.width = width;
  desc.height = height;
  return TEX_save_png(path, desc, scratch_array);
}
