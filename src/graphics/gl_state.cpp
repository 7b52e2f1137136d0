/*
 * Keeps a process-wide record of the GL state it last set (each unit's bound texture and
 * environment mode, the fixed-function switches, the two buffer binds) and sends a call through
 * `calls` only where a request differs from that record. `TEX_bind_ref` makes the unit active,
 * binds, and applies the mode through `set_environment`, which expands a combiner code from
 * `kCombiners` into its `GL_TEXTURE_ENV` parameters. `OGL_setstate` fills its record from GL on
 * its first call and compares against it afterwards. `reset_gl_state_cache` and `TEX_reset_bind`
 * must follow anything that changes this state behind the record's back.
 */
#include "graphics/gl_state.h"

#include <GL/glext.h>

#include <cassert>
#include <cstdio>

#include "graphics/gl_capabilities.h"
#include "runtime/shell_services.h"

UTL_stat gKillTex("perf/kill_tex", UTL_stat_shadow, 0.0f);
// Starts at 1; `OGL_setstate` overwrites it with the clamped unit count on every call.
int num_units = 1;

namespace {

// Handed with `__LINE__` to each alert raised here.
const char* const kFile = "graphics/gl_state.cpp";

const int kUnits = 8;
// -1 is no texture name or mode a caller binds, so after a reset the next bind on each unit always
// reaches GL.
int o_tex[kUnits] = {-1, -1, -1, -1, -1, -1, -1, -1};
int o_mod[kUnits] = {-1, -1, -1, -1, -1, -1, -1, -1};

// glActiveTextureARB is not part of the GL 1.1 ABI the library must export; it is looked up.
void active_texture_looked_up(GLenum unit) {
  // Looked up on the first call only; where the lookup fails every later call does nothing.
  static PFNGLACTIVETEXTUREARBPROC fn =
      reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(aglGetProcAddress("glActiveTextureARB"));
  if (fn) fn(unit);
}

void bind_buffer_through_capabilities(GLenum target, GLuint buffer) {
  // Does nothing where the capabilities hold no buffer-object entry point.
  if (glExt.glBindBufferARB) glExt.glBindBufferARB(target, buffer);
}

// Aggregate order must follow the field order of `gl_state_calls`: texture bind, three environment
// setters, active unit, enable, disable, depth mask, buffer bind.
const gl_state_calls kDefaults = {glBindTexture, glTexEnvi, glTexEnvf, glTexEnvfv, active_texture_looked_up,
                                  glEnable,      glDisable, glDepthMask, bind_buffer_through_capabilities};
gl_state_calls calls = kDefaults;

// One combiner set-up: the functions with their sources and operands (0: leave as it was),
// the alpha scale (0: leave it) and the environment colour (negative: leave it).
struct combiner {
  int mode;
  GLenum rgb;
  GLenum src[3], op[3];
  GLenum alpha;
  GLenum asrc[3], aop[3];
  float alpha_scale;
  float env_colour;
  bool float_form;
};

// Short names that keep the rows of `kCombiners` readable.
const GLenum PREV = GL_PREVIOUS_ARB, TEX = GL_TEXTURE, CONST = GL_CONSTANT_ARB, PRIM = GL_PRIMARY_COLOR_ARB;
const GLenum RGB = GL_SRC_COLOR, A = GL_SRC_ALPHA, ONE_MINUS_A = GL_ONE_MINUS_SRC_ALPHA;

// Modes are unique; a `set_environment` lookup that finds none hands the code to GL as the
// environment mode.
const combiner kCombiners[] = {
    {1, GL_ADD, {PREV, TEX, 0}, {RGB, RGB, 0}, GL_REPLACE, {PREV, 0, 0}, {A, 0, 0}, 1, -1, false},
    {2, GL_ADD, {PREV, TEX, 0}, {RGB, RGB, 0}, GL_ADD, {PREV, TEX, 0}, {A, A, 0}, 1, -1, false},
    {10, GL_MODULATE, {PREV, TEX, 0}, {RGB, RGB, 0}, GL_REPLACE, {TEX, 0, 0}, {A, 0, 0}, 1, -1, false},
    {11, GL_REPLACE, {PREV, 0, 0}, {RGB, 0, 0}, GL_SUBTRACT_ARB, {TEX, PREV, 0}, {A, A, 0}, 4, -1, false},
    {12, GL_REPLACE, {PREV, 0, 0}, {RGB, 0, 0}, GL_MODULATE, {PREV, TEX, 0}, {ONE_MINUS_A, A, 0}, 1, -1, false},
    {13, GL_MODULATE, {PREV, PREV, 0}, {RGB, ONE_MINUS_A, 0}, GL_REPLACE, {CONST, 0, 0}, {A, 0, 0}, 1, 1, false},
    {14, GL_REPLACE, {PREV, 0, 0}, {RGB, 0, 0}, GL_REPLACE, {PREV, 0, 0}, {A, 0, 0}, 1, -1, false},
    {15, GL_REPLACE, {PREV, 0, 0}, {RGB, 0, 0}, GL_REPLACE, {CONST, 0, 0}, {A, 0, 0}, 1, 1, false},
    {16, GL_MODULATE, {PREV, TEX, 0}, {RGB, RGB, 0}, GL_REPLACE, {CONST, 0, 0}, {A, 0, 0}, 1, 1, false},
    // The texture's alpha as grey: glyph coverage drawn as an opaque picture.
    {17, GL_REPLACE, {TEX, 0, 0}, {A, 0, 0}, GL_REPLACE, {CONST, 0, 0}, {A, 0, 0}, 1, 1, false},
    {18, GL_INTERPOLATE_ARB, {TEX, PREV, TEX}, {RGB, RGB, A}, GL_REPLACE, {PREV, 0, 0}, {A, 0, 0}, 1, -1, false},
    {19, GL_INTERPOLATE_ARB, {TEX, PREV, PREV}, {RGB, RGB, A}, GL_REPLACE, {PREV, 0, 0}, {A, 0, 0}, 1, -1, false},
    {20, GL_MODULATE, {PREV, TEX, 0}, {RGB, A, 0}, GL_REPLACE, {PREV, 0, 0}, {A, 0, 0}, 1, -1, false},
    {21, GL_INTERPOLATE_ARB, {TEX, PREV, CONST}, {RGB, RGB, RGB}, GL_INTERPOLATE_ARB, {TEX, PREV, CONST}, {A, A, A},
     1, -1, false},
    {22, GL_INTERPOLATE_ARB, {TEX, CONST, TEX}, {RGB, RGB, A}, GL_REPLACE, {PREV, 0, 0}, {A, 0, 0}, 1, -1, false},
    {23, GL_MODULATE, {PREV, PRIM, 0}, {RGB, RGB, 0}, GL_REPLACE, {PREV, 0, 0}, {A, 0, 0}, 0, -1, false},
    {24, GL_INTERPOLATE_ARB, {PRIM, CONST, TEX}, {RGB, RGB, RGB}, GL_REPLACE, {TEX, 0, 0}, {A, 0, 0}, 1, 0, true},
};

// Index i names the parameter of source or operand i, matching slot i of `src`, `op`, `asrc` and
// `aop`.
const GLenum kSrcRgb[3] = {GL_SOURCE0_RGB_ARB, GL_SOURCE1_RGB_ARB, GL_SOURCE2_RGB_ARB};
const GLenum kOpRgb[3] = {GL_OPERAND0_RGB_ARB, GL_OPERAND1_RGB_ARB, GL_OPERAND2_RGB_ARB};
const GLenum kSrcA[3] = {GL_SOURCE0_ALPHA_ARB, GL_SOURCE1_ALPHA_ARB, GL_SOURCE2_ALPHA_ARB};
const GLenum kOpA[3] = {GL_OPERAND0_ALPHA_ARB, GL_OPERAND1_ALPHA_ARB, GL_OPERAND2_ALPHA_ARB};

// Applies to whichever unit is active; `TEX_bind_ref` makes the unit active first.
void set_environment(int mode) {
  const combiner* c = nullptr;
  // Without the combine extension no row is matched, so every code goes to GL unchanged.
  if (glExt.combine_avail)
    for (const combiner& k : kCombiners)
      if (k.mode == mode) c = &k;
  if (!c) {
    calls.tex_env_i(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
    return;
  }
  // Mode 24 is the only row with `float_form`, so its enums go through the float setter.
  auto param = [c](GLenum name, GLenum value) {
    if (c->float_form) calls.tex_env_f(GL_TEXTURE_ENV, name, static_cast<GLfloat>(value));
    else calls.tex_env_i(GL_TEXTURE_ENV, name, static_cast<GLint>(value));
  };
  param(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
  param(GL_COMBINE_RGB_ARB, c->rgb);
  // A zero source leaves that slot as GL had it; modes 1 and 2, for example, set only sources 0
  // and 1.
  for (int i = 0; i < 3; ++i)
    if (c->src[i]) {
      param(kSrcRgb[i], c->src[i]);
      param(kOpRgb[i], c->op[i]);
    }
  param(GL_COMBINE_ALPHA_ARB, c->alpha);
  for (int i = 0; i < 3; ++i)
    if (c->asrc[i]) {
      param(kSrcA[i], c->asrc[i]);
      param(kOpA[i], c->aop[i]);
    }
  // Sets all four components to one value; modes 13, 15, 16 and 17 set 1, so their `CONST` alpha
  // is opaque.
  if (c->env_colour >= 0) {
    const GLfloat v = c->env_colour;
    const GLfloat colour[4] = {v, v, v, v};
    calls.tex_env_fv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  }
  // Mode 23 has scale 0, so it leaves the alpha scale a previous mode set.
  if (c->alpha_scale > 0) calls.tex_env_f(GL_TEXTURE_ENV, GL_ALPHA_SCALE, c->alpha_scale);
}

// The hardware's texture units as the caches may use them: at most 8; all 8 until the
// detection has counted them.
int hardware_units() {
  // Example: an undetected count of 0, or a count of 16, both give 8.
  int n = ren.tex_units;
  if (n < 1 || n > kUnits) n = kUnits;
  return n;
}

#ifndef NDEBUG
// Reads GL directly, so only debug builds pay for the query.
bool unit_0_active() {
  GLint active = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  return active == GL_TEXTURE0;
}
#endif

// OGL_setstate's view of GL.
struct state_cache {
  bool made = false;
  // Before the first call these are placeholders; the first call replaces them with what GL
  // reports.
  int fog = 1, units = 0, lighting = 3, depth = 9, depth_write = 11;
  bool blend = false, alpha_test = false;
};

// What the switches and the buffer binds believe GL holds; all of it belongs to one context.
// (The texture binds keep theirs in o_tex and o_mod.)
struct gl_cache {
  state_cache setstate;
  GLuint bound_array = 0;     // GL_ARRAY_BUFFER
  GLuint bound_elements = 0;  // GL_ELEMENT_ARRAY_BUFFER
};
// Reset by assigning `{}`, which clears `made` so the next `OGL_setstate` reads GL again.
gl_cache cache;

}  // namespace

gl_state_calls& gl_state_dispatch() { return calls; }
const gl_state_calls& gl_state_default_calls() { return kDefaults; }

void TEX_bind_ref(int tex, int unit, int mode) {
  // A unit the hardware lacks is refused as well as one past the 8 the cache holds: it takes no
  // part in drawing (its environment cannot even be set), and where it cannot be made active
  // the texture would land on unit 0 while the cache noted it for the other unit.
  if (unit < 0 || unit >= hardware_units()) {
    char text[32];
    std::snprintf(text, sizeof text, "%d", unit);
    __MACIBM_alert(0, "Trying to bind a texture on a texture unit the hardware does not have!",
                   std::string("unit: ") + text, "", "", t_exit, kFile, __LINE__);
    return;
  }
  assert(unit_0_active() && "the bind cache expects texture unit 0 to be active");
  if (mode == 0) mode = GL_MODULATE;
  if (gKillTex.value != 0 && tex != 392) tex = 932;
  // Returns before any unit switch, so a repeated bind costs no GL call at all.
  if (tex == o_tex[unit] && mode == o_mod[unit]) return;

  if (unit > 0) calls.active_texture(GL_TEXTURE0 + unit);
  if (tex != o_tex[unit]) {
    calls.bind_texture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
    o_tex[unit] = tex;
  }
  // Mode 25 is never stored in `o_mod`. A second bind of the same texture with 25 therefore passes
  // the early return and switches units, but binds nothing.
  if (mode != 25 && mode != o_mod[unit]) {
    o_mod[unit] = mode;
    set_environment(mode);
  }
  // Puts unit 0 back, which is what the assertion above expects of the next call.
  if (unit > 0) calls.active_texture(GL_TEXTURE0);
}

void TEX_reset_bind() {
  for (int i = 0; i < kUnits; ++i) o_tex[i] = o_mod[i] = -1;
}

void TEX_set_blend_level(int unit, float level) {
  // Tests `ren.tex_units` directly. Before detection it is 0, and every unit is ignored. Nothing
  // is cached: each call reaches GL.
  if (unit < 0 || unit >= ren.tex_units || unit >= kUnits) return;
  const GLfloat colour[4] = {level, level, level, level};
  if (unit > 0) calls.active_texture(GL_TEXTURE0 + unit);
  calls.tex_env_fv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  if (unit > 0) calls.active_texture(GL_TEXTURE0);
}

void reset_gl_state_cache() { cache = {}; }

void OGL_setstate(int fog, int units, int lighting, int alpha, int depth, int depth_write) {
  state_cache& state = cache.setstate;
  if (!state.made) {
    state.made = true;
    // The first call reads what it can. `depth_write` is not read and starts as 11.
    state.fog = glIsEnabled(GL_FOG) ? 0 : 1;
    // `GL_TEXTURE_2D` is queried on the active unit only; when it is enabled, the count is taken
    // from `num_units`.
    state.units = glIsEnabled(GL_TEXTURE_2D) ? num_units : 0;
    state.lighting = glIsEnabled(GL_LIGHTING) ? 2 : 3;
    state.blend = glIsEnabled(GL_BLEND) != 0;
    state.alpha_test = glIsEnabled(GL_ALPHA_TEST) != 0;
    state.depth = glIsEnabled(GL_DEPTH_TEST) ? 8 : 9;
    state.depth_write = 11;
  }

  if (fog != state.fog) {
    if (fog == 0) calls.enable(GL_FOG);
    else calls.disable(GL_FOG);
  }

  if (units < 0) units = 0;
  if (units > hardware_units()) units = hardware_units();
  // The first toggle acts on the active unit 0. Example: going from 3 units to 1 enables unit 0,
  // skips it in the loop, then disables units 1 and 2. Going from 0 to 2 enables unit 0 twice and
  // unit 1 once.
  if (units != state.units) {
    if (units < 1) calls.disable(GL_TEXTURE_2D);
    else calls.enable(GL_TEXTURE_2D);
    if (units >= 2 || state.units >= 2) {
      for (int k = 0; k < kUnits; ++k) {
        if (state.units <= k && k < units) {
          calls.active_texture(GL_TEXTURE0 + k);
          calls.enable(GL_TEXTURE_2D);
        } else if (units <= k && k < state.units) {
          calls.active_texture(GL_TEXTURE0 + k);
          calls.disable(GL_TEXTURE_2D);
        }
      }
      // Every switch inside the loop leaves another unit active, so unit 0 is restored.
      calls.active_texture(GL_TEXTURE0);
    }
  }
  num_units = units;

  if (lighting != state.lighting) {
    if (lighting == 2) {
      calls.enable(GL_LIGHTING);
      calls.enable(GL_LIGHT0);
    } else {
      calls.disable(GL_LIGHTING);
      calls.disable(GL_LIGHT0);
    }
  }

  // An alpha code no caller passes leaves blending, the test and their cache alone.
  if (alpha >= 4 && alpha <= 7) {
    const bool blend = alpha == 5 || alpha == 7;
    const bool test = alpha == 6 || alpha == 7;
    if (blend != state.blend) {
      if (blend) calls.enable(GL_BLEND);
      else calls.disable(GL_BLEND);
      state.blend = blend;
    }
    if (test != state.alpha_test) {
      if (test) calls.enable(GL_ALPHA_TEST);
      else calls.disable(GL_ALPHA_TEST);
      state.alpha_test = test;
    }
  }

  if (depth != state.depth) {
    if (depth == 8) calls.enable(GL_DEPTH_TEST);
    else calls.disable(GL_DEPTH_TEST);
  }
  // Any code other than 10 turns writes off.
  if (depth_write != state.depth_write) calls.depth_mask(depth_write == 10 ? GL_TRUE : GL_FALSE);

  // Stored even where no call was made, so a code outside the listed ones is remembered as given.
  state.fog = fog;
  state.units = units;
  state.lighting = lighting;
  state.depth = depth;
  state.depth_write = depth_write;
}

namespace {
UTL_stat& vbo_binds() {
  static UTL_stat s("num_xdl_bind", UTL_stat_perf, 0.0f);
  return s;
}
UTL_stat& vbo_ind_binds() {
  static UTL_stat s("num_xdl_bind_ind", UTL_stat_perf, 0.0f);
  return s;
}
}  // namespace

void OGL_bind_vbo(const GLuint& id) {
  // The record starts at 0, GL's initial binding, so binding 0 right after a reset reaches no GL
  // call.
  if (id == cache.bound_array) return;
  // Counted only when the call reaches GL.
  vbo_binds().value += 1;
  calls.bind_buffer(GL_ARRAY_BUFFER_ARB, id);
  cache.bound_array = id;
}

void OGL_bind_vbo_ind(const GLuint& id) {
  if (id == cache.bound_elements) return;
  vbo_ind_binds().value += 1;
  calls.bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, id);
  cache.bound_elements = id;
}

float vbo_bind_count() { return vbo_binds().value; }
float vbo_ind_bind_count() { return vbo_ind_binds().value; }

void check_dxy(int value, std::string name) {
  if (value >= 1 && value <= 2048) return;
  char text[32];
  // The side is printed as a whole number through the double conversion.
  std::snprintf(text, sizeof text, "%1.0f", static_cast<double>(value));
  __MACIBM_alert(0, "Trying to create a texture either less than 1 or greater than 2048!", name, "value:", text,
                 t_exit, kFile, __LINE__);
}
