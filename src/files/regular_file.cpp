#include "files/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/error_codes.h"

int open_regular_file_for_reading(const std::string& path, int* fd, struct stat* st) {
  *fd = -1;
  int in;
  do {
    in = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (in < 0 && errno == EINTR);
  if (in < 0) {
    const int err = errno;
    // A socket (ENXIO) or a device without its driver cannot even be opened: its reason is what
    // it is, not the open's words.
    struct stat at;
    if (stat(path.c_str(), &at) == 0 && !S_ISREG(at.st_mode) && !S_ISDIR(at.st_mode)) return err_not_regular_file;
    return err;
  }
  struct stat own;
  int code = 0;
  if (fstat(in, &own) != 0) code = errno;
  else if (S_ISDIR(own.st_mode)) code = EISDIR;
  else if (!S_ISREG(own.st_mode)) code = err_not_regular_file;
  // A regular file is read as any other: reads that wait for the drive rather than EAGAIN.
  else if (const int flags = fcntl(in, F_GETFL); flags < 0 || fcntl(in, F_SETFL, flags & ~O_NONBLOCK) != 0)
    code = errno;
  if (code) {
    close(in);
    return code;
  }
  if (st) *st = own;
  *fd = in;
  return 0;
}
