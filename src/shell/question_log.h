// The log's record of a modal question: what it asks and the code that asks, written before it
// waits, and the answer once it has one. A question may wait long (or for ever: a kill, a crash),
// and the log is then all that says what the user was asked.
#pragma once

#include <string>

// Writes "\n", "Question: " and the text (escaped: it may name a path or a server's words), and
// where it was asked, and flushes.
void log_question(const std::string& text, const char* file, int line);

// Writes "Answer: " and the chosen button's English label, or that none was pressed when label is
// null, and flushes.
void log_answer(const char* label);
