// The program's window while a native dialog (zenity, kdialog) is open. The frame that opened
// the dialog waits for its answer, so no new frame is drawn; the window still shows the last
// one, put back on every idle call (a dialog moved over it leaves no ghost behind), and keeps
// taking its events, so that the window manager sees it answer. The keys, clicks and wheel
// turns that reach it meanwhile were meant for the dialog: they are dropped, and none acts once
// the dialog has closed. The shell's start-up installs these as the dialogs' window calls.
#pragma once

// Before the dialog starts: keeps copies of the frame on the screen and of the frame being drawn.
void shell_dialog_opening();
// While it is open: the window's events taken in and its input dropped; the kept frame shown.
void shell_dialog_idle();
// Once it has ended: the input dropped once more and the frame being drawn put back.
void shell_dialog_closed();
