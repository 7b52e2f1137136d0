// Text that comes from outside the program (an archive's entry names and link texts, a server's
// status line and headers, the fields of a server list, a release directory or a disc's identity
// file, a path the user typed) as the log writes it: every control character is escaped, so such
// text can never end a line of the log or start one that looks like the program's own, and the
// log stays plain text that grep and an editor read as such.
#pragma once

#include <string>
#include <string_view>

// The text with each byte below 0x20, and DEL, written as an escape: "\n", "\r", "\t", "\0" for
// those four, "\xHH" (two lower-case hex digits) for the others; a backslash is doubled so that
// an escape in the log is never taken for one the text held. Every other byte, UTF-8 included,
// is kept as it is.
std::string log_text(std::string_view text);
