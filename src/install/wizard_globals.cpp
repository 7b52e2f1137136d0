// The wizard's globals that name the installation, the temporary folder and the mirrors.
#include "install/wizard_globals.h"

std::string dest_dir_path;
std::string temp_path;
std::string server_name[max_servers];
std::string server_path[max_servers];
std::string dvd_path;
std::string install_name;
std::string crnt_file_name;
std::string crnt_file_path;
std::string failed_file_path;
int want_file_disk = 0;
int current_disk = 0;

// Returns every global to its load value. All max_servers mirror slots are cleared, not only those
// in use, so no slot keeps an earlier start's host or path.
void wizard_globals_reset() {
  dest_dir_path.clear();
  temp_path.clear();
  for (int k = 0; k < max_servers; ++k) {
    server_name[k].clear();
    server_path[k].clear();
  }
  dvd_path.clear();
  install_name.clear();
  crnt_file_name.clear();
  crnt_file_path.clear();
  failed_file_path.clear();
  // Disc 0 is the first disc, since discs are numbered from 0.
  want_file_disk = 0;
  current_disk = 0;
}
