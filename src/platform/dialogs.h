// Native dialogs. The stop alert is shown by the desktop's dialog program (zenity), started as
// the program's own helper so that it never outlives the program, and where that is missing or
// fails by SDL's simple message box; both work before any window or SDL_Init exists. Where no
// display can show the box (none is named, no server answers in time, the server refuses the
// program, or neither could show it), and where a stop signal closes the box, the texts go to
// stderr instead. There are no buttons to choose from: the box only waits for OK.
#pragma once

#include <cstddef>
#include <string>

// Shows a stop alert and returns once the user has closed it. Each text is cut to at most 499
// bytes at a character boundary. The box is titled with the program's name and lays its text
// out with alert_box_wrap; a replacement and stderr get the cut texts as they are. The call
// installed to run before a wait (before_wait.h) runs first, a replacement's too.
void platform_alert_box(const std::string& message, const std::string& explanation);

// Replaces what platform_alert_box does (tests print and return); null restores the box.
using platform_alert_box_fn = void (*)(const std::string& message, const std::string& explanation);
void platform_set_alert_box(platform_alert_box_fn show);

// The program's name, the native box's title. The installers and the release builder are one
// source built under several names, so each program's entry sets its own before anything can
// raise an alert.
void platform_set_program_name(const std::string& name);

// SDL shows the box through zenity with --no-wrap (or through its own X11 box, which does not
// wrap either), so a long line makes the box as wide as the line and puts its end and the OK
// button off the screen. Lines of this many characters keep the box within an 800-pixel screen
// even at their widest: 52 of the widest Latin letters (W, m, @: 13 pixels each in zenity's
// face) make a box 760 pixels wide, and a line of ordinary text about 430.
enum { alert_box_columns = 52 };

// The text broken into lines of at most `columns` characters: at runs of ASCII spaces (a
// no-break space holds its words together), which give way to the break; blanks that open a
// line give way in the same way to a word that does not fit after them, and blanks that end a
// line are dropped where they do not fit. A word longer than a line is cut between two
// characters, never between a character and a mark that belongs to it (a combining accent
// takes no room of its own). The text's own line breaks stay. Nothing but blanks is dropped.
std::string alert_box_wrap(const std::string& text, size_t columns = alert_box_columns);
