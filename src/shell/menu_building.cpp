// The in-window menus: built in code or from a menu file, drawn by standard_gui.
#include <algorithm>

#include "files/mapped_file.h"
#include "graphics/draw_2d.h"
#include "runtime/conversions.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/menus.h"
#include "shell/placeholders.h"
#include "shell/translation.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"

// Rebuilt by standard_gui on each draw of the open menu; m_x2 stays 0 when no item of that menu
// has a label, and then no frame is drawn.
float m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;

namespace {

// Where the menu bar places its next title; menu 0 starts the bar again at the left.
struct menu_bar_state {
  // The left edge of the next bar title; each bar title added moves it right by that title's
  // width.
  int next_x = 0;
};
menu_bar_state menu_bar;

// Under this language number, text widths count 8 units a byte and the menu file's texts go
// through char_string_to_int_string.
constexpr int kCodedLanguage = 100000;
// Also the divisor of a sub-menu code in MACIBM_create_menu (parent * 300 + item), so item indexes
// 0 to 299 are the ones such a code can name.
constexpr int kMaxItems = 300;
// Where in the atlas the arrow is cut that standard_gui draws at the right of each item a sub-menu
// hangs from.
constexpr int kAtlasMenuArrowS = 167, kAtlasMenuArrowT = 187;

// Raises an exiting alert with the menu's text as its fourth line; each caller still returns
// straight after it.
void menu_fatal(const char* message, const std::string& fourth, int line) {
  __MACIBM_alert(0, message, "", "", fourth, t_exit, "hl_mnw", line);
}

// Checked against the table's present size, which can be smaller than menu_count until
// MACIBM_clear_menus(1) has sized it.
bool menu_index_ok(int index) { return index >= 0 && index < static_cast<int>(menu.size()); }

// A separator is 2 units tall; every other item, an empty one included, is 12.
int item_height(const std::string& label) { return !label.empty() && label[0] == '-' ? 2 : 12; }

// Decides only whether standard_gui highlights the item under the mouse.
bool selectable(const std::string& label) { return !label.empty() && label[0] != '-' && label[0] != '='; }

}  // namespace

// The width both titles and items are laid out with; callers add a 30 unit margin. Under the coded
// language "File" measures 4 x 8 = 32.
float menu_dx(const std::string& text) {
  if (mnw.language == kCodedLanguage) return 8.0f * static_cast<float>(text.size());
  return widget_drawing().text_width(text);
}

// Accepts every item, whatever its number.
int accept_item(int) { return 1; }

// An index outside the table is ignored without an alert.
void MACIBM_clear_items(int index) {
  if (menu_index_ok(index)) menu[static_cast<size_t>(index)].items.clear();
}

void MACIBM_menu_bar_reset() { menu_bar = {}; }

void MACIBM_create_menu(int index, int code, std::string name) {
  // A reference, so the advance below outlives this call.
  int& x = menu_bar.next_x;
  // A negative index is as far out of the table as one past its end.
  if (index < 0 || index > menu_count - 1 || !menu_index_ok(index)) {
    menu_fatal("Menu index out of range in create_menu!", name, 72);
    return;
  }
  // A long title is cut to 40 bytes here, where MACIBM_append_menu refuses a label of that length.
  if (name.size() >= 40) name.resize(40);
  menu_struct& m = menu[static_cast<size_t>(index)];
  m.name = name;
  // Example under the coded language: "File" is 32 + 30 = 62 wide, so the next bar title starts 62
  // units further right.
  const int w = static_cast<int>(menu_dx(name)) + 30;
  // A bar title is an 18 unit strip at the top of the drawing area: with draw_h 600 its box runs
  // from y 582 to 600.
  if (code == 0) {
    m.parent = -1;
    // Menu 0 restarts the bar at the left, so building the menus again does not place them after
    // the old titles.
    if (index == 0) x = 0;
    m.x1 = static_cast<short>(x);
    m.y1 = static_cast<short>(mnw.draw_h - 18);
    m.x2 = static_cast<short>(x + w);
    m.y2 = static_cast<short>(mnw.draw_h);
    // The title after "Plugins" starts at the same x as "Plugins".
    if (name != "Plugins") x += w;
    return;
  }
  // Example: code 605 is item 5 of menu 2. The sub-menu takes that item's box as its title box, so
  // the item must be appended first.
  const int parent = code / 300, item = code % 300;
  if (parent < 0 || item < 0 || !menu_index_ok(parent) ||
      item >= static_cast<int>(menu[static_cast<size_t>(parent)].items.size())) {
    menu_fatal("Menu index out of range in create_menu!", name, 72);
    return;
  }
  const item_struct& it = menu[static_cast<size_t>(parent)].items[static_cast<size_t>(item)];
  m.parent = parent;
  m.x1 = it.x1;
  m.y1 = it.y1;
  m.x2 = it.x2;
  m.y2 = it.y2;
}

// Negative indexes return quietly, without the alert the other bounds raise; the last argument is
// not read.
void MACIBM_append_menu(int menu_index, int item_index, int command_code, std::string label, int) {
  if (menu_index < 0 || item_index < 0) return;
  if (menu_index > menu_count - 1 || !menu_index_ok(menu_index)) {
    menu_fatal("Menu index out of range in append_menu!", label, 112);
    return;
  }
  if (item_index > kMaxItems - 1) {
    menu_fatal("Item index out of range in append_menu!", label, 113);
    return;
  }
  if (label.size() >= 40) {
    menu_fatal("Menu name too long in append_menu!", label, 114);
    return;
  }
  menu_struct& m = menu[static_cast<size_t>(menu_index)];
  // The new slots between are default items: empty label, code 0, and a box that the layout below
  // sets.
  if (static_cast<int>(m.items.size()) < item_index + 1) m.items.resize(static_cast<size_t>(item_index) + 1);
  m.items[static_cast<size_t>(item_index)].label = label;
  m.items[static_cast<size_t>(item_index)].code = command_code;
  // Lay out every item from the first: a grown array gets empty items between.
  float widest = 0;
  for (int i = 0; i <= item_index; ++i) {
    item_struct& it = m.items[static_cast<size_t>(i)];
    const int h = item_height(it.label);
    if (i == 0) {
      if (m.parent == -1) {
        it.y2 = static_cast<short>(m.y1 - 2);
        it.y1 = static_cast<short>(m.y1 - h - 2);
      } else {
        it.y1 = static_cast<short>(m.y1 - 2);
        it.y2 = static_cast<short>(m.y2 - 2);
      }
    } else {
      const item_struct& prev = m.items[static_cast<size_t>(i) - 1];
      it.y2 = prev.y1;
      it.y1 = static_cast<short>(prev.y1 - h);
    }
    widest = std::max(widest, menu_dx(it.label) + 30);
  }
  // Every item laid out takes the width of the widest label plus 30, so the column is one width.
  for (int i = 0; i <= item_index; ++i) {
    item_struct& it = m.items[static_cast<size_t>(i)];
    it.x1 = m.x1;
    it.x2 = static_cast<short>(m.x1 + static_cast<int>(widest));
  }
}

void MACIBM_remove_menu_item(int menu_index, int item_index) {
  // Negative indexes return quietly.
  if (menu_index < 0 || item_index < 0) return;
  if (menu_index > menu_count - 1 || !menu_index_ok(menu_index)) {
    menu_fatal("Menu index out of range in remove_menu_item!", "", 181);
    return;
  }
  if (item_index >= kMaxItems) {
    menu_fatal("Item index out of range in remove_menu_item!", "", 182);
    return;
  }
  std::vector<item_struct>& items = menu[static_cast<size_t>(menu_index)].items;
  if (item_index >= static_cast<int>(items.size())) return;  // nothing there to remove
  // The removed item's height: the items after it rise by it, closing the gap. The column width is
  // not measured again.
  const int h = items[static_cast<size_t>(item_index)].y2 - items[static_cast<size_t>(item_index)].y1;
  items.erase(items.begin() + item_index);
  for (size_t i = static_cast<size_t>(item_index); i < items.size(); ++i) {
    items[i].y1 = static_cast<short>(items[i].y1 + h);
    items[i].y2 = static_cast<short>(items[i].y2 + h);
  }
}

void MACIBM_read_menus(const std::string& folder, const std::string& file_name) {
  // The language's own folder sits between "menus/" and the file's name, so each language reads
  // its own menu file.
  const std::string path = folder + "menus/" + UTL_lang_get_folder(mnw.language) + file_name;
  xmap_class map(path);
  static const int versions[] = {1, 0};
  if (!map.mapped() || map.check_file(xmap_text, versions, nullptr, nullptr) != 1) {
    __MACIBM_alert(0, "Cannot open file!", path, "Trash this copy and re-install Skyrill.", "", t_exit, "hl_mnw",
                   967);
    return;
  }
  // Starts at -1 so the first menu read becomes menu 0, which restarts the bar.
  int menu_index = -1, item_index = 0;
  bool in_menu = false;
  const char* p = map.cursor;
  const char* end = map.begin + map.size();
  // Each menu is a title line "code text" followed by item lines "command_code label" and ended by
  // a line holding only "-". Example: "0 File", "101 Open", "-" makes bar menu 0, File, whose item
  // 0 sends 101.
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const char* line_begin = p;
    while (p < end && *p != '\0' && *p != '\r' && *p != '\n') ++p;
    const std::string line(line_begin, p);
    // Steps over a single end mark; the empty line left between "\r" and "\n" is skipped next.
    if (p < end) ++p;
    if (line.empty()) continue;
    if (in_menu && line == "-") {
      in_menu = false;
      continue;
    }
    // The number, then blanks, then the text; a line without a blank is the number alone.
    const size_t blank = line.find_first_of(" \t");
    const std::string number = line.substr(0, blank);
    std::string text;
    if (blank != std::string::npos) {
      const size_t start = line.find_first_not_of(" \t", blank);
      if (start != std::string::npos) text = line.substr(start);
    }
    if (mnw.language == kCodedLanguage) char_string_to_int_string(text);
    if (!in_menu) {
      // The menu number rises with each menu read; one past the table ends in MACIBM_create_menu's
      // alert.
      MACIBM_create_menu(++menu_index, str_to_int(number), text);
      item_index = 0;
      in_menu = true;
    } else {
      MACIBM_append_menu(menu_index, item_index++, str_to_int(number), text, 0);
    }
  }
}

void standard_gui() {
  const int open = mnw.open_menu;
  // Nothing is open when open_menu lies outside the table.
  if (!menu_index_ok(open)) return;
  widget_draw_calls& draw = widget_drawing();
  // The pop-up list draws no bar and no title highlight, and its item text starts 3 units in
  // instead of 18.
  const bool popup = open == popup_menu;
  if (!popup) {
    // The bar frame: the whole width, centred on the 18 unit strip at the top.
    BTN_frame1(0, static_cast<float>(mnw.draw_w) / 2, static_cast<float>(mnw.draw_h) - 9,
               static_cast<float>(mnw.draw_w), 0);
    // Only the top-level menus below the pop-up list's entry have titles on the bar; free entries
    // and sub-menus are passed over.
    for (int i = 0; i < popup_menu && i < static_cast<int>(menu.size()); ++i) {
      const menu_struct& m = menu[static_cast<size_t>(i)];
      if (m.name.empty() || m.parent != -1) continue;
      draw.text(38, m.x1 + 10, m.y1 + 6, m.name, 9999, 0);
    }
  }
  const menu_struct& om = menu[static_cast<size_t>(open)];
  // Starts from an empty box so that the loop below widens it to the labelled items, each with 2
  // units above and below.
  m_x1 = m_y1 = 9999;
  m_x2 = m_y2 = 0;
  for (const item_struct& it : om.items) {
    if (it.label.empty()) continue;
    m_x1 = std::min<float>(m_x1, it.x1);
    m_x2 = std::max<float>(m_x2, it.x2);
    m_y1 = std::min<float>(m_y1, it.y1 - 2);
    m_y2 = std::max<float>(m_y2, it.y2 + 2);
  }
  if (m_x2 > 0) BTN_frame2(17, m_x1, m_y1, m_x2 - m_x1, m_y2 - m_y1, "");
  if (!popup) OGL_fillrect(36, 0.25f, om.x1, om.y1, om.x2 - om.x1, om.y2 - om.y1);
  // Tracks the previous item, empty ones included, so a column change is found by comparing left
  // edges.
  const item_struct* prev = nullptr;
  for (const item_struct& it : om.items) {
    if (it.label.empty()) {
      prev = &it;
      continue;
    }
    // The edges count as inside the item.
    if (selectable(it.label) && mnw.mouse_x >= it.x1 && mnw.mouse_x <= it.x2 && mnw.mouse_y >= it.y1 &&
        mnw.mouse_y <= it.y2)
      OGL_fillrect(36, 0.25f, it.x1, it.y1, it.x2 - it.x1, it.y2 - it.y1);
    // Where an item starts a column at a new left edge, a double line spanning the whole item box
    // is drawn on that edge.
    if (prev && prev->x1 != it.x1) {
      OGL_line(35, 1, it.x1 - 1, m_y1 - 1, it.x1 - 1, m_y2);
      OGL_line(37, 1, it.x1, m_y1 - 1, it.x1, m_y2);
    }
    if (it.label[0] == '-') {
      OGL_line(35, 1, it.x1, it.y1 + 1, it.x2 - 1, it.y1 + 1);
      OGL_line(37, 1, it.x1, it.y1, it.x2 - 1, it.y1);
    } else {
      draw.text(38, static_cast<float>(it.x1 + (popup ? 3 : 18)), static_cast<float>(it.y1 + 3), it.label, 9999, 0);
    }
    prev = &it;
  }
  // Marks every sub-menu of the open menu with an arrow at the right end of its box, which is the
  // box of the item it hangs from.
  for (int i = 0; i < static_cast<int>(menu.size()); ++i) {
    const menu_struct& m = menu[static_cast<size_t>(i)];
    if (i == open || m.name.empty() || m.parent != open) continue;
    BTN_util_element(m.x2 - 8, m.y1 + 6, kAtlasMenuArrowS, kAtlasMenuArrowT, 4.5f, 4.5f, 0);
  }
}
