// The text field on the test display with the bundled fonts: keys go through the real key
// translation and the focus ring, clicks through the window record, frame after frame. Typing,
// selecting, deleting and moving the caret with accented text; the editing keys never leave a
// control byte; the maximum length never splits a character; the buffer form never writes past
// its buffer; keys left for one field never reach another. Where the focused field draws its
// text, selection and caret, read back from the picture.
#include <GL/gl.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/text.h"
#include "runtime/shell_records.h"
#include "shell/keyboard.h"
#include "shell/startup.h"
#include "shell/text_editor.h"
#include "shell/value_widgets.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"
#include "support/display_fixture.h"
#include "support/shell_double.h"
#include "support/widgets_fixture.h"

namespace {

bool valid_utf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (int k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

bool has_control_byte(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 32 || c == 127) return true;
  return false;
}

class EntryFields : public gl_widgets_test {
 protected:
  void SetUp() override {
    gl_widgets_test::SetUp();
    first = "proxy.example";
    second = "8080";
  }

  // One frame of two fields: the first at (85, 40), the second at (85, 20); answers the first.
  int frame(int max_first = 65, int take_focus = 0) {
    BTN_begin_focus_ring();
    glClearColor(colr.rgb[34][0], colr.rgb[34][1], colr.rgb[34][2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    BTN_fillwin(0, 21);
    const int a = BTN_enterstring(85, 40, &first, max_first, "-proxy host", 455, take_focus);
    changed_second = BTN_enterstring(85, 20, &second, 65, "-proxy port", 455, 0);
    mnw.mouse_down = 0;
    return a;
  }

  static void press(float x, float y) {
    mnw.mouse_x = x;
    mnw.mouse_y = y;
    mnw.mouse_down = 1;
    mnw.mouse_held = 1;
  }
  static void release() { mnw.mouse_held = 0; }

  static void type(const std::u32string& text) {
    for (char32_t c : text) press_key(SDL_SCANCODE_A, c);
  }
  static int selection_start() {
    int s = 0, e = 0;
    OGLE_GetSelection(BTN_enterstring_record(), &s, &e);
    return s;
  }
  static int selection_end() {
    int s = 0, e = 0;
    OGLE_GetSelection(BTN_enterstring_record(), &s, &e);
    return e;
  }

  std::string first, second;
  int changed_second = 0;
};

TEST_F(EntryFields, TabSelectsAllAndTypingReplacesIt) {
  frame();
  press_key(SDL_SCANCODE_TAB);
  frame();
  ASSERT_EQ(focus_id, BTN_focus_id_at(85, 40));
  frame();
  EXPECT_EQ(selection_start(), 0);
  EXPECT_EQ(selection_end(), static_cast<int>(first.size()));
  save_screenshot("entry_field_selected");
  type(U"héllo");
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(first, "h\xC3\xA9llo");
  EXPECT_EQ(selection_start(), 6);
  save_screenshot("entry_field_typed");
  EXPECT_EQ(second, "8080");
}

TEST_F(EntryFields, AClickPlacesTheCaretAndSelectsNothing) {
  first = "abcdef";
  frame();
  press(85 + 455 - 2, 41);  // right of the text: the caret goes to the end
  frame();
  release();
  frame();
  EXPECT_EQ(focus_id, BTN_focus_id_at(85, 40));
  EXPECT_EQ(selection_start(), 6);
  EXPECT_EQ(selection_end(), 6);
  // The field's right edge and top still count as on it.
  press(85, 28);
  frame();
  EXPECT_EQ(focus_id, BTN_focus_id_at(85, 20));
  press(85 + 455, 48);
  frame();
  EXPECT_EQ(focus_id, BTN_focus_id_at(85, 40));
}

TEST_F(EntryFields, TakeFocusClaimsTheFirstFrame) {
  frame();  // drawn without focus: whatever the last test left prepared is forgotten
  EXPECT_EQ(focus_id, 0);
  frame(65, 1);
  EXPECT_EQ(focus_id, BTN_focus_id_at(85, 40));
  frame(65, 1);
  EXPECT_EQ(selection_end(), static_cast<int>(first.size()));
}

// The shell's start-up forgets the focused field: a later start (or the next test in the same
// process) begins with nothing focused, as at load, and a key typed then reaches no field.
TEST_F(EntryFields, TheStartUpForgetsTheFocusedField) {
  frame(65, 1);
  frame(65, 1);
  ASSERT_EQ(focus_id, BTN_focus_id_at(85, 40));
  shell_reset_records();
  EXPECT_EQ(focus_id, 0);
  EXPECT_TRUE(focus_ring.empty());
  type(U"x");
  frame();
  EXPECT_EQ(first, "proxy.example") << "a key reached a field that nobody focused";
}

// Caret moves, selection by Shift and the editing keys on accented text. Every key must do only
// its own change: no NUL, SOH or DEL byte may enter the text.
TEST_F(EntryFields, EditingKeysChangeOnlyWhatTheyShould) {
  first = "";
  frame(65, 1);
  type(U"àéîõü");  // five 2-byte characters
  frame(65, 1);
  ASSERT_EQ(first, "àéîõü");
  struct step {
    int scancode;
    int modifiers;
    const char* text;
    int sel_start, sel_end;
  } steps[] = {
      {SDL_SCANCODE_HOME, 0, "àéîõü", 0, 0},
      {SDL_SCANCODE_RIGHT, 0, "àéîõü", 2, 2},
      {SDL_SCANCODE_DELETE, 0, "àîõü", 2, 2},           // forward Delete takes one whole character
      {SDL_SCANCODE_RIGHT, 1, "àîõü", 2, 4},
      {SDL_SCANCODE_BACKSPACE, 0, "àõü", 2, 2},
      {SDL_SCANCODE_END, 0, "àõü", 6, 6},
      {SDL_SCANCODE_DELETE, 0, "àõü", 6, 6},            // nothing after the caret
      {SDL_SCANCODE_HOME, 1, "àõü", 0, 6},
      {SDL_SCANCODE_PAGEDOWN, 0, "àõü", 6, 6},
      {SDL_SCANCODE_PAGEUP, 0, "àõü", 0, 0},
      {SDL_SCANCODE_BACKSPACE, 0, "àõü", 0, 0},         // Backspace at 0
      {SDL_SCANCODE_LEFT, 0, "àõü", 0, 0},
      {SDL_SCANCODE_ESCAPE, 0, "àõü", 0, 0},            // not the field's key
      {SDL_SCANCODE_INSERT, 0, "àõü", 0, 0},
  };
  for (const step& s : steps) {
    press_key(s.scancode, 0, s.modifiers);
    frame(65, 1);
    EXPECT_EQ(first, s.text) << "scancode " << s.scancode;
    EXPECT_EQ(selection_start(), s.sel_start) << "scancode " << s.scancode;
    EXPECT_EQ(selection_end(), s.sel_end) << "scancode " << s.scancode;
  }
  // Control characters that arrive as typed text are dropped too.
  for (char32_t c : {U'\x01', U'\x7F', U'\x1B', U'\x00'}) press_key(SDL_SCANCODE_A, c);
  frame(65, 1);
  EXPECT_EQ(first, "àõü");
  EXPECT_FALSE(has_control_byte(first));
}

TEST_F(EntryFields, CodePointsAreStoredAsTheirUtf8Form) {
  first = "";
  frame(65, 1);
  struct row {
    char32_t c;
    size_t grows;
  } rows[] = {{U'\u00E9', 2}, {U'\u20AC', 3}, {U'\U0001F600', 4}, {char32_t(0x110000), 0}, {char32_t(0xD800), 0}};
  for (const row& r : rows) {
    const size_t before = first.size();
    press_key(SDL_SCANCODE_A, r.c);
    frame(65, 1);
    EXPECT_EQ(first.size(), before + r.grows) << std::hex << static_cast<unsigned>(r.c);
  }
  EXPECT_TRUE(valid_utf8(first));
}

TEST_F(EntryFields, TheMaximumLengthCutsOnACharacterBoundary) {
  first = "abc";
  frame(3, 1);
  press_key(SDL_SCANCODE_END);
  frame(3, 1);
  press_key(SDL_SCANCODE_D, U'd');
  EXPECT_EQ(frame(3, 1), 1);  // the fourth character is taken, then cut
  EXPECT_EQ(first, "abc");
  first = "ab";
  frame(3, 1);
  press_key(SDL_SCANCODE_END);
  frame(3, 1);
  press_key(SDL_SCANCODE_E, U'é');
  frame(3, 1);
  EXPECT_EQ(first, "ab");  // "abé" is 4 bytes: the whole 'é' goes, never half of it
  EXPECT_TRUE(valid_utf8(first));
}

// The buffer form edits a caller's buffer of a given size; it never writes past it (ASan
// watches the exact allocation) and long input never ends the program.
TEST_F(EntryFields, BufferFormStaysInItsBuffer) {
  const size_t size = 8;
  std::unique_ptr<char[]> buffer(new char[size]);
  std::strcpy(buffer.get(), "abc");
  BTN_begin_focus_ring();
  BTN_enterstring(85, 60, buffer.get(), size, 500, "", 200, 1);
  press_key(SDL_SCANCODE_END);
  BTN_begin_focus_ring();
  BTN_enterstring(85, 60, buffer.get(), size, 500, "", 200, 1);
  type(U"defghijklmnéé");
  for (int i = 0; i < 3; ++i) {
    BTN_begin_focus_ring();
    BTN_enterstring(85, 60, buffer.get(), size, 500, "", 200, 1);
  }
  EXPECT_EQ(std::string(buffer.get()), "abcdefg");
  EXPECT_TRUE(shell_double::alerts().empty());

  // 600 characters into a big buffer: no fatal alert.
  std::string big(1024, '\0');
  std::memset(&big[0], 'x', 499);
  BTN_begin_focus_ring();
  BTN_enterstring(85, 60, &big[0], big.size(), 900, "", 200, 1);
  press_key(SDL_SCANCODE_END);
  for (int i = 0; i < 5; ++i) {  // the field's queue takes 64 events a frame
    BTN_begin_focus_ring();
    BTN_enterstring(85, 60, &big[0], big.size(), 900, "", 200, 1);
    type(std::u32string(i == 4 ? 21 : 20, U'y'));
  }
  BTN_begin_focus_ring();
  BTN_enterstring(85, 60, &big[0], big.size(), 900, "", 200, 1);
  EXPECT_EQ(std::strlen(big.c_str()), 600u);
  EXPECT_TRUE(shell_double::alerts().empty());
}

// Keys left in the queue for the field that had the focus are thrown away when it loses it;
// they never reach the next field prepared.
TEST_F(EntryFields, KeysNeverReachAnotherField) {
  frame(65, 1);
  ASSERT_EQ(focus_id, BTN_focus_id_at(85, 40));
  type(U"zz");
  // The focused field is not drawn this frame; the other field is clicked.
  BTN_begin_focus_ring();
  press(90, 21);
  changed_second = BTN_enterstring(85, 20, &second, 65, "", 455, 0);
  mnw.mouse_down = 0;
  frame();
  frame();
  EXPECT_EQ(second, "8080");
  EXPECT_EQ(first, "proxy.example");
}

// The texts drawn, on their way to the screen.
struct text_drawn {
  float x, y;
  std::string text;
};
std::vector<text_drawn> texts_drawn;
float recording_text(int colour, float x, float y, const std::string& text, float width, int align) {
  texts_drawn.push_back({x, y, text});
  return widget_default_drawing().text(colour, x, y, text, width, align);
}

// The field's own text among the texts of the last frame (not its labels): the last one drawn
// that is part of it.
const text_drawn* drawn_part_of(const std::string& text) {
  for (auto i = texts_drawn.rbegin(); i != texts_drawn.rend(); ++i)
    if (!i->text.empty() && text.find(i->text) != std::string::npos) return &*i;
  return nullptr;
}

class FocusedFieldDrawing : public EntryFields {
 protected:
  void SetUp() override {
    EntryFields::SetUp();
    widget_drawing().text = recording_text;
    saved_pulse = colr.pulse;
  }
  void TearDown() override {
    widget_drawing() = widget_default_drawing();
    colr.pulse = saved_pulse;
    EntryFields::TearDown();
  }
  // One frame of the field at (85, 40), width w, holding the focus.
  void field_frame(float w) {
    texts_drawn.clear();
    BTN_begin_focus_ring();
    glClearColor(colr.rgb[34][0], colr.rgb[34][1], colr.rgb[34][2], 1);
    glClear(GL_COLOR_BUFFER_BIT);
    BTN_fillwin(0, 21);
    BTN_enterstring(85, 40, &first, 4096, "-proxy host", w, 1);
    mnw.mouse_down = 0;
  }
  // The window pixel at a point of the screen.
  static const uint8_t* pixel(const gl_picture& p, float x, float y) {
    return p.at(static_cast<int>(x + mnw.origin_x), static_cast<int>(y + mnw.origin_y));
  }
  // Whether a pixel is the palette entry drawn at alpha over the pixel `under`, give or take the
  // rounding of the blend.
  static bool blended(const uint8_t* p, int entry, float alpha, const uint8_t* under) {
    for (int c = 0; c < 3; ++c) {
      const float want = alpha * colr.rgb[entry][c] * 255 + (1 - alpha) * under[c];
      if (std::fabs(p[c] - want) > 2.5f) return false;
    }
    return true;
  }
  // Whether a column of the line holds the caret at full strength: the text's colour from the
  // bottom of the line's box (2 below the baseline) to the top row the field shows (7 above it).
  bool caret_in_column(const gl_picture& p, float x) const {
    for (int dy = -2; dy <= 7; ++dy)
      if (!blended(pixel(p, x, 40.0f + dy), 45, 1, pixel(p, x, 40.0f + dy))) return false;
    return true;
  }
  float saved_pulse = 0;
};

// The selection fills the line's whole box, opaque, under the text; the caret is a line in the
// text's colour as high as that box, as strong as the palette's pulse. Points of the picture
// around the field at (85, 40), 455 wide; the field shows rows 3 below its baseline to 7 above it.
TEST_F(FocusedFieldDrawing, SelectionAndCaretFillTheLinesBox) {
  enum class kind { selection, caret, background };
  struct point {
    float dx, dy;  // from the field's origin
    kind expect;
  };
  struct row {
    const char* what;
    const char* text;
    bool select_all;  // else a click puts the caret at the start
    float pulse;
    std::vector<point> points;
  } rows[] = {
      {"the whole text selected", "proxy.example", true, 1,
       {{450, -2, kind::selection},   // the bottom of the line's box
        {450, 7, kind::selection},    // the top row the field shows
        {450, -3, kind::background},  // below the box
        {0, 7, kind::selection},      // from the text's left edge
        {-1, 7, kind::background},
        {455, 3, kind::selection},    // to the field's right edge
        {456, 3, kind::background}}},
      {"the caret, pulse dim", "", false, 0.4f,
       {{0, -2, kind::caret}, {0, 7, kind::caret}, {0, -3, kind::background}, {1, 3, kind::background}}},
      {"the caret, pulse bright", "", false, 1,
       {{0, -2, kind::caret}, {0, 3, kind::caret}, {0, 7, kind::caret}, {-1, 3, kind::background}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    first = r.text;
    focus_id = 0;
    frame();  // nothing focused
    if (r.select_all) {
      press_key(SDL_SCANCODE_TAB);
    } else {
      press(85 + 100, 41);
      field_frame(455);
      release();
    }
    colr.pulse = r.pulse;
    field_frame(455);
    ASSERT_EQ(focus_id, BTN_focus_id_at(85, 40));
    field_frame(455);
    const gl_picture p = read_back_buffer();
    for (const point& pt : r.points) {
      const uint8_t* px = pixel(p, 85 + pt.dx, 40 + pt.dy);
      // What lies under the caret: the field's empty inside, one column to the right.
      const uint8_t* under = pixel(p, 85 + pt.dx + 1, 40 + pt.dy);
      const kind seen = blended(px, 8, 1, px)                                              ? kind::selection
                        : blended(px, 45, r.pulse, under) && !blended(px, 45, 0, under) ? kind::caret
                                                                                        : kind::background;
      EXPECT_EQ(static_cast<int>(seen), static_cast<int>(pt.expect))
          << "point (" << pt.dx << ", " << pt.dy << "), pixel " << int(px[0]) << " " << int(px[1]) << " "
          << int(px[2]) << " (0 selection, 1 caret, 2 background)";
    }
  }
}

// The focused text lies where the field draws it without the focus, moved left by what it has
// scrolled. A text too wide for the field scrolls to keep the caret in sight; one that is wider
// than the field and the width it wraps at shows the line that holds the caret, and the caret.
TEST_F(FocusedFieldDrawing, TheTextSitsOnTheFieldsBaseline) {
  std::string words;
  while (words.size() < 300) words += "folder ";
  words += "end";
  enum class part { whole, head, tail };  // of the text, in the line drawn
  struct row {
    const char* what;
    std::string text;
    float width;
    int key;  // the key pressed once the field has the focus
    part shown;
    bool scrolled;  // drawn left of the field's edge
  } rows[] = {
      {"a short text", "proxy.example", 455, SDL_SCANCODE_END, part::whole, false},
      {"a long text at its end", std::string(40, 'x') + "tail", 100, SDL_SCANCODE_END, part::whole, true},
      {"a long text at its start", std::string(40, 'x') + "tail", 100, SDL_SCANCODE_HOME, part::whole, false},
      {"a wrapped text at its end", words, 100, SDL_SCANCODE_END, part::tail, true},
      {"a wrapped text at its start", words, 100, SDL_SCANCODE_HOME, part::head, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    first = r.text;
    focus_id = 0;
    frame();  // nothing focused: drawn at the field's origin
    const text_drawn* unfocused = drawn_part_of(first);
    ASSERT_NE(unfocused, nullptr);
    EXPECT_EQ(unfocused->x, 85);
    EXPECT_EQ(unfocused->y, 40);
    colr.pulse = 1;
    field_frame(r.width);
    ASSERT_EQ(focus_id, BTN_focus_id_at(85, 40));
    press_key(r.key);
    field_frame(r.width);
    field_frame(r.width);
    const text_drawn* line = drawn_part_of(first);
    ASSERT_NE(line, nullptr);
    switch (r.shown) {
      case part::whole: EXPECT_EQ(line->text, first); break;
      case part::head: EXPECT_TRUE(line->text.size() < first.size() && first.rfind(line->text, 0) == 0) << line->text; break;
      case part::tail:
        EXPECT_TRUE(line->text.size() < first.size() &&
                    first.compare(first.size() - line->text.size(), line->text.size(), line->text) == 0)
            << line->text;
        break;
    }
    EXPECT_EQ(line->y, 40);
    if (r.scrolled) EXPECT_LT(line->x, 85);
    else EXPECT_EQ(line->x, 85);
    // The caret is in sight, inside the field.
    const gl_picture p = read_back_buffer();
    bool caret = false;
    for (float x = 85; x <= 85 + r.width && !caret; ++x) caret = caret_in_column(p, x);
    EXPECT_TRUE(caret);
  }
}

}  // namespace
