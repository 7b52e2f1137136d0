// What the program does before its main thread waits for the world outside. A person answers
// the program in one of three waits of this layer, and each runs the installed call as it
// begins: the frame's wait for events (every page and every modal screen of the window, an
// alert, a question, a request for a disc, waits for its person there, frame after frame), the
// native alert box, and the native file dialogs. The shell installs the log's flush here at
// start-up: every line written before a wait is in the file while the wait lasts, so a kill or a
// crash while a question is up keeps the lines that tell what it is about, and a user who opens
// the log meanwhile finds them (handed to the system, not forced to the disk: a power cut may
// still lose the last of them). The frame's wait comes every frame, so the call
// must cost nothing when there is nothing to do (a flush with nothing written makes no system
// call). Main thread only, like the three waits.
#pragma once

// Null (as at start) runs nothing.
void platform_set_before_wait(void (*call)());

// Runs the installed call. The waits above call it themselves.
void platform_before_wait();
