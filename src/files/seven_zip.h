// 7z archives, read and written with libarchive (7z format only; it decodes Copy, LZMA, LZMA2,
// BCJ and BCJ2). Some release files travel as 7z instead of zip; the install engine calls this
// the same way as zip_to_file, and the release builder writes them where the disc installer
// asks for 7z. Items are streamed, never held whole in memory, each written beside its target
// and renamed into place; names that would leave the folder are refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "files/unpack_limits.h"

// Writes every file item of archive into folder (ending with '/'); folder items are skipped
// and no folder is made, so an item whose folder is missing fails with 2. 0 or the first
// failure: the errno of opening the archive or of creating a file, 20001 not a 7z archive,
// 20002 damaged data or an unsafe name, 20004 a failed write (a full disk included).
// *name, when given, receives the path of each item written; with rename set every item is
// written to folder + the text *name held on entry.
// The items together may write at most limits.max_bytes (files/size_bound.h): an item past it, or
// of a size the archive does not give while there is a bound, is refused before any of it is
// written (20002, and a log line that names the archive and the bound); an item whose data would
// run past the bound all the same is dropped before the piece that would pass it is written.
// See files/unpack_limits.h for the rest of the limits.
int p7z_to_file(const std::string& archive, const std::string& folder, std::string* name,
                int rename, const unpack_limits& limits = unpack_limits());

// For tests: when set, the size an item's header states (-1 for none) passes through it, so that
// a test can give an item of no stated size, or of one less than its data, which libarchive's 7z
// reader never gives.
extern std::atomic<int64_t (*)(int64_t stated)> seven_zip_stated_size_for_tests;

// The names of archive's items in archive order, a folder item's ending "/". 0, the errno of
// opening the archive, 20001 not a 7z archive, or 20002 a header that cannot be read.
int p7z_item_names(const std::string& archive, std::vector<std::string>* names);

// Writes a new archive (replacing any file of that name) holding the one regular file source
// under its leaf name, with its permission bits and modification time, LZMA-compressed; the same
// file always gives the same bytes. The archive is made beside its final name and renamed into
// place when complete. 0, 20003 when the archive cannot be made, 20006 when the source cannot be
// read (a symbolic link included: a 7z item would lose it), or the errno of a failed write.
int file_to_7z(const std::string& source, const std::string& archive);
