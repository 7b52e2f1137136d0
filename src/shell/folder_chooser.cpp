// The in-window folder chooser. On the 561 x 474 screen, below its title band, from the top: the
// prompt, the folder shown (cut at its start when long), the path field, the list of rows (this
// folder, the folder above, the sub-folders), and at the bottom the Cancel and pick buttons. The
// list's box hangs from a fixed top under the field and is as tall as its rows, up to 29 of
// them; its first row stands at the top. (The field stood under the list's tallest box, so a
// short list left an empty band between them.)
#include "shell/folder_chooser.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "files/folder_listing.h"
#include "platform/folders.h"
#include "runtime/shell_records.h"
#include "runtime/shell_services.h"
#include "shell/file_browser.h"
#include "shell/modal_screen.h"
#include "shell/shell_globals.h"
#include "shell/value_widgets.h"
#include "shell/widget_drawing.h"
#include "shell/widgets.h"

namespace {

constexpr int kScreen = 998;
constexpr float kLeft = 15, kRight = 530;  // the list's box; its slider stands right of it
constexpr float kFieldY = 380;
constexpr float kListTop = 358;
constexpr int kMostAboveCentre = 14;       // rows above the centre row of a full box (300 high)
constexpr int kPathLength = 4096;           // a typed path is taken whole, up to PATH_MAX

std::string with_slash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The folder above an absolute folder ending "/"; the root is its own parent.
std::string parent_of(const std::string& folder) {
  if (folder.size() <= 1) return "/";
  const size_t slash = folder.rfind('/', folder.size() - 2);
  return slash == std::string::npos ? "/" : folder.substr(0, slash + 1);
}

// The chooser's answer: no trailing "/", but for the root.
std::string answer(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The rows of a folder: itself, the folder above (not at the root), then its sub-folders.
struct rows {
  std::vector<std::string> labels;
  std::vector<int> icons;
  std::vector<std::string> subfolders;
  bool has_parent = false;
};

rows rows_of(const std::string& folder) {
  rows r;
  r.has_parent = folder != "/";
  r.labels.push_back(UTL_translate_string("(this folder)"));
  if (r.has_parent) r.labels.push_back(UTL_translate_string("(the folder above)"));
  r.subfolders = folder_chooser_subfolders(folder);
  r.labels.insert(r.labels.end(), r.subfolders.begin(), r.subfolders.end());
  r.icons.assign(r.labels.size(), 1);
  return r;
}

// The folder a row stands for.
std::string row_folder(const rows& r, const std::string& folder, int row) {
  if (row <= 0) return folder;
  if (r.has_parent && row == 1) return parent_of(folder);
  const size_t sub = static_cast<size_t>(row - (r.has_parent ? 2 : 1));
  return sub < r.subfolders.size() ? folder + r.subfolders[sub] + "/" : folder;
}

}  // namespace

std::string folder_chooser_typed(const std::string& current, const std::string& typed) {
  size_t a = 0, b = typed.size();
  while (a < b && (typed[a] == ' ' || typed[a] == '\t')) ++a;
  while (b > a && (typed[b - 1] == ' ' || typed[b - 1] == '\t')) --b;
  std::string text = typed.substr(a, b - a);
  if (text.empty()) return "";
  std::string path;
  std::string home;
  if ((text == "~" || text.compare(0, 2, "~/") == 0) && platform_home_folder(&home))
    path = with_slash(home) + (text.size() > 2 ? text.substr(2) : "");
  else if (text[0] == '/')
    path = text;
  else
    path = with_slash(current) + text;
  return answer(path);
}

std::vector<std::string> folder_chooser_subfolders(const std::string& folder) {
  std::vector<std::string> names, out;
  std::vector<int> flags;
  if (list_folder_for_tree(folder, names, flags) < 0) return out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || names[i][0] == '.') continue;
    if (flags[i] == 1 || is_folder(folder + names[i])) out.push_back(names[i]);
  }
  return out;
}

int BTN_choose_folder(const std::string& prompt, const std::string& button, const std::string& start,
                      std::string* folder) {
  shell_screen_calls& frame = shell_screen();
  if (!frame.startwind || !frame.event_proc || !folder) return 0;
  std::string current = start;
  if (current.empty() || current[0] != '/' || !is_folder(current)) {
    if (!platform_home_folder(&current) || !is_folder(current)) current = "/";
  }
  current = with_slash(current);
  rows r;
  int selected = 0, centre = 0;
  std::string typed;
  const int previous = mnw.topwi;
  frame.startwind(kScreen);
  BTN_unfocus_any();
  const std::string cancel = UTL_translate_string("Cancel");
  const std::string path_label = UTL_translate_string("Path:");
  const std::string shown_as = UTL_translate_string("Folder: ");
  widget_draw_calls& draw = widget_drawing();
  // The list shows as many rows above its centre row as below: with the centre row that many
  // rows down, the first row stands at the box's top.
  int above = 0;
  auto enter = [&](const std::string& to) {
    current = to;
    r = rows_of(current);
    selected = 0;
    above = std::min(kMostAboveCentre, static_cast<int>(r.labels.size()) - 1);
    centre = above;
  };
  enter(current);

  while (mnw.topwi == kScreen && !app_done) {
    if (frame.plot_back_col) frame.plot_back_col();
    BTN_fillwin(1, 21);
    draw.text(43, kLeft, 430, prompt, kRight - kLeft, 0);
    draw.text(47, kLeft, 405, BTN_fit_text(shown_as + current, kRight - kLeft, true), 0, 0);
    const int last = static_cast<int>(r.labels.size()) - 1;
    const float height = 20.0f * (above + 1);
    const int double_click = BTN_list_and_search(0, kLeft, kListTop - height / 2, kRight - kLeft, height, &centre,
                                                 &selected, 0, last, nullptr, "", BTN_name_from_vector, &r.labels,
                                                 nullptr, nullptr, BTN_type_from_vector, &r.icons);
    const float field_x = kLeft + 12 + draw.text_width(path_label);
    BTN_enterstring(field_x, kFieldY, &typed, kPathLength, path_label, kRight - field_x, 1);
    const int pressed = BTN_action(480, 18, 0, 0, 1, button, "-");
    const int cancelled = BTN_action(50, 18, 0, 0, 1, cancel, "-");
    if (cancelled || escape_hit) {
      escape_hit = 0;
      frame.startwind(previous);
      return 0;
    }
    if (double_click && selected > 0) {
      // Into the row's folder: a sub-folder, or the folder above.
      mnw.mouse_down = mnw.mouse_double = 0;
      enter(row_folder(r, current, selected));
    } else if (pressed || return_hit || double_click) {
      return_hit = 0;
      mnw.mouse_down = mnw.mouse_double = 0;
      const std::string typed_folder = folder_chooser_typed(current, typed);
      *folder = typed_folder.empty() ? answer(row_folder(r, current, selected)) : typed_folder;
      frame.startwind(previous);
      return 1;
    }
    frame.event_proc();
  }
  return 0;
}
