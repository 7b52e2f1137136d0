// The capability detection: its rules against injected driver facts (version and extension
// strings, limits, a look-up that records what it was asked), the capability block in the log
// byte for byte, and real runs on Mesa under Xvfb with the driver's override variables.
#include "graphics/gl_capabilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/display_fixture.h"
#include "support/shell_double.h"
#include "support/temp_tree.h"

namespace {

// Driver facts as a test sets them. Every name is found unless listed as missing.
struct fake_facts : gl_driver_facts {
  // The vendor and renderer defaults match none of the renderer strings the workaround and
  // software-renderer tests use, so tests that keep them, such as the hardware-gate checks, expect
  // no alerts from them.
  std::string vendor = "Test Vendor";
  std::string renderer = "Test Renderer";
  // Version 2.1 is at or above each gate in the gate table, so default facts turn on every
  // version-gated flag, while the empty extension list leaves the extension-only flags off.
  std::string version = "2.1";
  // An empty list, not a null one; no_extensions is the way to get a null string.
  std::string extensions;
  bool no_extensions = false;  // glGetString(GL_EXTENSIONS) gives null
  // This shows in the log as the number in the glsl line, for example "glsl_avail       : 0
  // (1.20)" in the byte-for-byte test.
  std::string glsl_version = "1.20";
  // Only names in this map are answered; integers() leaves *out untouched for any other name, so
  // the code under test keeps whatever it held there before the query.
  std::map<GLenum, GLint> ints = {{GL_MAX_TEXTURE_UNITS_ARB, 4}, {GL_MAX_TEXTURE_SIZE, 2048}};
  // The 16 is read back only when the anisotropic extension is listed; with the empty default
  // list, aniso stays off.
  std::map<GLenum, GLfloat> floats_ = {{GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 16.0f}};
  // Keyed by the program query name; program_integer picks this map or vertex_limits by target.
  std::map<GLenum, GLint> fragment_limits;  // by program query name
  std::map<GLenum, GLint> vertex_limits;
  // Names that lookup() answers with null; every other name is found.
  std::set<std::string> missing;
  // Every name lookup() received, in call order, with repeats kept.
  std::vector<std::string> asked;
  // Any negative value makes os_version() report failure; otherwise the value is handed out
  // unchanged as the bcd code.
  int os = -1;  // -1: unavailable
  // The command-line options has_option() reports as given.
  std::set<std::string> options;

  // The pointers point into this object's strings, so they stay valid only while the facts live
  // and the strings are not changed; names not listed give null.
  const char* string(GLenum name) override {
    switch (name) {
      case GL_VENDOR: return vendor.c_str();
      case GL_RENDERER: return renderer.c_str();
      case GL_VERSION: return version.c_str();
      case GL_EXTENSIONS: return no_extensions ? nullptr : extensions.c_str();
      case GL_SHADING_LANGUAGE_VERSION_ARB: return glsl_version.c_str();
    }
    return nullptr;
  }
  // A name missing from ints leaves *out as it was, rather than writing zero.
  void integers(GLenum name, GLint* out) override {
    auto i = ints.find(name);
    if (i != ints.end()) *out = i->second;
  }
  // The point-size range is answered with the fixed pair 1 and 64, whatever floats_ holds, which
  // is where "max point size   : 64" in the logs comes from.
  void floats(GLenum name, GLfloat* out) override {
    if (name == GL_POINT_SIZE_RANGE) {
      out[0] = 1;
      out[1] = 64;
      return;
    }
    auto i = floats_.find(name);
    if (i != floats_.end()) *out = i->second;
  }
  // Any target other than the fragment program reads the vertex map.
  void program_integer(GLenum target, GLenum name, GLint* out) override {
    auto& m = target == GL_FRAGMENT_PROGRAM_ARB ? fragment_limits : vertex_limits;
    auto i = m.find(name);
    if (i != m.end()) *out = i->second;
  }
  // The name is recorded before the answer, so a test can tell a name that was never asked for
  // from one that was asked and missing.
  void* lookup(const char* name) override {
    asked.push_back(name);
    // Found names all get the address of this one static byte: it is non-null and is never called.
    static char anything;
    return missing.count(name) ? nullptr : &anything;
  }
  bool os_version(int* bcd) override {
    if (os < 0) return false;
    *bcd = os;
    return true;
  }
  bool has_option(const char* name) override { return options.count(name) != 0; }

  // Linear search over asked; a name asked several times counts once.
  bool was_asked(const std::string& name) const {
    for (const auto& a : asked)
      if (a == name) return true;
    return false;
  }
};

// The outputs of one detection run: the flags and entry points, the settings it filled, the log
// text and the alerts raised.
struct detection {
  OGL_extensions ext;
  render_settings settings{};
  std::string log;
  std::vector<recorded_alert> alerts;
};

// Resetting the shell double and reopening its log first makes the log and alerts hold only this
// run's output; the caller's facts object keeps its asked record for was_asked().
detection detect(fake_facts& facts) {
  shell_double::reset();
  shell_double::reopen_log();
  detection d;
  d.settings.global_alpha = 1.0f;
  detect_capabilities(d.ext, d.settings, facts);
  d.log = shell_double::log_text();
  d.alerts = shell_double::alerts();
  return d;
}

// A substring search; the expected lines carry their trailing newline so that a value cannot match
// as the prefix of a longer one.
bool log_has(const detection& d, const std::string& line) { return d.log.find(line) != std::string::npos; }

// The code is built from the leading "major.minor" pair: "2.1 NVIDIA-1.5.36" gives 2 x 100 + 1 x
// 10 = 210 and ignores the rest. "1.5.3" drops its third part. Strings that start without a number
// pair, the empty string and null all give 100, the same code as "1.0".
TEST(GlVersionCode, LeadingPairOrKnownPrefix) {
  const struct {
    const char* version;
    int code;
  } rows[] = {
      {"2.1 NVIDIA-1.5.36", 210}, {"1.5.3", 150}, {"4.5 (Compatibility Profile) Mesa 22.3.6", 450},
      {"OpenGL ES 2.0", 100},     {"1.0", 100},   {"", 100},
      {"3.10", 400},  // 100 x 3 + 10 x 10, as the rule reads
  };
  // Streaming the version string names the failing row.
  for (const auto& r : rows) EXPECT_EQ(gl_version_code(r.version), r.code) << r.version;
  EXPECT_EQ(gl_version_code(nullptr), 100);
}

// A match must be a whole space-separated entry: names that are prefixes of a longer entry fail at
// the start and middle of the list, an entry at the end still matches, and a null list matches
// nothing.
TEST(GlExtensions, WholeEntriesOnly) {
  const char* list = "GL_ARB_fragment_program_shadow GL_ARB_texture_compression_rgtc GL_EXT_x";
  EXPECT_FALSE(gl_has_extension(list, "GL_ARB_fragment_program"));
  EXPECT_FALSE(gl_has_extension(list, "GL_ARB_texture_compression"));
  EXPECT_FALSE(gl_has_extension(list, "GL_EXT"));
  EXPECT_TRUE(gl_has_extension(list, "GL_EXT_x"));
  EXPECT_TRUE(gl_has_extension(list, "GL_ARB_fragment_program_shadow"));
  EXPECT_TRUE(gl_has_extension("A B C", "B"));
  EXPECT_FALSE(gl_has_extension(nullptr, "B"));
}

TEST(Capabilities, FlagsFromVersionAndExtensions) {
  {
    // A version with a driver build number: every version-gated flag, pbo included, without
    // looking at the (empty) extension list; the extension-only flags stay off.
    fake_facts f;
    // This yields code 210, which clears the 2.1 pbo gate and every lower gate.
    f.version = "2.1 NVIDIA-1.5.36";
    detection d = detect(f);
    EXPECT_TRUE(log_has(d, "OpenGL Version   : 2.1 NVIDIA-1.5.36 (210)\n"));
    const OGL_extensions& e = d.ext;
    // The flags are copied into an initializer list of int, so a failure shows only the value, not
    // which flag failed.
    for (int flag : {e.multitex_avail, e.tex_clamp_avail, e.add_env_avail, e.combine_avail,
                     e.tex_comp_avail, e.vbo_avail, e.pbo_avail, e.automini_avail, e.fsaa_avail,
                     e.sprites_avail, e.depth_tex_avail, e.occlude_avail, e.shad_objs_avail,
                     e.vshader_avail, e.fshader_avail, e.glsl_avail})
      EXPECT_EQ(flag, 1);
    for (int flag : {e.dis_fog_avail, e.vprog_avail, e.fprog_avail, e.aniso_avail, e.gshader_avail,
                     e.framebuf_avail, e.sblend_avail})
      EXPECT_EQ(flag, 0);
    // Taken from the default ints map.
    EXPECT_EQ(d.ext.max_tex_size, 2048);
  }
  {
    fake_facts f;
    // The code 150 clears the 1.5 gates for vbo and occlusion; pbo's 2.1 gate fails, so pbo comes
    // from its extension entry alone, and the 2.0 shader and sprite gates stay shut.
    f.version = "1.5.3";
    f.extensions = "GL_ARB_pixel_buffer_object";
    detection d = detect(f);
    EXPECT_EQ(d.ext.vbo_avail, 1);
    EXPECT_EQ(d.ext.occlude_avail, 1);
    EXPECT_EQ(d.ext.pbo_avail, 1);
    EXPECT_EQ(d.ext.shad_objs_avail, 0);
    EXPECT_EQ(d.ext.glsl_avail, 0);
    EXPECT_EQ(d.ext.sprites_avail, 0);
  }
  {
    // No version the rule knows: only the extension list decides.
    fake_facts f;
    // It has no leading number pair, so it reads as 100 and passes no gate above that.
    f.version = "OpenGL ES 2.0";
    f.extensions = "GL_ARB_multitexture GL_ARB_vertex_buffer_object GL_EXT_framebuffer_object";
    detection d = detect(f);
    EXPECT_TRUE(log_has(d, "(100)\n"));
    EXPECT_EQ(d.ext.multitex_avail, 1);
    EXPECT_EQ(d.ext.vbo_avail, 1);
    EXPECT_EQ(d.ext.framebuf_avail, 1);
    // Texture clamping has a 1.2 gate and no listed entry here.
    EXPECT_EQ(d.ext.tex_clamp_avail, 0);
    EXPECT_EQ(d.ext.pbo_avail, 0);
    EXPECT_TRUE(d.alerts.empty());  // multitexturing is there: no gate
  }
  {
    // A longer extension's name does not stand for a shorter one.
    fake_facts f;
    f.version = "1.4";
    f.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program_shadow";
    // Without a non-zero native instruction limit, vertex programs are taken away, as the limits
    // test shows; 128 keeps vprog on.
    f.vertex_limits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 128;
    detection d = detect(f);
    EXPECT_EQ(d.ext.vprog_avail, 1);
    // Only the longer "..._shadow" entry is listed, so the fragment program flag stays off.
    EXPECT_EQ(d.ext.fprog_avail, 0);
  }
  {
    // Every version gate at its edge, without the flag's own extension: the code one step below
    // the gate leaves the flag off, the gate's own code sets it. No GL 1.9 was ever made, but the
    // rule reads it as 190, one step below the 2.0 gate. The shader flags also need the
    // extensions they depend on, or the dependencies would clear them below the gate anyway.
    const char* shader_objects = "GL_ARB_shader_objects";
    const char* both_shaders = "GL_ARB_shader_objects GL_ARB_vertex_shader GL_ARB_fragment_shader";
    const struct {
      const char* name;
      // A pointer to member lets one loop read each flag from the detected structure.
      int OGL_extensions::*flag;
      const char* below;
      const char* at;
      const char* others;
    } gates[] = {
        {"tex_clamp", &OGL_extensions::tex_clamp_avail, "1.1", "1.2", ""},
        {"multitex", &OGL_extensions::multitex_avail, "1.2", "1.3", ""},
        {"add_env", &OGL_extensions::add_env_avail, "1.2", "1.3", ""},
        {"combine", &OGL_extensions::combine_avail, "1.2", "1.3", ""},
        {"tex_comp", &OGL_extensions::tex_comp_avail, "1.2", "1.3", ""},
        {"fsaa", &OGL_extensions::fsaa_avail, "1.2", "1.3", ""},
        {"automini", &OGL_extensions::automini_avail, "1.3", "1.4", ""},
        {"depth_tex", &OGL_extensions::depth_tex_avail, "1.3", "1.4", ""},
        {"vbo", &OGL_extensions::vbo_avail, "1.4", "1.5", ""},
        {"occlude", &OGL_extensions::occlude_avail, "1.4", "1.5", ""},
        {"sprites", &OGL_extensions::sprites_avail, "1.9", "2.0", ""},
        {"shad_objs", &OGL_extensions::shad_objs_avail, "1.9", "2.0", ""},
        {"vshader", &OGL_extensions::vshader_avail, "1.9", "2.0", shader_objects},
        {"fshader", &OGL_extensions::fshader_avail, "1.9", "2.0", shader_objects},
        {"glsl", &OGL_extensions::glsl_avail, "1.9", "2.0", both_shaders},
        {"pbo", &OGL_extensions::pbo_avail, "2.0", "2.1", ""},
    };
    // Each gate gets two fresh detections with the same extra extensions, so the only difference
    // between them is the version.
    for (const auto& g : gates) {
      fake_facts below, at;
      below.version = g.below;
      at.version = g.at;
      below.extensions = at.extensions = g.others;
      // The .* operator applies the row's member pointer to the detected flags.
      EXPECT_EQ(detect(below).ext.*g.flag, 0) << g.name << " at " << g.below;
      EXPECT_EQ(detect(at).ext.*g.flag, 1) << g.name << " at " << g.at;
    }
  }
}

TEST(Capabilities, NullExtensionStringReadsAsEmpty) {
  fake_facts f;
  // Code 330 passes every version gate, so vbo is on while the extension-only aniso flag stays
  // off.
  f.version = "3.3";
  f.no_extensions = true;
  detection d = detect(f);
  // A null string from the driver is stored and logged as empty, with a warning first.
  EXPECT_STREQ(d.settings.gl_extensions, "");
  EXPECT_TRUE(log_has(d, "WARNING: the driver gave no extension string.\n"));
  EXPECT_TRUE(log_has(d, "OpenGL Extensions: \n"));
  EXPECT_EQ(d.ext.vbo_avail, 1);
  EXPECT_EQ(d.ext.aniso_avail, 0);
}

TEST(Capabilities, DriverWorkarounds) {
  struct row {
    const char* what;
    std::string vendor, renderer, extensions;
    int os;
    std::set<std::string> options;
    // The expected sprites, glsl, occlusion and first-generation flag values after the
    // workarounds.
    int sprites, glsl, occlude, first_gen;
    const char* line;  // the log line expected, or null for none
  };
  // The exact renderer string the sprite workaround matches; the row with " X" appended shows that
  // extra text after it prevents the match.
  const std::string ati = "ATI Radeon HD 2600 PRO OpenGL Engine";
  const row rows[] = {
      {"ATI exact", "ATI", ati, "", -1, {}, 0, 1, 1, 0, "Disabling point sprites for Radeon HD on OS X.\n"},
      {"ATI with more text", "ATI", ati + " X", "", -1, {}, 1, 1, 1, 0, nullptr},
      {"ATI kept by option", "ATI", ati, "", -1, {"--use_sprites"}, 1, 1, 1, 0, nullptr},
      {"ATI 2400", "ATI", "ATI Radeon HD 2400 XT OpenGL Engine", "", -1, {}, 0, 1, 1, 0,
       "Disabling point sprites for Radeon HD on OS X.\n"},
      {"GMA 950 inside", "Intel", "foo Intel GMA 950 OpenGL Engine bar", "", -1, {}, 1, 0, 1, 0,
       "Disabling GLSL for GMA 950.\n"},
      {"GMA 950 kept", "Intel", "Intel GMA 950 OpenGL Engine", "", -1, {"--use_glsl"}, 1, 1, 1, 0, nullptr},
      {"NV34 on 10.3.9", "NVIDIA", "NVIDIA NV34MAP OpenGL Engine", "", 0x1039, {}, 1, 1, 0, 1,
       "Disabling occlusion queries on OS X 10.3 for nVidia.\n"},
      {"NV34 on 10.4", "NVIDIA", "NVIDIA NV34MAP OpenGL Engine", "", 0x1040, {}, 1, 1, 1, 1, nullptr},
      {"NV34, OS unknown", "NVIDIA", "NVIDIA NV34MAP OpenGL Engine", "", -1, {}, 1, 1, 1, 1, nullptr},
      {"7300 GT on 10.4.8", "NVIDIA", "NVIDIA GeForce 7300 GT OpenGL Engine", "", 0x1048, {}, 1, 1, 0, 1,
       "Disabling occlusion queries on OS X 10.4 for nVidia 7300 GT on 10.4.8.\n"},
      {"7300 GT kept", "NVIDIA", "NVIDIA GeForce 7300 GT OpenGL Engine", "", 0x1048, {"--use_pixel_counters"},
       1, 1, 1, 1, nullptr},
      {"NVIDIA with fp2", "NVIDIA", "GeForce", "GL_NV_fragment_program2", -1, {}, 1, 1, 1, 0, nullptr},
  };
  // Every row runs at version 2.1, so each flag is on before a workaround clears it; the renderer
  // matched inside "foo ... bar" shows that the GLSL workaround searches within the string rather
  // than comparing it whole.
  for (const row& r : rows) {
    fake_facts f;
    f.version = "2.1";
    f.vendor = r.vendor;
    f.renderer = r.renderer;
    f.extensions = r.extensions;
    // The occlusion workaround needs a known OS value: the same renderer keeps occlusion at 0x1040
    // and when os_version() fails, and loses it at 0x1039.
    f.os = r.os;
    f.options = r.options;
    detection d = detect(f);
    EXPECT_EQ(d.ext.sprites_avail, r.sprites) << r.what;
    EXPECT_EQ(d.ext.glsl_avail, r.glsl) << r.what;
    EXPECT_EQ(d.ext.occlude_avail, r.occlude) << r.what;
    EXPECT_EQ(d.ext.first_gen_shaders, r.first_gen) << r.what;
    if (r.line) EXPECT_TRUE(log_has(d, r.line)) << r.what;
    else EXPECT_EQ(d.log.find("Disabling"), std::string::npos) << r.what << "\n" << d.log;
  }
}

TEST(Capabilities, OptionsClearAfterTheLookUps) {
  fake_facts f;
  f.version = "2.1";
  // The vbo option also takes pbo with it, and the anisotropic option turns aniso off although its
  // extension is listed.
  f.options = {"--no_vbos", "--no_threaded_ogl", "--no_aniso_filtering", "--no_glsl"};
  f.extensions = "GL_EXT_texture_filter_anisotropic";
  detection d = detect(f);
  EXPECT_EQ(d.ext.vbo_avail, 0);
  EXPECT_EQ(d.ext.pbo_avail, 0);
  EXPECT_TRUE(log_has(d, "vbo_avail        : 0\npbo_avail        : 0\n"));
  // The option cleared the flag only; the buffer entry points were looked up and kept.
  EXPECT_TRUE(f.was_asked("glBindBufferARB"));
  // The option only clears flags; the buffer entry points were still looked up and stored.
  EXPECT_NE(d.ext.glBindBufferARB, nullptr);
  EXPECT_EQ(d.ext.aniso_avail, 0);
  // With aniso off, max_aniso is 1, not the 16 the default floats map answers.
  EXPECT_EQ(d.settings.max_aniso, 1.0f);
  EXPECT_EQ(d.ext.glsl_avail, 0);
  EXPECT_TRUE(log_has(d, "threaded_avail   : 0\n"));

  // Default facts with no options also log threaded as 0, so the option is not what turned it off
  // above.
  fake_facts g;
  detection d2 = detect(g);
  EXPECT_EQ(d2.ext.threaded_avail, 0);
  EXPECT_TRUE(log_has(d2, "threaded_avail   : 0\n"));
}

TEST(Capabilities, MinimumHardwareGate) {
  {
    fake_facts f;
    f.version = "1.1";
    detection d = detect(f);
    // Code 110 passes the hardware gate without multitexturing; code 100 below is refused.
    EXPECT_EQ(d.ext.multitex_avail, 0);
    EXPECT_TRUE(d.alerts.empty());  // 110 passes although it lacks multitexturing
  }
  {
    fake_facts f;
    f.version = "1.0";
    detection d = detect(f);
    ASSERT_EQ(d.alerts.size(), 1u);
    EXPECT_EQ(d.alerts[0].type, 2);
    EXPECT_EQ(d.alerts[0].lines[0],
              "Your graphics hardware cannot support Skyrill. Skyrill requires a graphics card with 16 MB "
              "of VRAM and multitexturing.");
    EXPECT_EQ(d.alerts[0].lines[1], "First, try updating your graphics drivers.");
    EXPECT_EQ(d.alerts[0].lines[3], "For tech support, email support@skyrill.example");
    EXPECT_EQ(d.alerts[0].line, 590);
    // The block is in the log before the fatal alert ends the program.
    EXPECT_TRUE(log_has(d, "max point size   : 64\n"));
  }
  {
    fake_facts f;
    f.version = "1.0";
    // With this option the same failed gate still alerts once, but with a different type and
    // wording.
    f.options = {"--force_run"};
    detection d = detect(f);
    ASSERT_EQ(d.alerts.size(), 1u);
    EXPECT_EQ(d.alerts[0].type, 1);
    EXPECT_EQ(d.alerts[0].lines[1], "Your system does not meet Skyrill's hardware requirements.");
    EXPECT_EQ(d.alerts[0].lines[3], "Go to www.skyrill.example for system requirements and tech support information.");
  }
}

TEST(Capabilities, FragmentProgramLimits) {
  struct row {
    int native;
    bool use_fprogs;
    int fprog, first_gen;
  };
  // Rows: a native fragment limit of 80 keeps fprog and first-generation shaders on; 0 clears
  // fprog unless --use_fprogs is given; 100 turns first-generation off.
  const row rows[] = {{80, false, 1, 1}, {0, false, 0, 1}, {0, true, 1, 1}, {100, false, 1, 0}};
  for (const row& r : rows) {
    fake_facts f;
    f.version = "1.5";
    f.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program";
    // A non-zero vertex limit keeps vprog on, so only the fragment limit varies.
    f.vertex_limits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 256;
    f.fragment_limits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = r.native;
    if (r.use_fprogs) f.options.insert("--use_fprogs");
    detection d = detect(f);
    EXPECT_EQ(d.ext.fprog_avail, r.fprog) << r.native;
    EXPECT_EQ(d.ext.first_gen_shaders, r.first_gen) << r.native;
  }
  // A vertex-program limit of 0 takes vertex programs away.
  fake_facts f;
  f.version = "1.5";
  f.extensions = "GL_ARB_vertex_program";
  detection d = detect(f);
  EXPECT_EQ(d.ext.vprog_avail, 0);
  EXPECT_TRUE(log_has(d, "vprog_avail      : 0 (0)\n"));
}

// Large limits and GLSL do not help: with this vendor string and no GL_NV_fragment_program2 entry,
// the shaders are still marked first generation, unlike the workaround table's last row.
TEST(Capabilities, NvidiaWithoutFragmentProgram2IsFirstGeneration) {
  fake_facts f;
  f.vendor = "NVIDIA Corporation";
  f.version = "2.1";
  f.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program";
  f.vertex_limits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 4096;
  f.fragment_limits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 4096;
  detection d = detect(f);
  EXPECT_EQ(d.ext.glsl_avail, 1);
  EXPECT_EQ(d.ext.first_gen_shaders, 1);
}

TEST(Capabilities, MissingEntryPoints) {
  {
    fake_facts f;
    f.version = "2.1";
    f.missing = {"glMapBufferARB"};
    detection d = detect(f);
    // One missing buffer name clears vbo, but the rest of the group is still looked up; pbo is
    // then turned off because vbo is off.
    EXPECT_TRUE(log_has(d, "WARNING: extension missing proc glMapBufferARB\n"));
    EXPECT_EQ(d.ext.vbo_avail, 0);
    EXPECT_EQ(d.ext.glMapBufferARB, nullptr);
    // The rest of the group was still looked up and stored.
    EXPECT_NE(d.ext.glUnmapBufferARB, nullptr);
    EXPECT_NE(d.ext.glGetBufferPointervARB, nullptr);
    EXPECT_NE(d.ext.glBindBufferARB, nullptr);
    EXPECT_TRUE(log_has(d, "Disabling PBOs because VBOs are not available.  This probably means that VBOs "
                           "are disabled for compatibility reasons.\n"));
    EXPECT_EQ(d.ext.pbo_avail, 0);
  }
  {
    fake_facts f;
    f.version = "2.1";
    // Both separate-blend entries are listed so that only the missing entry point can clear
    // sblend.
    f.extensions = "GL_EXT_blend_func_separate GL_EXT_blend_equation_separate";
    f.missing = {"glBlendEquationSeparateEXT"};
    detection d = detect(f);
    EXPECT_EQ(d.ext.sblend_avail, 0);
    // Unlike the buffer group, this function is never asked for once the equation entry point is
    // missing, and its pointer stays null.
    EXPECT_FALSE(f.was_asked("glBlendFuncSeparateEXT"));
    EXPECT_EQ(d.ext.glBlendFuncSeparateEXT, nullptr);
  }
  {
    // A missing shader-object name takes GLSL with it through the dependency rules.
    fake_facts f;
    f.version = "2.0";
    f.missing = {"glLinkProgramARB"};
    // The missing name clears shader objects, and the dependencies clear the vertex shader,
    // fragment shader and GLSL flags in turn.
    detection d = detect(f);
    EXPECT_EQ(d.ext.shad_objs_avail, 0);
    EXPECT_EQ(d.ext.vshader_avail, 0);
    EXPECT_EQ(d.ext.fshader_avail, 0);
    EXPECT_EQ(d.ext.glsl_avail, 0);
    // GLSL cleared here logs "(n/a)", whereas GLSL cleared by an option in the byte-for-byte test
    // still logs the language version.
    EXPECT_TRUE(log_has(d, "glsl_avail       : 0 (n/a)\n"));
  }
}

TEST(Capabilities, SoftwareRendererWarnsForExactNamesOnly) {
  const struct {
    const char* renderer;
    bool alert;
  } rows[] = {{"GENERIC", true},   {"Generic", true},    {"generic", true},
              {"Mesa GLX Indirect", true}, {"Generic X", false}, {"llvmpipe (LLVM 15.0.6, 256 bits)", false}};
  for (const auto& r : rows) {
    fake_facts f;
    f.renderer = r.renderer;
    detection d = detect(f);
    ASSERT_EQ(d.alerts.size(), r.alert ? 1u : 0u) << r.renderer;
    if (r.alert) {
      EXPECT_EQ(d.alerts[0].type, 1);
      EXPECT_EQ(d.alerts[0].line, 601);
      EXPECT_EQ(d.alerts[0].lines[0],
                "I can not find a 3-D accelerator card that can handle OpenGL that has correctly installed drivers.");
    }
  }
}

TEST(Capabilities, LogBlockByteForByte) {
  fake_facts f;
  f.vendor = "V";
  f.renderer = "R";
  f.version = "1.5";
  // At code 150, the shader and program flags come from these entries; sprites (2.0) and pbo (2.1)
  // stay off because their gates fail and their extensions are absent.
  f.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program GL_ARB_shader_objects GL_ARB_vertex_shader "
                 "GL_ARB_fragment_shader GL_ARB_shading_language_100 GL_EXT_texture_filter_anisotropic";
  f.fragment_limits = {{GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 96},
                       {GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, 64},
                       {GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, 32},
                       {GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, 4}};
  f.vertex_limits = {{GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 128}};
  f.ints = {{GL_MAX_TEXTURE_UNITS_ARB, 4},         {GL_MAX_TEXTURE_SIZE, 4096},
            {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 8},   {GL_MAX_TEXTURE_COORDS_ARB, 6},
            {GL_MAX_VERTEX_ATTRIBS_ARB, 16},       {GL_MAX_VERTEX_UNIFORM_COMPONENTS_ARB, 512},
            {GL_MAX_VARYING_FLOATS_ARB, 32},       {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS_ARB, 12},
            {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB, 4}, {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS_ARB, 256}};
  f.floats_ = {{GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 8.5f}};
  // Options clear the flags after the limits were read: the numbers still show.
  f.options = {"--no_fshaders", "--no_glsl"};
  detection d = detect(f);
  // The numbers in brackets follow the limit maps: the fragment native, ALU, texture and
  // indirection limits; the vertex attribute, uniform, varying, combined, vertex-texture and
  // fragment-uniform limits; and the fixed units followed by image units and coordinates. A
  // fragment limit of 96, like 80 in the limits test, leaves first-generation shaders at 1.
  const std::string expected =
      "OpenGL Vendor    : V\n"
      "OpenGL Render    : R\n"
      "OpenGL Version   : 1.5 (150)\n"
      "OpenGL Extensions: " + f.extensions + "\n"
      "tex_clamp_avail  : 1\n"
      "add_env_avail    : 1\n"
      "combine_avail    : 1\n"
      "dis_fog_avail    : 0\n"
      "tex_comp_avail   : 1\n"
      "vbo_avail        : 1\n"
      "pbo_avail        : 0\n"
      "vprog_avail      : 1 (128)\n"
      "fprog_avail      : 0 (96/64/32/4)\n"
      "automini_avail   : 1\n"
      "aniso_avail      : 1\n"
      "fsaa_avail       : 1\n"
      "sprites_avail    : 0\n"
      "depth_tex_avail  : 1\n"
      "occlude_avail    : 1\n"
      "shad_objs_avail  : 1\n"
      "vshader_avail    : 1 (16/512/32/12/4/256)\n"
      "fshader_avail    : 1 (256)\n"
      "gshader_avail    : 0\n"
      "glsl_avail       : 0 (1.20)\n"
      "framebuf_avail   : 0\n"
      "sblend_avail     : 0\n"
      "threaded_avail   : 0\n"
      "first-gen shaders: 1\n"
      "max tex units    : 4 (8/6)\n"
      "max iso filtering: 8.5\n"
      "max texture size : 4096\n"
      "max point size   : 64\n";
  // The whole log is compared, so any added, dropped or reordered line in the block fails here.
  EXPECT_EQ(d.log, expected);
  // GLSL was cleared after the block, so the unit count stays the fixed-function one.
  EXPECT_EQ(d.settings.tex_units, 4);
}

TEST(Capabilities, TextureUnitsRaisedForGlslAndNeverZero) {
  fake_facts f;
  f.version = "2.0";
  f.extensions = "GL_ARB_vertex_program GL_ARB_fragment_program";
  f.fragment_limits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 1024;
  f.vertex_limits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 1024;
  f.ints = {{GL_MAX_TEXTURE_UNITS_ARB, 4}, {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 16}, {GL_MAX_TEXTURE_COORDS_ARB, 8}};
  detection d = detect(f);
  // At code 2.0 with GLSL available, tex_units is raised from the four fixed units to the 16 image
  // units, while the log still shows the fixed count first.
  EXPECT_EQ(d.settings.tex_units, 16);
  EXPECT_TRUE(log_has(d, "max tex units    : 4 (16/8)\n"));

  fake_facts g;
  g.version = "1.3";
  // With no integer answers, the unit counts keep their starting values; tex_units is then floored
  // to 1 while tex_image_units stays 0.
  g.ints.clear();
  detection d2 = detect(g);
  EXPECT_EQ(d2.settings.tex_units, 1);
  EXPECT_EQ(d2.settings.tex_image_units, 0);  // the copy was made before the floor
}

TEST(Capabilities, ThreadedFailureAlertsOnce) {
  shell_double::reset();
  OGL_extensions e;
  // A freshly built structure starts with threaded on, unlike the value detection leaves.
  EXPECT_EQ(e.threaded_avail, 1);
  // The second failure raises no second alert, and the flag ends at 0.
  e.threaded_ogl_failed();
  e.threaded_ogl_failed();
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].type, 1);
  EXPECT_EQ(alerts[0].lines[0], "There was a problem setting up OpenGL.");
  EXPECT_EQ(alerts[0].line, 637);
  EXPECT_EQ(e.threaded_avail, 0);
}

TEST(Capabilities, EntryPointsNeedTheGlLibrary) {
  // No window, so SDL has no GL library to answer from.
  shell_double::reset();
  // Without a window, the call returns -37 and raises one alert whose fourth line names the
  // library.
  EXPECT_EQ(OGL_extensions::init_entry_points(), -37);
  auto alerts = shell_double::alerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].type, 2);
  EXPECT_EQ(alerts[0].lines[3], "libGL.so.1");
}

// Runs the live detection in a child process whose environment is set before its context is
// made, and returns the child's log and the number of alerts it raised.
struct live_run {
  std::string log;
  // Stays -1 when the child's file has no newline, for example when it was never written.
  int alerts = -1;
};

live_run run_live(const std::vector<std::pair<const char*, const char*>>& env) {
  std::string problem;
  EXPECT_TRUE(test_display(&problem)) << problem;
  // The child runs the test again from its start, so the file is named for the test and for
  // the parent's process, which the child learns from its environment: the same test may run
  // at once in another process (alone, and in its program's whole run).
  const char* parent = std::getenv("SKY_LIVE_RUN_PARENT");
  const std::string owner = parent ? parent : std::to_string(getpid());
  // Set in this process so the child inherits it; the child then finds it already set and keeps
  // the parent's id.
  setenv("SKY_LIVE_RUN_PARENT", owner.c_str(), 1);
  const std::string out = std::string(SKY_BINARY_DIR) + "/gl_capabilities_" +
                          testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + owner + ".txt";
  // Removing any earlier file first means a stale result cannot be read if the child fails to
  // write.
  std::remove(out.c_str());
  // In the threadsafe style, gtest starts the child by running the test program again from the
  // start, which is why the file name needs the parent's id.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (const auto& kv : env) setenv(kv.first, kv.second, 1);
        std::string why;
        if (!open_test_window(640, 480, &why)) std::exit(2);
        shell_double::reset();
        shell_double::reopen_log();
        if (OGL_extensions::init_entry_points() != 0) std::exit(3);
        glExt.init_extensions();
        std::string text = std::to_string(shell_double::alerts().size()) + "\n" + shell_double::log_text();
        write_whole_file(out, text);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // Cleared so that a later run started by this process names files by its own id.
  unsetenv("SKY_LIVE_RUN_PARENT");
  live_run r;
  std::string text = read_whole_file(out);
  std::remove(out.c_str());
  size_t nl = text.find('\n');
  // No newline: the run returns an alert count of -1 and an empty log, which fails the caller's
  // checks.
  if (nl == std::string::npos) return r;
  r.alerts = std::atoi(text.substr(0, nl).c_str());
  r.log = text.substr(nl + 1);
  return r;
}

TEST(CapabilitiesOnMesa, DefaultDriver) {
  live_run r = run_live({});
  EXPECT_EQ(r.alerts, 0) << r.log;
  EXPECT_NE(r.log.find("OpenGL Vendor    : Mesa"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("Compatibility Profile"), std::string::npos) << r.log;
  // A 4.5 context gives code 450, which clears every gate, so pbo comes from its version gate.
  EXPECT_NE(r.log.find("(450)\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("vbo_avail        : 1\npbo_avail        : 1\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("gshader_avail    : 0\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("combine_avail    : 1\n"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
}

TEST(CapabilitiesOnMesa, OlderVersionWithoutPixelBuffers) {
  // The overrides set version 1.5 and remove the pixel-buffer extension, so pbo has neither its
  // 2.1 gate nor its entry.
  live_run r = run_live({{"MESA_GL_VERSION_OVERRIDE", "1.5"},
                         {"MESA_EXTENSION_OVERRIDE", "-GL_ARB_pixel_buffer_object"}});
  EXPECT_EQ(r.alerts, 0) << r.log;
  EXPECT_NE(r.log.find("OpenGL Version   : 1.5"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("(150)\n"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("vbo_avail        : 1\npbo_avail        : 0\n"), std::string::npos) << r.log;
  // The leading space restricts the match to an entry after the first one in the logged list.
  EXPECT_EQ(r.log.find(" GL_ARB_pixel_buffer_object"), std::string::npos);
}

TEST(CapabilitiesOnMesa, SoftpipeIsNotTakenForTheGenericRenderer) {
  // This software driver's renderer string is none of the exact names that trigger the
  // software-renderer alert, so no alert is raised.
  live_run r = run_live({{"GALLIUM_DRIVER", "softpipe"}});
  EXPECT_EQ(r.alerts, 0) << r.log;
  EXPECT_NE(r.log.find("OpenGL Render    : softpipe"), std::string::npos) << r.log;
}

}  // namespace
