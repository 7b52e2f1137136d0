// The in-window folder chooser: where no native dialog can run (no zenity nor kdialog), the
// stand-in for choosing a folder. A modal screen (998) shows the caller's prompt, the folder it
// stands in and that folder's sub-folders; its first row is the folder itself and its second the
// folder above. The caller's button picks the highlighted row's folder; a path typed into the
// field below the list is taken whole instead. Main thread only.
#pragma once

#include <string>
#include <vector>

// Runs the chooser from start (an absolute folder, or "" for the home folder) until the user
// picks or leaves. 1 with the absolute folder in *folder (no trailing "/", the root as "/"),
// else 0 with *folder unchanged.
int BTN_choose_folder(const std::string& prompt, const std::string& button, const std::string& start,
                      std::string* folder);

// --- Its rules, for tests.
// The folder a typed text names: "~" and "~/..." below the home folder, an absolute path as it
// is, anything else below current (absolute, ending "/"). Blanks around the text are dropped,
// and so are trailing "/" (but for the root). "" for a blank text.
std::string folder_chooser_typed(const std::string& current, const std::string& typed);
// The sub-folders of an absolute folder (ending "/"), links to folders included, dot-names left
// out, sorted without regard to case.
std::vector<std::string> folder_chooser_subfolders(const std::string& folder);
