// Texts laid out to fit a box on the alert and question screens: broken into lines no wider
// than the box (a word wider than a line, such as a long path, is broken inside), and cut with
// "…" where the lines would not fit its height. The screens draw each line on its own, 10 units
// below the one before, as the text renderer steps wrapped lines.
#pragma once

#include <string>
#include <vector>

// The width of a text in screen units (the regular font's); null measures every text as 0.
using text_measure = float (*)(const std::string& text);

// The distance between two lines of a text.
constexpr float text_line_step = 10;

// The lines of the text at the width. Each line break of the text (CR or LF, each one, as the
// renderer takes them) ends a line, so an empty line stays a blank line. Otherwise a line ends
// at its last space that keeps it inside the width (the space is not drawn), or, when even its
// first word is wider, after the last character that fits (every line holds one character at
// least). Spaces at the start of a wrapped line are dropped.
std::vector<std::string> fit_lines(const std::string& text, float width, text_measure measure);

// As above with at most max_lines lines (at least 1). While there are more, the paragraph
// (the text between two line breaks) with the most lines gives up its last line (the later one
// of equal ones), so that short headings and advice stay whole around a long message; the last
// line such a paragraph keeps ends with "…" and is shortened to fit. When there are more
// paragraphs than lines, the first max_lines are kept and the last of them marked.
std::vector<std::string> fit_lines(const std::string& text, float width, int max_lines, text_measure measure);

// As many lines as fit_lines makes at the width, but as even as they can be: the lines it makes
// at the narrowest width that needs no more of them (and breaks no word that it kept whole).
std::vector<std::string> fit_lines_evenly(const std::string& text, float width, text_measure measure);

// A block of lines placed on a screen: its first line's y, and the lines, each drawn
// text_line_step below the one before.
struct fitted_block {
  float top = 0;
  std::vector<std::string> lines;
};

// The text as a block whose first line is wanted at `top`, whose last line may go no lower
// than `lowest` and whose first line no higher than `highest` (the room the screen has above
// `top`). A block too tall for top moves up as far as needed (to highest at most); what still
// does not fit is cut as fit_lines cuts.
fitted_block fit_block(const std::string& text, float width, float top, float highest, float lowest,
                       text_measure measure);
