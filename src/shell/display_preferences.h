// The display preference file's keys ("Res Nimbrel.prf"): the window record's requested size,
// depth, language, anti-aliasing and the like. Bound into the preference file at start-up.
#pragma once

class scan_class;

// Reads (mode 0) or writes (mode 1) the keys of the window record through file.
void shell_display_preferences_io(scan_class& file, int mode);
// Binds the keys into the preference file, with no per-screen pair carried yet: start-up's step.
void shell_bind_display_preferences();
