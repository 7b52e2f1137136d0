// Plain file and folder operations on '/'-separated paths: copy, delete, rename and create,
// existence and size queries, tree copy and delete, the MD5 of a file, the free space of a
// volume, disc test and eject, and starting another program. Paths are relative to the install
// root or absolute and pass through set_path_to_full unless said otherwise. Results are 0, a
// POSIX errno value, a Mac OS file-manager code or one of our own codes from 20001 (see
// error_str).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "files/size_bound.h"

// --- Failure site: where the last failing file or archive operation of this thread failed.
extern thread_local const char* sErrFile;
extern thread_local int sErrLine;
#define SKY_FAILURE_SITE(file) (sErrFile = (file), sErrLine = __LINE__)

// --- Copy and move
// Copies one regular file's bytes (64 KiB at a time), then gives the copy the source's permission
// bits. A failed open gives its errno (ENOENT, EACCES, EIO ...), whichever file it is; an existing
// destination is untouched when the source cannot be opened. Only a regular file is read (a link
// to one is followed): a folder gives EISDIR, and a device, a FIFO or a socket err_not_regular_file
// (files/error_codes.h), each without a read or an open that can block (files/regular_file.h).
// A failed read, write or close gives its errno.
int copy_file(const std::string& source, const std::string& destination);
// The same copy into a file made afresh: anything at destination's name, a link to nowhere
// included, is left alone and gives EEXIST. At most max_bytes are copied: a source longer than
// that gives err_longer_than_listed, refused before the destination is made when its size says
// so, and cut at max_bytes when it turns out longer as it is read (the caller removes the part).
int copy_file_new(const std::string& source, const std::string& destination, uint64_t max_bytes = no_size_bound);
// Copies a file, or a folder tree (dot-files included, symbolic links re-created as links).
// The first failing copy stops it; a folder that cannot be listed is a failure.
int copy_file_recursive(const std::string& source, const std::string& destination);
// Renames folder + old_name to folder + new_name.
int rename_file(const std::string& folder, const std::string& old_name, const std::string& new_name);

// --- Delete and create
// Removes a file or link, or (path ending with '/') an empty folder. An empty path gives 2.
int delete_file(const std::string& path);
// Deletes a folder tree (path ending with '/') depth-first, never following links. Refuses an
// empty path (EINVAL), and the root or the home folder however spelt (EPERM). A link at the
// folder's own name is refused (ENOTDIR) and stays. The folder is opened once, without following
// a link, and everything below it goes through descriptors: each folder is opened relative to
// its parent's, without following a link, and its entries are removed relative to it, so a link
// put at the name of any folder of the tree while it is being deleted is removed as itself (one
// at the folder's own name stays), and what it leads to is never touched. Any depth goes, past
// what a path can name too, with a few descriptors held (about twice log2 of the depth): the delete
// lets go of levels between the top and the folder it works in, and opens them again when it
// climbs back, name by name from a level it holds, each as the folder it first opened there. What
// a level let go held below is out of the delete's reach once the level is moved away; another
// folder put at its name stays with everything in it, and the delete stops there (ENOTEMPTY, as
// for a folder put at the name of one it has emptied).
int recursive_delete_folder(const std::string& path);
// What a folder is known by whatever its name: its device and inode.
struct folder_identity {
  uint64_t device = 0, inode = 0;
  bool known() const { return inode != 0; }
  bool operator==(const folder_identity& other) const {
    return device == other.device && inode == other.inode;
  }
};
// The real folder at path, a link there not followed; unknown for anything else, or nothing.
folder_identity identity_of_folder(const std::string& path);
// The same for name inside the folder open at dir_fd.
folder_identity identity_of_folder_at(int dir_fd, const std::string& name);
// The folder open at fd; unknown when the system cannot say.
folder_identity identity_of_open_folder(int fd);
// The tree delete, only while the folder at path is the one known by identity: otherwise ESTALE,
// and nothing is deleted.
int recursive_delete_folder_if(const std::string& path, const folder_identity& identity);

// --- Trees inside a folder open at a descriptor (the tree delete and the held folders of
// files/held_folder.h go through these)
// The names in the folder open at fd ("." and ".." left out), listed through an open of its own
// so that fd's position is left alone (fd may be opened with O_PATH). 0 or errno.
int names_in_folder_at(int fd, std::vector<std::string>& names);
// Deletes everything inside the folder open at folder_fd, as the tree delete does below its top.
// shown names the folder in the test hook below. 0, or the first failure's errno.
int delete_folder_contents(int folder_fd, const std::string& shown);
// Removes name inside the folder open at parent_fd as itself: a real folder with everything in
// it, anything else (a link, a file) by its own entry. 0, or the first failure's errno (ENOENT
// when nothing has the name). parent_shown names the folder at parent_fd in the test hook below.
int delete_entry_at(int parent_fd, const std::string& name, const std::string& parent_shown);
// Called on the deleting thread with a folder's path (ending "/") just after the tree delete has
// first opened it and before it lists it, once a folder, in tests only.
extern std::atomic<void (*)(const std::string& folder)> tree_folder_opened_for_tests;
// Makes one folder level with the user's bits (made_folder_mode, files/extract_output.h); EEXIST
// (17) for an existing folder.
int make_folder(const std::string& path);
// The same for name inside the folder open at dir_fd (AT_FDCWD for the working folder); 0 or errno.
int make_folder_at(int dir_fd, const std::string& name);

// --- Queries
int dir_exists(const std::string& path);   // 1 for a folder or a link to one
int file_exists(const std::string& path);  // 1 when it exists and is not a folder
int64_t APL_file_size(const std::string& path);  // bytes; -1 for a folder or a missing path
int make_file_executable(const std::string& path);  // 0777 less the umask, the owner's rwx kept
// 1 when path is a symbolic link, with its whole target text in *target when asked.
int is_sim_link(const std::string& path, std::string* target = nullptr);

// --- File digest
// MD5 of the file's bytes (of the link text for a symbolic link) as 32 lower-case hex digits.
// 20006 when the file cannot be read; the digest is then left unchanged.
int calc_file_md5(const std::string& path, std::string& digest);
// The same digest of a regular file at a path as the system takes it (no root, no resources, a
// link not followed); false, and the digest unchanged, when it is no regular file or cannot be
// read. It reads rather than maps: a file truncated while mapped would kill the process with
// SIGBUS. The installation scan's digest, and calc_file_md5's.
bool md5_of_regular_file(const std::string& path, std::string* digest);

// --- Volumes
// Total and free bytes of the volume that holds path (or would hold it once made).
int get_free_space(const std::string& path, uint64_t* total, uint64_t* free_bytes);
// Ejects the volume that holds the absolute path (used as given).
int eject_dvd(const std::string& path);
// 1 when the volume that holds path is a CD or DVD. Linux has no volume numbers, so this
// takes a path on the volume.
int APL_is_dvd_disk(const std::string& path);

// --- Launch
// The executable a folder path (an application "bundle") resolves to.
extern const char* const launch_bundle_executable;
// Starts the program (a folder resolves to its executable) with the arguments (path, "-path",
// folder), or (path) alone when folder is empty. Once it has really started, runs the finish
// call with saving when finish is set, removes this run's temporary folders (platform/folders.h)
// and ends this process with status 1. Returns the errno
// only when the program could not be started (missing, not executable, bad format).
int launch_app(const std::string& app, const std::string& folder, int finish);
