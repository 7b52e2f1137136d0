// A folder held open by a descriptor, for work that must stay inside the folder it began in.
// Every make, remove and empty inside a held folder goes through its descriptor, and the work
// done by path (unpacking, copying) goes through path(), which the system resolves by the
// descriptor: whatever is put at the folder's name later, a link to somewhere else or another
// folder, is never followed, written through or deleted. Folders inside one are held the same
// way, opened without following a link.
//
// A held folder may be used from several threads at once; holding, moving and releasing it are
// its owner's.
#pragma once

#include <atomic>
#include <string>

#include "files/file_ops.h"

// A path that goes through a held folder's path(), as people read it: the name the folder was
// held by in place of the path through its descriptor, while a held_folder holds it; any other
// path as it is. For log lines, which must name the folder the user knows; the work itself goes
// on through path(). A path's names may come from outside (an archive, a folder the user typed),
// so its control characters are escaped as log_text escapes them (runtime/log_text.h).
std::string shown_path(const std::string& path);

// Called with the folder's name (ending "/") just after make_inside has made it and before it
// holds it, in tests only.
extern std::atomic<void (*)(const std::string& folder)> made_inside_for_tests;

class held_folder {
 public:
  held_folder() = default;
  ~held_folder() { release(); }
  held_folder(const held_folder&) = delete;
  held_folder& operator=(const held_folder&) = delete;
  held_folder(held_folder&& other) noexcept;
  held_folder& operator=(held_folder&& other) noexcept;

  // --- Holding
  // Holds the folder at path (ending "/"), following a link on the way and at its name: for a
  // folder the user may reach through one, such as an installation. 0 or errno; ENOTSUP where the
  // system gives no path through a descriptor (platform_path_of_open_folder).
  int hold(const std::string& path);
  // Holds the real folder name inside this one; a link or a file there is refused (ENOTDIR).
  int hold_inside(const std::string& name, held_folder* inner) const;
  // Makes the folder name inside this one and holds it, only where nothing has that name:
  // EEXIST for anything there, a link to nowhere included. What takes the name between the make
  // and the hold is refused (ENOTDIR) and left as it is when it is a link, a file or a folder with
  // anything in it; an empty folder put there then is held as the one made.
  int make_inside(const std::string& name, held_folder* made) const;
  // Holds the same folder in *copy through a descriptor of its own, for work that may outlast
  // this hold (a task on a worker).
  int share(held_folder* copy) const;
  // Lets the folder go; nothing on disk changes.
  void release();

  // --- Removing
  // Deletes everything inside the held folder, never following a link.
  int empty() const;
  // Removes name inside this one as itself: a real folder with everything in it, a link or a
  // file by its own entry. 0, also when nothing has the name.
  int remove_inside(const std::string& name) const;
  // Removes inner, held as name inside this one: everything in it (unless empty_first is false,
  // when only an empty folder goes), then its name while that still leads to it. When something
  // else has taken the name, it stays and the result is ESTALE. inner is released either way.
  int remove_held_inside(const std::string& name, held_folder& inner, bool empty_first = true) const;

  // --- Facts
  bool held() const { return fd_ >= 0; }
  // Whether name inside this one is the folder other holds (a link there is not followed).
  bool has_inside(const std::string& name, const held_folder& other) const;
  // The path for work inside the folder by path, ending "/"; "" while nothing is held.
  const std::string& path() const { return path_; }
  // The name the folder was held by, ending "/": for messages.
  const std::string& name() const { return name_; }
  folder_identity identity() const { return identity_; }

 private:
  // Takes fd (a folder opened by name) as the held folder; fd is closed on failure.
  int adopt(int fd, const std::string& name);

  int fd_ = -1;
  std::string path_, name_;
  folder_identity identity_;
};
