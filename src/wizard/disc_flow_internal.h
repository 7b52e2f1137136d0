// Helpers the disc flows' files share.
#pragma once

#include <string>
#include <vector>

// The translation of an English text, and its placeholders filled.
std::string disc_tr(const char* english);
std::string disc_sub(const std::string& text, const std::vector<std::string>& values);

// The disk-space report of the disc flows (drawn, 1 when the space suffices): the files to
// install plus what the disc pipeline needs beside them, the folders it makes and the archives
// waiting in its staging folder on the destination volume.
int disc_disk_report(const std::string& enough_text, const std::string& short_text);

// After the install pipeline was left (Cancel, Stop, Quit): when it had to leave a copy behind
// that the drive held, nothing more can be read from the disc, and the program ends, saying so in
// an alert to the user at the window (a stop from outside shows nothing). Nothing otherwise.
void disc_end_if_copy_left_behind();
