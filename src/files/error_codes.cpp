#include "files/error_codes.h"

#include <minizip/unzip.h>

#include <cerrno>
#include <cstring>

// The POSIX texts are written out in BSD's words instead of asking strerror, whose Linux
// wording differs for several codes; the messages stay the same on every system. Only an errno
// without a row here is given in the system's words.
const err_msg_row kErrMsgs[] = {
    {20001, "We were unable to open a zip file. It may be missing or damaged"},
    {20002, "We were unable to read from a zip file. It may be missing or damaged"},
    {20003, "We were unable to create a zip file"},
    {20004, "We were unable to write to a zip file. It may be missing or damaged"},
    {20005,
     "We cannot compress a zip file because its source file resource fork is more than 2 GB. "
     "The source file is probably damaged"},
    {20006, "We could not open a file to read from it"},
    {20007, "We were unable to connct to the network due to an internal reconnect error"},
    {20008, "We wre unable to connect to the network due to a bad state error"},
    {20009, "We could not allocate a connection to the network"},
    {20010, "We could not write the incoming file from the web to disk"},
    {20011, "We could not find the server over the network"},
    {20012, "Part of the downloaded zip file is corrupted (the resource fork header is bad)"},

    {EPERM, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
    {ENOENT, "No such file or directory"},
    {ESRCH, "No such process"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "Device not configured"},
    {E2BIG, "Argument list too long"},
    {ENOEXEC, "Exec format error"},
    {EBADF, "Bad file descriptor"},
    {ECHILD, "No child processes"},
    {EDEADLK, "Resource deadlock avoided"},
    {ENOMEM, "Out of memory"},
    {EACCES, "Permission denied. Perhaps you do not have access to a directory or file system"},
    {EFAULT, "Bad address"},
    {EBUSY, "Device busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Cross-device link"},
    {ENODEV, "Operation not supported by device"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {ENFILE, "Too many open files in system"},
    {EMFILE, "Too many open files"},
    {ENOTTY, "Inappropriate ioctl for device"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
    {ESPIPE, "Illegal seek"},
    {EROFS, "The destination file system is read-only"},
    {EMLINK, "Too many links"},
    {EPIPE, "Broken pipe"},
    {EDOM, "Numerical argument out of domain"},
    {ERANGE, "Result too large"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {ENOLCK, "No locks available"},
    {ENOSYS, "Function not implemented"},
    {EILSEQ, "Wide character encoding error"},

    {-33, "Directory is full"},
    {-34, "The disk is full"},
    {-35, "no such volume"},
    {-36, "An internal I/O error occurred"},
    {-37, "bad name"},
    {-38, "file not open"},
    {-39, "end of file"},
    {-40, "position error"},
    {-41, "Memory is full"},
    {-42, "Too many files open"},
    {-43, "File not found"},
    {-44, "A disk is write protected"},
    {-45, "File locked"},
    {-46, "Hard disk is locked"},
    {-47, "A file is in use by another application"},
    {-48, "duplicate file name"},
    {-49, "File already open with write permissions by another application"},
    {-50, "param err"},
    {-51, "refnum error"},
    {-52, "get file position error"},
    {-53, "A needed volume is offline"},
    {-54, "Permissions error - perhaps you do not have access to a directory"},
    {-56, "no such drive"},
    {-57, "Not a macintosh disk"},
    {-60, "bad master directory block"},
    {-61, "Write permissions error - perhaps you do not have enough access to a directory"},
    {-108, "Out of memory (memory is full)"},
    {-120, "directory not found"},
    {-5000, "You have insufficient privileges for this operation"},

    {0, nullptr},
};

const err_msg_row kInstallErrMsgs[] = {
    {err_wrong_content, "The file does not match the release"},
    {err_installation_busy,
     "Another installer is updating this copy of Skyrill 9, or something that is not a folder has the "
     "name of the installer's work folder"},
    {err_longer_than_listed, "The file on the disc is larger than the release lists: the disc is damaged"},
    {err_not_regular_file, "The name belongs to a device, a pipe or a socket, not to a file"},
    {0, nullptr},
};

const err_msg_row kZipErrMsgs[] = {
    {UNZ_BADZIPFILE, "A zip file is damaged: its list of files does not match what it holds"},
    {UNZ_CRCERROR, "Part of a zip file is corrupted: its data does not match its checksum"},
    {0, nullptr},
};

namespace {

// Whether a code can be the system's: the errno values are small and positive, below the program's
// own codes from 20001; minizip's and the file manager's codes are negative.
bool is_system_code(int code) { return code > 0 && code < err_zip_open; }

}  // namespace

std::string error_str(int code) {
  if (code == 0) return "";
  for (const err_msg_row* table : {kErrMsgs, kInstallErrMsgs, kZipErrMsgs})
    for (const err_msg_row* row = table; row->text; ++row)
      if (row->code == code) return row->text;
  // An errno without a row (a quota, a loop of links) reads in the system's own words rather
  // than as a number. strerrordesc_np gives the C library's English text, the same on every
  // thread and in every locale, and null for a number that names no errno.
  if (is_system_code(code))
    if (const char* words = strerrordesc_np(code)) return words;
  return "Error code " + std::to_string(code);
}

int show_del_err(int) { return 0; }

int show_make_dir_err(int code) { return code == 0 || code == EEXIST || code == -48 ? 0 : 1; }
