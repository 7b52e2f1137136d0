#include "graphics/gl_context.h"

#include "graphics/font.h"
#include "graphics/gl_state.h"
#include "graphics/texture_manager.h"

void OGL_forget_context() {
  reset_gl_state_cache();
  TEX_reset_bind();
  // A record left as it is would take a reload for an update of a texture the new context
  // never had, and bind a name that holds nothing.
  for (int ref = 0; ref < static_cast<int>(tman.ref_dat.size()); ++ref)
    if (tman.ref_dat[static_cast<size_t>(ref)].format != 0) tman.unload_texture_internal(ref);
  OGL_font_reset(font_both);
}
