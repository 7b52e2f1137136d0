// The installer's process entry: everything else starts from the wizard's entry.
#include "platform/dialogs.h"
#include "platform/stop_signals.h"
#include "wizard/program_start.h"

int skyrill_main(int argc, char** argv);

// Release-builder mode, fixed per program: the installer is built with 0, the release builder
// (the same sources) with 1.
#ifndef SKY_IS_BUILD
#define SKY_IS_BUILD 0
#endif
extern const int is_build = SKY_IS_BUILD;

// The screen the wizard opens on, fixed per program: the web update's welcome unless the build
// names another flow's first screen.
#ifndef SKY_FIRST_SCREEN
#define SKY_FIRST_SCREEN net_start
#endif
int SKY_FIRST_SCREEN(int first, wizard_screen& page);

// The program's name, fixed per program like the two settings above: the title of its native
// alert boxes, which can come before anything else has started.
#ifndef SKY_PROGRAM_NAME
#define SKY_PROGRAM_NAME "Skyrill Installer"
#endif

int main(int argc, char** argv) {
  // First of all: a stop signal from here on is noted and taken up by the start-up (which ends
  // with status 1 and says so in the log once it is open), never the default action's sudden end.
  platform_watch_stop_signals();
  platform_set_program_name(SKY_PROGRAM_NAME);
  wizard_first_screen = SKY_FIRST_SCREEN;
  return skyrill_main(argc, argv);
}
