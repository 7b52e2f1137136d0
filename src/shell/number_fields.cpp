// The digit-spinner number fields, the vertical scroll bar and the horizontal slider.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/draw_2d.h"
#include "runtime/frame_clock.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/keyboard.h"
#include "shell/value_widgets.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"

namespace {

// The file named in this file's alerts.
const char* const kFile = "shell/number_fields.cpp";

constexpr int kNumberMask = 0xD0;

// What the number fields and scroll bars keep between frames: the fields' key queue and the
// cell being edited, shared by every field, and which scroll bar's thumb is held.
struct number_fields_state {
  // One queue shared by every number field; keys for a field drawn later in the frame wait in it.
  key_queue_t keys;
  // The focused field's cell, counted from the left: 0 is the most significant digit.
  int hot_digit = 0;
  // One flag per scroll bar, for the indexes 0 to 3 that BTN_vert_slider accepts.
  int slider_grabbed[4] = {};
};
number_fields_state numbers;

// Callers keep n within 0 to 10, so the result fits; n of 0 or less gives 1.
int64_t power10(int n) {
  int64_t p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The edges count as inside.
bool in_box(float x0, float x1, float y0, float y1) {
  return mnw.mouse_x >= x0 && mnw.mouse_x <= x1 && mnw.mouse_y >= y0 && mnw.mouse_y <= y1;
}

// The frame of a number field and of a number display: over the cells, a margin wider.
float frame_centre(float x, int digits) { return x + 5.0f * static_cast<float>(digits) - 1; }
// Example: 4 cells at x 100 give a frame centred at 119 and 55 wide.
float frame_width(int digits) { return 10.0f * static_cast<float>(digits) + 15; }

// The number field's cells (up arrow over, down arrow under each) and its value.
int number_field(float x, float y, double* value, int digits, int decimals, double minimum, double maximum,
                 const std::string& label, bool exact_int) {
  // Returns 1 when a key or an arrow click changed the value this frame, even if the limits then
  // pull it back.
  digits = std::clamp(digits, 1, 10);
  decimals = std::clamp(decimals, 0, digits);
  widget_draw_calls& draw = widget_drawing();
  const int id = BTN_focus_id_at(x, y);
  std::string left, right, help;
  BTN_expand_label(label, &left, &right, &help);
  // Each cell is 10 units wide, so the row runs from x to x + 10 x digits.
  const float row_right = x + 10.0f * static_cast<float>(digits);
  const bool in_row = in_box(x, row_right, y - 2, y + 8);
  if (in_row && !help.empty()) draw.set_help(help);

  int wish = 0;
  if (!draw.menu_open() && mnw.mouse_down && in_row) {
    // The clicked cell: with x 100 a click at 127 gives (127 - 2 - 100) / 10 = 2.5, cell 2; it is
    // clamped to the cells once focus is given.
    numbers.hot_digit = static_cast<int>((mnw.mouse_x - 2 - x) / 10);
    wish = 1;
  }
  const int focused =
      BTN_register_focus(id, numbers.keys, kNumberMask, wish);
  if (focused) numbers.hot_digit = std::clamp(numbers.hot_digit, 0, digits - 1);

  double v = *value;
  bool changed = false;
  // Keys for the focused widget wait for it if it comes later in the frame; others are stale.
  bool waiting = false;
  key_queue_t& q = numbers.keys;
  // Down keys addressed to this field are applied while it is focused; up keys, keys for other
  // fields and keys arriving without focus are cleared unused.
  for (int i = 0; i < q.ctr_slot && i < key_queue_t::size; ++i) {
    if (q.id_slot[i] != 0 && q.id_slot[i] != id && q.id_slot[i] == focus_id) {
      waiting = true;
      continue;
    }
    if (q.id_slot[i] == 0) continue;
    if (focused && q.id_slot[i] == id && !(q.flag_slot[i] & key_flag_up)) {
      v = BTN_number_key(v, digits, decimals, minimum, maximum, q.char_slot[i], q.vkey_slot[i], &numbers.hot_digit);
      changed = true;
    }
    q.char_slot[i] = q.vkey_slot[i] = q.flag_slot[i] = q.id_slot[i] = 0;
  }
  // The count is kept while keys still wait, so the field that owns focus finds them later in the
  // frame.
  if (!waiting) q.ctr_slot = 0;

  // Clicks on the arrows above and below the cells; a click on a border steps both cells.
  if (!draw.menu_open() && !in_row && in_box(x, row_right, y - 18, y + 24)) {
    // Above the row steps up, below steps down. The value is handled as a whole number of its last
    // decimal place.
    const bool up = mnw.mouse_y > y + 3;
    mnw.cursor_request = up ? 13 : 14;
    if (mnw.mouse_down) {
      const int64_t scale = power10(decimals);
      int64_t n = std::llround(v * static_cast<double>(scale));
      // Example: 4 digits, 1 decimal, 12.3 is 123; up over cell 2 adds 10, giving 13.3. A mouse on
      // the border of two cells adds both places.
      for (int k = 0; k < digits; ++k) {
        const float cx = x + 10.0f * static_cast<float>(k);
        if (mnw.mouse_x < cx || mnw.mouse_x > cx + 10) continue;
        const int64_t place = power10(digits - 1 - k);
        n += up ? place : -place;
      }
      v = static_cast<double>(n) / static_cast<double>(scale);
      changed = true;
    }
  }

  // Clamps to the limits, then rounds to the decimals.
  v = BTN_number_settle(v, decimals, minimum, maximum);
  if (exact_int) {
    // Written only when a key or a click changed it or settling moved it.
    if (changed || v != *value) *value = v;
  } else {
    *value = v;
  }

  BTN_frame1(9, frame_centre(x, digits), y + 3, frame_width(digits), 0);
  // An up and a down arrow for each cell, cut from the atlas.
  for (int j = 0; j < digits; ++j) {
    const float cx = x + 10.0f * static_cast<float>(j) + 6;
    BTN_util_element(cx, y - 10, 90, 187, 7, 9, 0);
    BTN_util_element(cx, y + 18, 90, 206, 7, 9, 0);
  }
  BTN_util_draw_label(x - 12, y, 0, left, focused);
  BTN_util_draw_label(row_right + 12, y, 2, right, focused);
  if (focused) OGL_fillrect(8, 1, x + 10.0f * static_cast<float>(numbers.hot_digit) + 2, y - 2, 9, 11);
  // Draws the value as written back, not the working copy.
  draw.number(45, x + 3, y, static_cast<float>(*value), digits, decimals);
  return changed ? 1 : 0;
}

// The largest value with this many digits and decimals: 9.99... x 10^(digits - 1 - decimals).
double largest(int digits, int decimals) {
  digits = std::clamp(digits, 1, 10);
  decimals = std::clamp(decimals, 0, digits);
  return static_cast<double>(power10(digits) - 1) / static_cast<double>(power10(decimals));
}

}  // namespace

// Drops queued keys, the hot cell and every held scroll bar thumb.
void BTN_number_fields_reset() { numbers = {}; }

// Works on the magnitude as a whole number of the last decimal place, with the sign held apart.
// The hot cell's place is 10 ^ (digits - 1 - hot). Up and down are not clamped here;
// BTN_number_settle does that afterwards.
double BTN_number_key(double value, int digits, int decimals, double minimum, double maximum, int character,
                      int vkey, int* hot) {
  digits = std::clamp(digits, 1, 10);
  decimals = std::clamp(decimals, 0, digits);
  const int64_t scale = power10(decimals);
  const bool negative = value < 0;
  int64_t n = std::llround(std::fabs(value) * static_cast<double>(scale));
  int64_t sn = negative ? -n : n;
  const int64_t place = power10(digits - 1 - std::clamp(*hot, 0, digits - 1));
  auto result = [&](int64_t s) { return static_cast<double>(s) / static_cast<double>(scale); };
  if (vkey == vk_left) {
    *hot = *hot <= 0 ? digits - 1 : *hot - 1;
    return value;
  }
  if (vkey == vk_right) {
    *hot = *hot + 1 >= digits ? 0 : *hot + 1;
    return value;
  }
  if (vkey == vk_up) return result(sn + place);
  if (vkey == vk_down) return result(sn - place);
  // Replaces the hot cell's digit and moves right: with 3 digits, 472 and hot cell 1, typing 9
  // adds (9 - 7) x 10, giving 492 with hot cell 2.
  if (character >= '0' && character <= '9') {
    const int64_t old_digit = (n / place) % 10;
    n += (character - '0' - old_digit) * place;
    *hot = *hot + 1 >= digits ? 0 : *hot + 1;
    return result(negative ? -n : n);
  }
  // Plus makes the value positive only where negatives are allowed; minus makes it negative only
  // where the maximum is not below 0.
  if (character == '+' && minimum < 0) return result(n);
  if (character == '-' && maximum >= 0) return result(-n);
  return value;
}

double BTN_number_settle(double value, int decimals, double minimum, double maximum) {
  if (value < minimum) value = minimum;
  if (value > maximum) value = maximum;
  // Decimals are clamped to 0 to 10; 3.14159 with 2 decimals becomes 3.14.
  const double scale = static_cast<double>(power10(std::clamp(decimals, 0, 10)));
  return std::round(value * scale) / scale;
}

int BTN_flt_range(float x, float y, float* value, int digits, int decimals, float minimum, float maximum,
                  const std::string& label) {
  // Goes through a double and is written back each frame.
  double v = *value;
  const int r = number_field(x, y, &v, digits, decimals, minimum, maximum, label, false);
  *value = static_cast<float>(v);
  return r;
}

int BTN_flt(float x, float y, float* value, int digits, int decimals, int allow_negative, const std::string& label) {
  // The range is 0 to the largest value the cells hold, or symmetric about 0 when negatives are
  // allowed.
  const float hi = static_cast<float>(largest(digits, decimals));
  return BTN_flt_range(x, y, value, digits, decimals, allow_negative ? -hi : 0, hi, label);
}

int BTN_dob_range(float x, float y, double* value, int digits, int decimals, float minimum, float maximum,
                  const std::string& label) {
  double v = *value;
  const int r = number_field(x, y, &v, digits, decimals, minimum, maximum, label, true);
  // Written back only on a change.
  if (r) *value = v;
  return r;
}

// The left edge of the field's frame, for placing things beside it.
float BTN_number_field_left(float x, int digits) {
  digits = std::clamp(digits, 1, 10);
  return BTN_frame1_left(9, frame_centre(x, digits), frame_width(digits));
}

int BTN_int_range(float x, float y, int* value, int digits, float minimum, float maximum, const std::string& label) {
  // Nine digits always fit an int; the value is held in a double, which keeps every int exactly.
  digits = std::clamp(digits, 1, 9);
  double v = *value;
  const int r = number_field(x, y, &v, digits, 0, minimum, maximum, label, true);
  // A whole value after settling with 0 decimals, written back only when it differs.
  if (v != static_cast<double>(*value)) *value = static_cast<int>(v);
  return r;
}

int BTN_int(float x, float y, int* value, int digits, int allow_negative, const std::string& label) {
  // Clamped before largest, so the highest value is 999999999.
  digits = std::clamp(digits, 1, 9);
  const double hi = largest(digits, 0);
  double v = *value;
  const int r = number_field(x, y, &v, digits, 0, allow_negative ? -hi : 0, hi, label, true);
  if (v != static_cast<double>(*value)) *value = static_cast<int>(v);
  return r;
}

int BTN_fltij(int i, int j, float* value, int digits, int decimals, int allow_negative, const std::string& label) {
  // Grid placement: columns 75 apart with the cells ending at 75i + 75, rows 50 apart. Example:
  // column 0 with 3 digits starts at 45.
  return BTN_flt(75.0f * i + 75 - 10.0f * digits, 50.0f * j + 25, value, digits, decimals, allow_negative, label);
}

int BTN_flt_rangeij(int i, int j, float* value, int digits, int decimals, float minimum, float maximum,
                    const std::string& label) {
  return BTN_flt_range(75.0f * i + 75 - 10.0f * digits, 50.0f * j + 25, value, digits, decimals, minimum, maximum,
                       label);
}

// Draws without focus, keys or clicks; the number sits one unit further right than in a field.
void BTN_display_number(float x, float y, float value, int digits, int decimals, const std::string& label) {
  std::string left, right, help;
  BTN_expand_label(label, &left, &right, &help);
  const float row_right = x + 10.0f * static_cast<float>(digits);
  if (in_box(x, row_right, y - 2, y + 8) && !help.empty()) widget_drawing().set_help(help);
  BTN_frame1(9, frame_centre(x, digits), y + 3, frame_width(digits), 0);
  BTN_util_draw_label(x - 12, y, 0, left, 0);
  BTN_util_draw_label(row_right + 12, y, 2, right, 0);
  widget_drawing().number(45, x + 4, y, value, digits, decimals);
}

int BTN_vert_slider(int index, float x, float y_bottom, float y_top, int minimum, int maximum, int* value) {
  // The frame is drawn even when the range is empty and nothing else is.
  BTN_frame0(6, x, (y_bottom + y_top) / 2, y_top - y_bottom);
  if (minimum >= maximum) return 0;
  if (index < 0 || index > 3) {
    __MACIBM_alert(0, "Too many sliders!", "", "", "", t_exit, kFile, __LINE__);
    return 0;
  }
  const double span = static_cast<double>(maximum) - minimum;
  auto thumb_of = [&](int v) {
    // The minimum puts the thumb 10 below the top and the maximum 9 above the bottom. Example:
    // bottom 100, top 300, range 0 to 100, value 50 gives 290 + 0.5 x (109 - 290) = 199.5.
    const double t = (y_top - 10) + (static_cast<double>(v) - minimum) / span * ((y_bottom + 9) - (y_top - 10));
    return static_cast<float>(std::clamp(t, static_cast<double>(std::min(y_bottom + 9, y_top - 10)),
                                         static_cast<double>(std::max(y_bottom + 9, y_top - 10))));
  };
  const float thumb = thumb_of(*value);
  int& grabbed = numbers.slider_grabbed[index];
  // The grab ends on release and starts with a press within 11 units of the thumb; once held it
  // follows the mouse even off the thumb.
  if (!mnw.mouse_held)
    grabbed = 0;
  else if (std::fabs(mnw.mouse_x - x) <= 11 && std::fabs(mnw.mouse_y - thumb) <= 11)
    grabbed = 1;
  if (grabbed) {
    // A bar 22 units tall has no room to drag in: the thumb then stays where it is.
    const double range_y = (static_cast<double>(y_top) - 11) - (static_cast<double>(y_bottom) + 11);
    if (range_y != 0) {
      // The mouse's place from 11 below the top (the minimum) to 11 above the bottom (the
      // maximum).
      const double f = ((y_top - 11) - static_cast<double>(mnw.mouse_y)) / range_y;
      *value = static_cast<int>(std::clamp(minimum + f * span, static_cast<double>(minimum),
                                           static_cast<double>(maximum)));
    }
  } else if ((mnw.mouse_down || (mnw.mouse_long && xtim.act_tick[xtim_class::tick_0_2s])) &&
             std::fabs(mnw.mouse_x - x) <= 11) {
    const float my = mnw.mouse_y;
    if (my >= y_top && my <= y_top + 20)
      *value -= 1;
    else if (my >= y_bottom - 20 && my <= y_bottom)
      *value += 1;
    else if (my >= y_bottom && my <= y_top)
      *value += my >= thumb ? -10 : 10;
  }
  *value = std::clamp(*value, minimum, maximum);
  // Thumb and arrows take colour 47 while the thumb is held.
  const int colour = grabbed ? 47 : 0;
  BTN_util_element(x, y_top + 8, 92, 277, 9, 11, colour);
  BTN_util_element(x, thumb_of(*value), 92, 252, 9, 12, colour);
  BTN_util_element(x, y_bottom - 10, 92, 227, 9, 11, colour);
  return grabbed;
}

int BTN_horz_slider(float x, float y, float width, int fill_colour, float left_value, float right_value, float* value,
                    int interactive, const std::string& label, const std::string& caption) {
  // Keeps the two ends at least 0.01 apart, which way round they come; equal ends give the left
  // one 0.01 more.
  if (left_value < right_value)
    right_value = std::max(right_value, left_value + 0.01f);
  else
    left_value = std::max(left_value, right_value + 0.01f);
  const float lo = std::min(left_value, right_value), hi = std::max(left_value, right_value);
  widget_draw_calls& draw = widget_drawing();
  std::string left, right, help;
  BTN_expand_label(label, &left, &right, &help);
  BTN_frame1(7, x + width / 2, y, width, 0);
  BTN_util_draw_label(x - 8, y, 0, left, 0);
  BTN_util_draw_label(x + width + 8, y, 2, right, 0);
  if (in_box(x, x + width, y - 7, y + 7) && !help.empty()) draw.set_help(help);
  if (!caption.empty()) draw.text(43, x + width / 2, y + 10, caption, 9999, 1);
  int result = 0;
  if (interactive && mnw.mouse_held && in_box(x - 20, x + width + 20, y - 20, y + 20) && width > 0) {
    *value = std::clamp(lo + (mnw.mouse_x - x) / width * (hi - lo), lo, hi);
    result = 1;
  }
  // The fill's length is the value's share of the way from left_value to right_value.
  const float f = std::clamp(width * (*value - left_value) / (right_value - left_value), 0.0f, width);
  if (fill_colour != 12 && f > 0) {
    // The fill is cut to an even whole width: 37.6 becomes 37, then 2 x round(18.5) = 38.
    const float b = 2 * std::round(static_cast<float>(static_cast<int>(f)) / 2);
    BTN_frame1(8, x + b / 2, y + 4, b, fill_colour);
  }
  if (interactive) {
    const float kx = std::clamp(x + (*value - lo) / (hi - lo) * width, x, x + width);
    BTN_util_element(kx, y + 2, 272, 278, 10, 11, 0);
  }
  return result;
}
