#include "files/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/error_codes.h"
#include "support/fifo_guard.h"
#include "support/other_user.h"
#include "support/temp_tree.h"

namespace {

// Binds a Unix socket at path; false when the name is too long for one.
bool make_socket_at(const std::string& path, int* fd) {
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  if (path.size() >= sizeof at.sun_path) return false;
  std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
  *fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return *fd >= 0 && bind(*fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
}

// Only a regular file (a link to one too) is opened, and its reads wait as usual; whatever else
// has the name is refused at once with its reason, nothing left open: a FIFO without a writer
// (whose plain open would wait for ever), a link to a device that never ends, a socket, a folder.
TEST(RegularFile, OnlyARegularFileIsOpenedAndTheRestIsRefusedAtOnce) {
  temp_tree t;
  const std::string file = t.write("archive.zip", "the archive");
  ASSERT_EQ(symlink(file.c_str(), (t.path() + "link to file").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (t.path() + "link to zero").c_str()), 0);
  ASSERT_EQ(mkfifo((t.path() + "fifo").c_str(), 0644), 0);
  int listening = -1;
  const bool have_socket = make_socket_at(t.path() + "socket", &listening);
  t.write("folder/inside", "x");
  struct row {
    const char* name;
    int code;
  } rows[] = {
      {"archive.zip", 0},
      {"link to file", 0},
      {"link to zero", err_not_regular_file},
      {"fifo", err_not_regular_file},
      {"socket", have_socket ? err_not_regular_file : ENOENT},
      {"folder", EISDIR},
      {"missing", ENOENT},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = t.path() + r.name;
    int fd = 12345;
    struct stat st{};
    int code = -1;
    {
      fifo_guard guard(path);
      code = open_regular_file_for_reading(path, &fd, &st);
      EXPECT_FALSE(guard.released()) << "the open waited for a writer";
    }
    EXPECT_EQ(code, r.code);
    if (r.code != 0) {
      EXPECT_EQ(fd, -1);
      continue;
    }
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 11);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "reads would not wait for the drive";
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char buf[32];
    EXPECT_EQ(read(fd, buf, sizeof buf), 11);
    close(fd);
  }
  if (listening >= 0) close(listening);
}

// A file the user may not read gives the system's reason, not a missing file's.
TEST(RegularFile, AFileTheUserMayNotReadSaysSo) {
  temp_tree t;
  const std::string folder = t.path() + "disc/";
  const std::string file = t.write("disc/archive.zip", "the archive");
  if (!other_user::give_tree(t.path(), folder)) GTEST_SKIP() << "the temporary folder is closed to other users";
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  const int code = other_user::run_bound_by_permissions([&] {
    int fd = -1;
    return open_regular_file_for_reading(file, &fd);
  });
  EXPECT_EQ(code, EACCES);
}

}  // namespace
