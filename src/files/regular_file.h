// Opening a file for reading only when it is a regular file. A disc, or any folder a user hands
// the program, may hold at a file's name something that is no file: a link to a device such as
// /dev/zero that never ends, a FIFO whose open waits for a writer for ever, a socket. Such a
// name is refused at its open, without a read, and without an open that can block.
#pragma once

#include <sys/stat.h>

#include <string>

// Opens path (used as given; a link is followed) for reading. The open does not wait (a FIFO
// with no writer answers at once); the descriptor's own type is then checked, and only a regular
// file is kept, its reads blocking again as usual. 0 with the close-on-exec descriptor in *fd
// (and its status in *st when asked); else EISDIR for a folder, err_not_regular_file
// (files/error_codes.h) for anything else that is no regular file (a socket, which cannot be
// opened, included), or the errno of the open (EACCES, ENOENT, EIO ...), with nothing left open.
int open_regular_file_for_reading(const std::string& path, int* fd, struct stat* st = nullptr);
