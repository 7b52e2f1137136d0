#include "platform/window.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/display_servers.h"

namespace {

// The open window, its context and the format it got; all empty while none is open.
struct window_state {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  gl_pixel_format format;
};
window_state win;

// What the program does when the connection to its display is lost; the process ends after it.
std::atomic<window_display_lost_fn> display_lost{nullptr};

// Xlib calls this once its connection has failed, the X server stopped or the session ended,
// and ends the process with status 1 when it returns. Its own handler only printed "X connection
// to ... broken" and left the program's log without a word of it.
int on_x_connection_lost(Display* display) {
  const char* name = display ? DisplayString(display) : nullptr;
  if (window_display_lost_fn lost = display_lost.load()) lost(name && *name ? name : "(unknown)");
  return 0;
}

// SDL's video stays up once started, like its events (window_events.cpp).
bool start_video(std::string* problem) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (problem) *problem = SDL_GetError();
    return false;
  }
  // Over the default one, which SDL's driver leaves in place (SDL and Mesa share the process's
  // Xlib).
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(on_x_connection_lost);
  return true;
}

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

int attribute(SDL_GLattr which) {
  int value = 0;
  if (SDL_GL_GetAttribute(which, &value) != 0) return 0;
  return value;
}

void read_format() {
  win.format.red = attribute(SDL_GL_RED_SIZE);
  win.format.green = attribute(SDL_GL_GREEN_SIZE);
  win.format.blue = attribute(SDL_GL_BLUE_SIZE);
  win.format.alpha = attribute(SDL_GL_ALPHA_SIZE);
  win.format.depth = attribute(SDL_GL_DEPTH_SIZE);
  win.format.stencil = attribute(SDL_GL_STENCIL_SIZE);
  win.format.double_buffer = attribute(SDL_GL_DOUBLEBUFFER);
  win.format.sample_buffers = attribute(SDL_GL_MULTISAMPLEBUFFERS);
  win.format.samples = attribute(SDL_GL_MULTISAMPLESAMPLES);
  win.format.accelerated = attribute(SDL_GL_ACCELERATED_VISUAL);
}

int sdl_modifiers(Uint16 mod) {
  int bits = 0;
  if (mod & KMOD_SHIFT) bits |= window_mod_shift;
  if (mod & KMOD_ALT) bits |= window_mod_alt;
  if (mod & KMOD_CTRL) bits |= window_mod_control;
  return bits;
}

Uint16 to_sdl_modifiers(int bits) {
  Uint16 mod = 0;
  if (bits & window_mod_shift) mod |= KMOD_LSHIFT;
  if (bits & window_mod_alt) mod |= KMOD_LALT;
  if (bits & window_mod_control) mod |= KMOD_LCTRL;
  return mod;
}

int drawable_height() {
  int w = 0, h = 0;
  window_drawable_size(&w, &h);
  return h;
}

// SDL counts window y down from the top; the program counts up from the bottom.
int flip_y(int y) { return drawable_height() - y; }

}  // namespace

bool window_desktop_mode(desktop_mode* mode, std::string* problem) {
  if (!start_video(problem)) return false;
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) {
    if (problem) *problem = SDL_GetError();
    return false;
  }
  mode->width = m.w;
  mode->height = m.h;
  mode->bits_per_pixel = static_cast<int>(SDL_BITSPERPIXEL(m.format));
  return true;
}

void window_set_display_lost(window_display_lost_fn lost) { display_lost.store(lost); }

bool window_display_named() { return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("SDL_VIDEODRIVER"); }

bool window_display_reachable(display_problem* problem) {
  if (env_set("SDL_VIDEODRIVER")) return true;
  // Held until SDL's video has started on the server it looked at.
  const display_servers servers;
  const bool x_answers = servers.x_answers();
  const bool wayland_answers = servers.wayland_answers();
  if (!x_answers && !wayland_answers) {
    if (problem) *problem = {display_names(), servers.refusal(), "", servers.stopped()};
    return false;
  }
  // SDL tries only the drivers of the servers that answered: another would complain on standard
  // error of a session it cannot find, or end on SDL's off-screen driver, which shows nothing.
  const std::string drivers = std::string(x_answers ? "x11" : "") + (x_answers && wayland_answers ? "," : "") +
                              (wayland_answers ? "wayland" : "");
  // Over the environment's value too, which can only be empty here.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
  std::string error;
  const bool started = start_video(&error);
  SDL_ResetHint(SDL_HINT_VIDEODRIVER);
  if (!started && problem) *problem = {display_names(), "", error, false};
  return started;
}

window_placement window_place(int desktop_width, int desktop_height, int width, int height) {
  window_placement p;
  if (width + 20 > desktop_width || height + 20 > desktop_height) {
    p.borderless = true;
    p.x = 0;
    p.y = 0;
  } else {
    p.x = 0;
    p.y = 40;
  }
  return p;
}

bool window_open(const window_request& request, std::string* problem) {
  if (win.window) {
    if (problem) *problem = "a window is already open";
    return false;
  }
  if (!start_video(problem)) return false;

  Uint32 flags = SDL_WINDOW_OPENGL | (request.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
  if (request.place.borderless) flags |= SDL_WINDOW_BORDERLESS;

  // The ladder: the deepest depth buffer first, then fewer anti-aliasing samples, down to a
  // plain format that every driver offers.
  static const int depths[] = {32, 24};
  static const int sample_steps[] = {16, 8, 4, 2, 0};
  std::string last_error = "no pixel format was tried";
  for (int depth : depths) {
    for (int samples : sample_steps) {
      if (samples > request.samples_wanted) continue;
      SDL_GL_ResetAttributes();
      SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
      SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
      SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
      SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
      SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
      // Immediate mode needs the compatibility profile; a core context would refuse it.
      SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

      SDL_Window* w = SDL_CreateWindow(request.title.c_str(), request.place.x, request.place.y, request.width,
                                       request.height, flags);
      if (!w) {
        last_error = SDL_GetError();
        continue;
      }
      SDL_GLContext c = SDL_GL_CreateContext(w);
      if (!c) {
        // Mesa refuses the profile request when its compatibility version is below 3.0 (an
        // old driver, or MESA_GL_VERSION_OVERRIDE); a context made without one is the legacy
        // kind, which is a compatibility context by definition.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
        c = SDL_GL_CreateContext(w);
      }
      if (!c) {
        last_error = SDL_GetError();
        SDL_DestroyWindow(w);
        continue;
      }
      win.window = w;
      win.context = c;
      SDL_GL_MakeCurrent(w, c);
      read_format();
      return true;
    }
  }
  if (problem) *problem = last_error;
  return false;
}

void window_close() {
  if (win.context) {
    SDL_GL_MakeCurrent(win.window, nullptr);
    SDL_GL_DeleteContext(win.context);
  }
  if (win.window) SDL_DestroyWindow(win.window);
  win = {};
}

bool window_is_open() { return win.window != nullptr; }

const gl_pixel_format& window_pixel_format() { return win.format; }

void window_drawable_size(int* width, int* height) {
  int w = 0, h = 0;
  if (win.window) SDL_GL_GetDrawableSize(win.window, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

bool window_set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

void window_swap() {
  if (win.window) SDL_GL_SwapWindow(win.window);
}

void* window_gl_proc(const char* name) { return SDL_GL_GetProcAddress(name); }

int window_video_memory_mb() {
  if (!win.context) return -1;
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // Asked of GLX only under SDL's X11 driver; the name is looked up, as it is not in every libGL.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {
    using query_fn = int (*)(int attribute, unsigned int* value);
    auto query = reinterpret_cast<query_fn>(SDL_GL_GetProcAddress("glXQueryCurrentRendererIntegerMESA"));
    unsigned int mb = 0;
    const int kVideoMemory = 0x8187;  // GLX_RENDERER_VIDEO_MEMORY_MESA
    if (query && query(kVideoMemory, &mb) && mb > 0) return static_cast<int>(mb);
  }
  if (ext && std::strstr(ext, "GL_NVX_gpu_memory_info")) {
    GLint kb = 0;
    glGetIntegerv(0x9047, &kb);  // GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX
    if (kb > 0) return kb / 1024;
  }
  return -1;
}

namespace {
// An X request the server refuses calls the error handler, whose default ends the process: the
// read below may be refused (the window unmapped or moved partly off the screen since it was
// looked at), which only means there is nothing to read.
bool x_request_refused = false;
int note_refusal(Display*, XErrorEvent*) {
  x_request_refused = true;
  return 0;
}

// The colour bits of a pixel under a mask, as 8 bits; the mask's shift is found once a picture.
struct channel {
  unsigned long mask = 0, top = 1;
  int shift = 0;
  explicit channel(unsigned long m) : mask(m) {
    if (!mask) return;
    while (!((mask >> shift) & 1)) ++shift;
    top = mask >> shift;
  }
  uint8_t operator()(unsigned long pixel) const {
    const unsigned long bits = (pixel & mask) >> shift;
    return static_cast<uint8_t>(top == 255 ? bits : bits * 255 / top);
  }
};
}  // namespace

bool window_read_shown_picture(std::vector<uint8_t>* rgba, int* width, int* height) {
  if (!win.window) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win.window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  const Window window = info.info.x11.window;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return false;
  XSync(display, False);
  x_request_refused = false;
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(note_refusal);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (!image || x_request_refused) {
    if (image) XDestroyImage(image);
    return false;
  }
  const int w = attributes.width, h = attributes.height;
  rgba->assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 255);
  const channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  // A button's click reads the picture too: the usual 32-bit pixels in this machine's byte order
  // are taken as they lie, without a call a pixel.
  const uint32_t one = 1;
  const int native_order = *reinterpret_cast<const uint8_t*>(&one) ? LSBFirst : MSBFirst;
  const bool words = image->bits_per_pixel == 32 && image->byte_order == native_order;
  for (int row = 0; row < h; ++row) {
    const char* line = image->data + static_cast<ptrdiff_t>(h - 1 - row) * image->bytes_per_line;
    uint8_t* out = &(*rgba)[static_cast<size_t>(row) * w * 4];
    for (int column = 0; column < w; ++column, out += 4) {
      uint32_t word = 0;
      if (words) std::memcpy(&word, line + static_cast<ptrdiff_t>(column) * 4, 4);
      const unsigned long pixel = words ? word : XGetPixel(image, column, h - 1 - row);
      out[0] = red(pixel);
      out[1] = green(pixel);
      out[2] = blue(pixel);
    }
  }
  XDestroyImage(image);
  *width = w;
  *height = h;
  return true;
}

void* window_make_shared_context() {
  if (!win.window) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext c = SDL_GL_CreateContext(win.window);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  // Creating a context makes it current; the main thread keeps drawing with the main one.
  SDL_GL_MakeCurrent(win.window, win.context);
  return c;
}

bool window_make_current(void* context) {
  if (!win.window) return false;
  SDL_GLContext c = context ? static_cast<SDL_GLContext>(context) : win.context;
  return SDL_GL_MakeCurrent(win.window, c) == 0;
}

void window_delete_context(void* context) {
  if (context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context));
}

bool window_wait_event(int timeout_ms) { return SDL_WaitEventTimeout(nullptr, timeout_ms) == 1; }

bool window_poll_event(window_event* out) {
  SDL_Event e;
  if (SDL_PollEvent(&e) != 1) return false;
  window_event ev;
  switch (e.type) {
    case SDL_QUIT:
      ev.type = window_event_type::quit;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      ev.type = e.type == SDL_KEYDOWN ? window_event_type::key_down : window_event_type::key_up;
      ev.scancode = e.key.keysym.scancode;
      ev.modifiers = sdl_modifiers(e.key.keysym.mod);
      ev.repeat = e.key.repeat != 0;
      break;
    case SDL_TEXTINPUT:
      ev.type = window_event_type::text;
      ev.text = e.text.text;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      ev.type = e.type == SDL_MOUSEBUTTONDOWN ? window_event_type::mouse_down
                                              : window_event_type::mouse_up;
      ev.button = e.button.button;
      ev.x = e.button.x;
      ev.y = flip_y(e.button.y);
      break;
    case SDL_MOUSEMOTION:
      ev.type = window_event_type::mouse_move;
      ev.x = e.motion.x;
      ev.y = flip_y(e.motion.y);
      break;
    case SDL_MOUSEWHEEL:
      ev.type = window_event_type::wheel;
      ev.wheel_y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          ev.type = window_event_type::exposed;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          ev.type = window_event_type::focus_gained;
          break;
        case SDL_WINDOWEVENT_CLOSE:
          ev.type = window_event_type::quit;
          break;
        default:
          ev.type = window_event_type::other_window;
          break;
      }
      break;
    default:
      ev.type = window_event_type::none;
      break;
  }
  *out = ev;
  return true;
}

void window_flush_events() {
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

void window_drop_input_events() {
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
  SDL_PumpEvents();
  // SDL numbers the keyboard's events (keys, text, key map) from SDL_KEYDOWN and the mouse's
  // right after them, up to the wheel.
  SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
}

bool window_push_event(const window_event& ev) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  Uint32 window_id = win.window ? SDL_GetWindowID(win.window) : 0;
  switch (ev.type) {
    case window_event_type::quit:
      e.type = SDL_QUIT;
      break;
    case window_event_type::key_down:
    case window_event_type::key_up:
      e.type = ev.type == window_event_type::key_down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.windowID = window_id;
      e.key.state = ev.type == window_event_type::key_down ? SDL_PRESSED : SDL_RELEASED;
      e.key.repeat = ev.repeat ? 1 : 0;
      e.key.keysym.scancode = static_cast<SDL_Scancode>(ev.scancode);
      e.key.keysym.sym = SDL_GetKeyFromScancode(e.key.keysym.scancode);
      e.key.keysym.mod = to_sdl_modifiers(ev.modifiers);
      break;
    case window_event_type::text:
      e.type = SDL_TEXTINPUT;
      e.text.windowID = window_id;
      std::strncpy(e.text.text, ev.text.c_str(), sizeof e.text.text - 1);
      break;
    case window_event_type::mouse_down:
    case window_event_type::mouse_up:
      e.type = ev.type == window_event_type::mouse_down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = window_id;
      e.button.button = static_cast<Uint8>(ev.button);
      e.button.state = ev.type == window_event_type::mouse_down ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = ev.x;
      e.button.y = flip_y(ev.y);
      break;
    case window_event_type::mouse_move:
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = window_id;
      e.motion.x = ev.x;
      e.motion.y = flip_y(ev.y);
      break;
    case window_event_type::wheel:
      e.type = SDL_MOUSEWHEEL;
      e.wheel.windowID = window_id;
      e.wheel.y = ev.wheel_y;
      e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      break;
    case window_event_type::exposed:
    case window_event_type::focus_gained:
      e.type = SDL_WINDOWEVENT;
      e.window.windowID = window_id;
      e.window.event = ev.type == window_event_type::exposed ? SDL_WINDOWEVENT_EXPOSED
                                                             : SDL_WINDOWEVENT_FOCUS_GAINED;
      break;
    default:
      return false;
  }
  return SDL_PushEvent(&e) == 1;
}

uint32_t window_mouse_state(int* x, int* y) {
  // SDL's mouse state is as of its last look at the display: it looks again first, so the state
  // is the mouse's as it is now.
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
  int sx = 0, sy = 0;
  Uint32 buttons = SDL_GetMouseState(&sx, &sy);
  if (x) *x = sx;
  if (y) *y = flip_y(sy);
  uint32_t bits = 0;
  if (buttons & SDL_BUTTON_LMASK) bits |= 1;
  if (buttons & SDL_BUTTON_MMASK) bits |= 2;
  if (buttons & SDL_BUTTON_RMASK) bits |= 4;
  return bits;
}

int window_modifiers() { return sdl_modifiers(static_cast<Uint16>(SDL_GetModState())); }

void window_show_cursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
