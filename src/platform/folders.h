// Well-known folders: the program's bundle and the resources in it, the desktop, the
// temporary-items folder and the preferences folder.
// On Linux the "bundle" is simply the folder that holds the executable: there is no bundle
// structure, no framework loading and no per-volume folder look-up. Paths are returned as the
// OS gives them (bytes, never re-encoded). Every folder path returned ends with '/' except the
// bundle path.
#pragma once

#include <string>

// The running executable, from /proc/self/exe; "" when it cannot be read.
std::string platform_executable_path();
// Tests replace the executable path (and with it the application folder and the resources);
// "" restores the real one.
void platform_set_executable_path(const std::string& path);

// The working folder the process had when it was started (read as it was loaded), ending '/';
// "" when it could not be read. The program's start-up then makes the application's folder the
// working folder, so a folder the user names relative on the command line is taken against this
// one.
std::string platform_start_folder();
// Tests replace the start folder; "" restores the real one.
void platform_set_start_folder(const std::string& folder);

// Splits an executable path "/a/b/inst" into its folder "/a/b/" and the bundle "/a/b".
void platform_split_executable_path(const std::string& executable, std::string* folder,
                                    std::string* bundle);

// The folder that holds the executable ("/a/b/"), or "" when unknown.
std::string platform_app_folder();
// The same folder without its trailing '/' ("/a/b"), or "" when unknown.
std::string platform_bundle_path();

// <application folder>Resources/<name> when that file exists, else "". Names are leaf names.
std::string platform_resource_path(const std::string& name);

// The user's home folder: $HOME when it is absolute, else the password database's entry.
// False when no home is known.
bool platform_home_folder(std::string* out);

// The user's own desktop folder: XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs when that
// folder exists, else $HOME/Desktop when it exists. False when there is neither (or no home).
bool platform_user_desktop_folder(std::string* out);
// The desktop as the installers use it for their default folder: the user's desktop folder
// above, else $HOME. False when no home is known.
bool platform_desktop_folder(std::string* out);

// The preferences folder: $XDG_CONFIG_HOME when it is absolute, else $HOME/.config; made with
// every missing parent. False when no home is known or the folder cannot be made.
bool platform_prefs_folder(std::string* out);

// The private temporary folder of this run: made by mkdtemp under $TMPDIR (else /tmp) with
// mode 0700 on the first call, the same folder afterwards. It is removed (without following
// links) when the process that made it exits. While the run lives it holds the lock of the
// folder's "run.lock" file, which tells other runs the folder is in use. False when it cannot
// be made.
bool platform_temp_folder(std::string* out);
// Removes the temporary folder now (kept or not); the next platform_temp_folder makes a new one.
void platform_remove_temp_folder();
// Keeps the temporary folder after exit and hands its lock to the next program started: the
// disc relaunch runs a copy of the program from it.
void platform_keep_temp_folder();
// When this program runs from inside another run's private folder under the temporary root
// (the disc relaunch's copy), takes that folder over: it is removed when this process exits, as
// its own is. True when it did.
bool platform_adopt_launch_folder();
// Removes this run's temporary folder and the one it took over now, as its exit does: for an
// end that skips the exit handlers (after starting another program).
void platform_end_temp_folders();
// Removes what earlier runs left under the temporary root (killed, or ended without their exit
// handlers): their private folders whose lock no process holds. A folder of a live run, one
// without a lock file and this run's own stay. Returns how many went.
int platform_remove_stale_temp_folders();
// Back to the state at start-up: the folders end as at exit (a kept one stays on disk but is
// forgotten), the executable path is read from /proc again and the start folder is the real one.
void platform_reset_folders();

// Makes a folder and every missing parent with the given mode; 0 or errno.
int platform_make_folders(const std::string& path, unsigned mode);

// A path that leads to the folder open at fd whatever now stands at the folder's name (the
// folder may have been moved, and a link put in its place): "/proc/self/fd/<fd>/", through which
// the system resolves the descriptor itself, not a name. "" where the system offers no such path
// (no /proc), or where it leads elsewhere.
std::string platform_path_of_open_folder(int fd);
