// The wizard's share of the program's start-up: the move off an install disc, the button atlas
// of the interface language, the folder lines of the log, the installer state and preferences,
// the "-path" argument and the registered installations.
#pragma once

#include <string>

#include "wizard/wizard_driver.h"

// The install disc's folder for the relaunch test: the mounted install disc this program lies
// on, found in the mount table (or the disc in the test drive, SKYRILL_DVD_DRIVE), else "" (not
// started from a disc: the program never copies itself).
std::string disc_path_for_relaunch();

// True when the bundle folder lies inside the disc folder (a real prefix, component-wise).
bool bundle_is_on_disc(const std::string& bundle, const std::string& disc);

// Started from the disc: copies the program's folder into the private temporary folder and
// starts the copy; ends this process with status 1 once the copy runs. Returns (start-up goes
// on from the disc) when the copy or the start fails.
void relaunch_from_disc_copy();

// The temporary folders at start: the copy a disc relaunch runs this program from is taken over
// (it goes when this run ends), and the private folders of earlier runs whose process is gone
// (killed, with their partial downloads) are removed.
void tidy_temporary_folders();

// The install engine's calls up to the window, answered by the shell's screens: the question
// about a file the user changed, the question before a disc or demo install is cancelled, and
// the release builder's progress line and its key. The program's entry installs them first, for
// the release builder as for the installers.
void install_engine_hooks();

// Points the page calls at the shell's translation and text drawing (the widgets and quads are
// added by whoever provides them).
void install_shell_page_calls();

// The first screen of the flow this program runs: the web update's welcome unless the
// program's entry sets another before start-up (each installer program is built with its own).
extern wizard_func wizard_first_screen;

// Returns the record every wizard unit keeps between frames to its state at load: the wizard's
// globals the engine shares (the installation, the temporary and disc folders, the discs, the
// mirrors, the file at work), the install model, the driver's and the step list, each flow's
// (web update, demo, disc install, scenery with its world map, repair), the licence screen's,
// the server list's and the download scheduler's, with the flows' running flags and the quit
// question. (The installer state, with its slot record, is reset by wizard_startup's own step.)
// The first step of wizard_startup; tests that start a flow as the program does call it too, so
// that no test inherits another's leftovers.
void wizard_reset_records();

// The step before the shell's start-up, which may raise alerts already (a picture missing from
// the program's folder is a fatal alert): the alerts' button label, "OK".
void wizard_before_shell();

// Steps after the shell's start-up: the wizard's records back to their state at load, the
// button atlas, the log's folder lines, temp_path, install_name, the installer state, the
// preference file, "-path" and the registered installations.
void wizard_startup(int argc, char** argv);
