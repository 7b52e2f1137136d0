/*
 * Judges the name typed for a new copy's folder and turns that verdict into the page's translated
 * text. judge_new_copy_name trims the name, checks it as a folder name, then asks the file system
 * whether the parent already holds it; new_copy_destination_text picks one message per verdict.
 */
#include "wizard/new_copy_destination.h"

#include <sys/stat.h>

#include <algorithm>

#include "install/disc_drive.h"
#include "runtime/shell_services.h"
#include "wizard/page_calls.h"

new_copy_destination judge_new_copy_name(const std::string& parent, const std::string& typed) {
  new_copy_destination d;
  d.folder = parent;
  const char* blanks = " \t";
  const size_t from = typed.find_first_not_of(blanks);
  // Only blanks typed: the verdict stays no_name and folder stays the parent.
  if (from == std::string::npos) return d;
  // Example: "  Sky 9 " gives from 2 and a last non-blank at 6, so the name is the 5 characters
  // "Sky 9".
  d.name = typed.substr(from, typed.find_last_not_of(blanks) + 1 - from);
  if (!is_safe_release_name(d.name)) {
    d.verdict = new_copy_verdict::unusable;
    return d;
  }
  d.folder = parent + d.name + "/";
  struct stat st;
  // lstat does not follow links, so a dangling link at the name still counts as taken.
  d.verdict = lstat((parent + d.name).c_str(), &st) == 0 ? new_copy_verdict::taken : new_copy_verdict::usable;
  return d;
}

std::string new_copy_destination_text(const new_copy_destination& d, const std::string& parent,
                                      const std::string& desktop) {
  switch (d.verdict) {
    case new_copy_verdict::no_name:
      return UTL_translate_string("Please pick a name for your Skyrill 9 installation...");
    case new_copy_verdict::unusable:
      return page_sub(UTL_translate_string("'%1:install name%' cannot be the name of a folder.  Please pick "
                                           "another name for your Skyrill 9 installation."),
                      {d.name});
    case new_copy_verdict::taken:
      return page_sub(UTL_translate_string("The folder '%1:install name%' already exists inside the folder "
                                           "'%2:parent folder%'.\n\nPlease change the install name or destination."),
                      {d.name, parent});
    case new_copy_verdict::usable: break;
  }
  std::string text = page_sub(
      UTL_translate_string("I will create the folder '%1:install name%' inside the folder '%2:parent folder%'."),
      {d.name, parent});
  if (!desktop.empty() && parent == desktop)
    text += page_sub(UTL_translate_string("\n\n(The folder %1:install name% will appear on your desktop.)"), {d.name});
  return text;
}

// A width of 100 gives 280, so 290 is used; a width of 140 gives 300.
float change_destination_button_x(float button_width) { return std::max(290.0f, 230.0f + button_width / 2); }
