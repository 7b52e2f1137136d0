#include "files/error_codes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

namespace {

TEST(ErrorCodes, TableIsWellFormed) {
  int rows = 0;
  std::set<int> codes;
  for (const err_msg_row* r = kErrMsgs; r->text; ++r) {
    ++rows;
    EXPECT_TRUE(codes.insert(r->code).second) << "code " << r->code << " twice";
    EXPECT_NE(r->code, 0);
    EXPECT_STRNE(r->text, "");
  }
  EXPECT_EQ(rows, 79);
  EXPECT_EQ(kErrMsgs[rows].text, nullptr);

  const int posix[] = {EPERM,  ENOENT, ESRCH,  EINTR,  EIO,    ENXIO,   E2BIG,        ENOEXEC,
                       EBADF,  ECHILD, EDEADLK, ENOMEM, EACCES, EFAULT, EBUSY,       EEXIST,
                       EXDEV,  ENODEV, ENOTDIR, EISDIR, EINVAL, ENFILE, EMFILE,      ENOTTY,
                       EFBIG,  ENOSPC, ESPIPE, EROFS,  EMLINK, EPIPE,   EDOM,         ERANGE,
                       EAGAIN, ENAMETOOLONG, ENOTEMPTY, ENOLCK, ENOSYS, EILSEQ};
  EXPECT_EQ(sizeof posix / sizeof posix[0], 38u);
  for (int code : posix) {
    EXPECT_TRUE(codes.count(code)) << code;
    EXPECT_EQ(error_str(code).find("Error code"), std::string::npos) << code;
  }
}

TEST(ErrorCodes, OwnCodesKeepTheirExactTexts) {
  const char* texts[] = {
      "We were unable to open a zip file. It may be missing or damaged",
      "We were unable to read from a zip file. It may be missing or damaged",
      "We were unable to create a zip file",
      "We were unable to write to a zip file. It may be missing or damaged",
      "We cannot compress a zip file because its source file resource fork is more than 2 GB. "
      "The source file is probably damaged",
      "We could not open a file to read from it",
      "We were unable to connct to the network due to an internal reconnect error",
      "We wre unable to connect to the network due to a bad state error",
      "We could not allocate a connection to the network",
      "We could not write the incoming file from the web to disk",
      "We could not find the server over the network",
      "Part of the downloaded zip file is corrupted (the resource fork header is bad)",
  };
  for (int i = 0; i < 12; ++i) EXPECT_EQ(error_str(20001 + i), texts[i]) << 20001 + i;
}

// The program's codes beyond the first twelve, and the codes of minizip's that reach a user, read
// as words wherever error_str shows them; the codes of the executable header patch have no row and
// read as a number.
TEST(ErrorCodes, TheInstallStepsCodesReadAsWords) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {err_wrong_content, "The file does not match the release"},
      {err_installation_busy,
       "Another installer is updating this copy of Skyrill 9, or something that is not a folder has the name "
       "of the installer's work folder"},
      {err_longer_than_listed, "The file on the disc is larger than the release lists: the disc is damaged"},
      {err_not_regular_file, "The name belongs to a device, a pipe or a socket, not to a file"},
      {err_not_dos_exe, "Error code 20013"},
      {err_no_pe_signature, "Error code 20014"},
      {-103, "A zip file is damaged: its list of files does not match what it holds"},  // minizip's
      {-105, "Part of a zip file is corrupted: its data does not match its checksum"},    // minizip's CRC
  };
  for (const auto& r : rows) EXPECT_EQ(error_str(r.code), r.text) << r.code;
  EXPECT_EQ(err_wrong_content, 20100);
  EXPECT_EQ(err_installation_busy, 20101);
  EXPECT_EQ(err_longer_than_listed, 20102);
  EXPECT_EQ(err_not_regular_file, 20103);

  // Each of the install steps' codes has one row, apart from the table every stored result knows.
  std::set<int> codes;
  for (const err_msg_row* r = kErrMsgs; r->text; ++r) codes.insert(r->code);
  int rows_seen = 0;
  for (const err_msg_row* r = kInstallErrMsgs; r->text; ++r, ++rows_seen) {
    EXPECT_TRUE(codes.insert(r->code).second) << "code " << r->code << " twice";
    EXPECT_GE(r->code, 20100);
  }
  EXPECT_EQ(rows_seen, 4);
  rows_seen = 0;
  for (const err_msg_row* r = kZipErrMsgs; r->text; ++r, ++rows_seen) {
    EXPECT_TRUE(codes.insert(r->code).second) << "code " << r->code << " twice";
    EXPECT_LT(r->code, -100);
  }
  EXPECT_EQ(rows_seen, 2);
}

TEST(ErrorCodes, PosixCodesByNameAndMacCodes) {
  struct row {
    int code;
    const char* text;
  } rows[] = {
      {0, ""},
      {EPERM, "Operation not permitted. Perhaps you do not have access to a directory or file system"},
      {ENOENT, "No such file or directory"},
      {ENXIO, "Device not configured"},
      {EDEADLK, "Resource deadlock avoided"},  // 35 on Linux: never the EAGAIN text
      {EAGAIN, "Resource temporarily unavailable"},  // 11 on Linux
      {ENOMEM, "Out of memory"},
      {EACCES, "Permission denied. Perhaps you do not have access to a directory or file system"},
      {EBUSY, "Device busy"},
      {EXDEV, "Cross-device link"},
      {ENODEV, "Operation not supported by device"},
      {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
      {EROFS, "The destination file system is read-only"},
      {ERANGE, "Result too large"},
      {ENAMETOOLONG, "File name too long"},
      {ENOTEMPTY, "Directory not empty"},
      {ENOLCK, "No locks available"},
      {ENOSYS, "Function not implemented"},
      {EILSEQ, "Wide character encoding error"},
      {-48, "duplicate file name"},
      {-43, "File not found"},
      {-5000, "You have insufficient privileges for this operation"},
      {20013, "Error code 20013"},
      {20014, "Error code 20014"},
      {-1, "Error code -1"},
      {-55, "Error code -55"},
      {ENOTSOCK, "Socket operation on non-socket"},  // an errno without a row: the system's words
      {INT_MIN, "Error code -2147483648"},
  };
  for (const row& r : rows) EXPECT_EQ(error_str(r.code), r.text) << r.code;
  EXPECT_EQ(EDEADLK, 35);
  EXPECT_EQ(EAGAIN, 11);
}

// An errno without a row reads in the system's own words, never as a number: a user over quota
// reads "Disk quota exceeded". A row keeps its own text, whatever the system says for its code,
// and a number that names no errno (the program's codes from 20001 without a row, minizip's and
// the file manager's negative ones, a number past the system's last errno) still reads as one.
TEST(ErrorCodes, AnErrnoWithoutARowReadsInTheSystemsWords) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {EDQUOT, "Disk quota exceeded"},
      {ELOOP, "Too many levels of symbolic links"},
      {EOVERFLOW, "Value too large for defined data type"},
      {ETXTBSY, "Text file busy"},
      {ECONNREFUSED, "Connection refused"},
      {ENAMETOOLONG, "File name too long"},
      {EROFS, "The destination file system is read-only"},
      {ENOSPC, "No space left on device. Perhaps your hard drive is full"},
      {EDEADLK, "Resource deadlock avoided"},
      {err_not_dos_exe, "Error code 20013"},
      {err_not_regular_file + 1, "Error code 20104"},
      {-1, "Error code -1"},
      {-110, "Error code -110"},
      {4095, "Error code 4095"},
  };
  for (const auto& r : rows) EXPECT_EQ(error_str(r.code), r.text) << r.code;
  // Every errno the system names, with a row or without.
  for (int code = 1; code <= EHWPOISON; ++code) {
    if (std::string(strerror(code)).rfind("Unknown error", 0) == 0) continue;
    EXPECT_EQ(error_str(code).find("Error code"), std::string::npos) << code << ": " << strerror(code);
  }
}

TEST(ErrorCodes, WhichResultsAreReported) {
  const int codes[] = {0, EEXIST, -48, EACCES, ENOENT, ENOSPC, 20001};
  const int make_dir[] = {0, 0, 0, 1, 1, 1, 1};
  for (size_t i = 0; i < sizeof codes / sizeof codes[0]; ++i) {
    EXPECT_EQ(show_make_dir_err(codes[i]), make_dir[i]) << codes[i];
    EXPECT_EQ(show_del_err(codes[i]), 0) << codes[i];
  }
}

}  // namespace
