// Error codes and their messages. Every failing file, archive and network operation returns an
// int: 0 for success, the program's own codes from 20001, POSIX errno values (by their <cerrno>
// names, so the numbers are Linux's), or the negative file-manager codes of the old Mac file
// layer, which some stored results and callers still carry. error_str turns any of them into
// the text the user sees.
#pragma once

#include <string>

// The program's own codes.
enum {
  err_zip_open = 20001,         // an archive that cannot be opened
  err_zip_read = 20002,         // an archive entry that cannot be read whole
  err_zip_create = 20003,       // an archive that cannot be created
  err_zip_write = 20004,        // a short write while extracting
  err_fork_too_big = 20005,     // a resource fork of 2 GiB or more
  err_file_open = 20006,        // a file that cannot be opened for reading
  err_net_reconnect = 20007,
  err_net_bad_state = 20008,
  err_net_no_connection = 20009,  // a transfer without a connection
  err_net_write_file = 20010,
  err_net_no_host = 20011,        // a host name that cannot be looked up
  err_fork_header = 20012,        // a side entry without the AppleDouble header
  err_not_dos_exe = 20013,        // no text: shown as "Error code 20013"
  err_no_pe_signature = 20014,    // no text: shown as "Error code 20014"
  // The install steps' codes.
  // An unpacked file without the listed signature, or an archive that does not hold the file.
  err_wrong_content = 20100,
  // An install step's start that hold_staging_folder refused: another program's install step
  // holds the installation, or something that is no folder has the staging folder's name.
  err_installation_busy = 20101,
  // A file to copy that holds more than the release lists: a disc's archive longer than its
  // listed size (with the same margin a download has) is the disc's damage.
  err_longer_than_listed = 20102,
  // Something at a file's name that is neither a file nor a folder (a device, a FIFO, a socket),
  // refused without a read (files/regular_file.h).
  err_not_regular_file = 20103
};

struct err_msg_row {
  int code;
  const char* text;  // null in the row that ends the table
};

// 79 rows with unique codes, then a row whose text is null.
extern const err_msg_row kErrMsgs[];
// The install steps' codes (from 20100) and their texts, ended the same way. Kept apart from
// kErrMsgs, whose rows stay as they are.
extern const err_msg_row kInstallErrMsgs[];

// The codes of minizip's that reach a user (an archive whose central directory breaks off before
// the entries it gives, an entry whose data does not match its CRC) and their texts, ended the
// same way. Their own table too: they are negative, as the file-manager codes of kErrMsgs are.
extern const err_msg_row kZipErrMsgs[];

// "" for 0; the text of the code's row in kErrMsgs, kInstallErrMsgs or kZipErrMsgs; for an errno
// without a row, the system's own description of it (English, as the C library words it); else
// "Error code <n>" (20013 and 20014, -1, a number that names no errno). A row always wins, so the
// table's texts stay as they are.
std::string error_str(int code);

// Whether a delete result is reported: never (the engine does not treat a failed delete of a
// gone file as an error; it logs the code instead).
int show_del_err(int code);

// Whether a folder-creation result is reported: not for 0, EEXIST or -48 (duplicate name).
int show_make_dir_err(int code);
