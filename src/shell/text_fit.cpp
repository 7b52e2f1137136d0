#include "shell/text_fit.h"

#include <algorithm>
#include <cmath>

#include "platform/utf8.h"

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";

float width_of(const std::string& text, text_measure measure) { return measure ? measure(text) : 0; }

// The start of the character after the one at i, and of the one before position i.
size_t next_char(const std::string& s, size_t i) {
  return static_cast<size_t>(utf8_next(s.data() + i, s.data(), s.data() + s.size()) - s.data());
}
size_t previous_char(const std::string& s, size_t i) {
  return static_cast<size_t>(std::max(0, utf8_prev_pos(s.data(), s.data() + s.size(), static_cast<int>(i))));
}

size_t skip_spaces(const std::string& s, size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  return i;
}

std::string without_trailing_spaces(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The end of the longest run of whole characters from start that fits the width; at least one
// character.
size_t fitting_end(const std::string& p, size_t start, float width, text_measure measure) {
  size_t end = next_char(p, start);
  while (end < p.size()) {
    const size_t after = next_char(p, end);
    if (width_of(p.substr(start, after - start), measure) > width) break;
    end = after;
  }
  return end;
}

// Breaks one paragraph (no line breaks in it) into lines.
void wrap_paragraph(const std::string& p, bool first_of_text, float width, text_measure measure,
                    std::vector<std::string>& out) {
  size_t start = first_of_text ? 0 : skip_spaces(p, 0);
  if (start >= p.size()) {
    out.push_back(p.substr(start));
    return;
  }
  while (start < p.size()) {
    if (width_of(p.substr(start), measure) <= width) {
      out.push_back(p.substr(start));
      return;
    }
    // The last space before which the line still fits, and the first word that does not.
    size_t best_space = std::string::npos;
    size_t word_start = start, word_end = p.size();
    for (size_t i = start;; i = next_char(p, i)) {
      const bool ends_word = i >= p.size() || p[i] == ' ';
      if (!ends_word) continue;
      if (i > word_start && width_of(p.substr(start, i - start), measure) > width) {
        word_end = i;
        break;
      }
      if (i >= p.size()) break;
      if (i > start) best_space = i;
      word_start = i + 1;
    }
    // A word that no line could hold is broken where this line ends, not moved to the next.
    size_t end;
    if (best_space == std::string::npos ||
        width_of(p.substr(word_start, word_end - word_start), measure) > width) {
      end = fitting_end(p, start, width, measure);
      out.push_back(p.substr(start, end - start));
    } else {
      end = best_space;
      out.push_back(without_trailing_spaces(p.substr(start, end - start)));
    }
    start = skip_spaces(p, end);
  }
}

// The line shortened until it and "…" fit the width.
std::string with_ellipsis(std::string line, float width, text_measure measure) {
  line = without_trailing_spaces(line);
  while (!line.empty() && width_of(line + kEllipsis, measure) > width)
    line = without_trailing_spaces(line.substr(0, previous_char(line, line.size())));
  return line + kEllipsis;
}

// The paragraphs' lines: one list per paragraph, in order.
std::vector<std::vector<std::string>> paragraph_lines(const std::string& text, float width, text_measure measure) {
  std::vector<std::vector<std::string>> paragraphs;
  size_t start = 0;
  for (;;) {
    const size_t stop = text.find_first_of("\r\n", start);
    paragraphs.emplace_back();
    wrap_paragraph(text.substr(start, stop == std::string::npos ? std::string::npos : stop - start), start == 0,
                   width, measure, paragraphs.back());
    if (stop == std::string::npos) break;
    start = stop + 1;
  }
  return paragraphs;
}

}  // namespace

std::vector<std::string> fit_lines(const std::string& text, float width, text_measure measure) {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& p : paragraph_lines(text, width, measure))
    lines.insert(lines.end(), p.begin(), p.end());
  return lines;
}

std::vector<std::string> fit_lines(const std::string& text, float width, int max_lines, text_measure measure) {
  max_lines = std::max(1, max_lines);
  std::vector<std::vector<std::string>> paragraphs = paragraph_lines(text, width, measure);
  std::vector<bool> cut(paragraphs.size(), false);
  size_t total = 0;
  for (const auto& p : paragraphs) total += p.size();
  while (total > static_cast<size_t>(max_lines)) {
    size_t longest = paragraphs.size();
    for (size_t i = 0; i < paragraphs.size(); ++i)
      if (paragraphs[i].size() > 1 && (longest == paragraphs.size() || paragraphs[i].size() >= paragraphs[longest].size()))
        longest = i;
    if (longest == paragraphs.size()) break;
    paragraphs[longest].pop_back();
    cut[longest] = true;
    --total;
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (lines.size() + paragraphs[i].size() > static_cast<size_t>(max_lines)) {
      // More paragraphs than lines: the last line kept says that more follows.
      const std::string& last = lines.back();
      const size_t mark = std::char_traits<char>::length(kEllipsis);
      if (last.size() < mark || last.compare(last.size() - mark, mark, kEllipsis) != 0)
        lines.back() = with_ellipsis(last, width, measure);
      break;
    }
    for (size_t k = 0; k < paragraphs[i].size(); ++k) {
      const bool last = k + 1 == paragraphs[i].size();
      lines.push_back(last && cut[i] ? with_ellipsis(paragraphs[i][k], width, measure) : paragraphs[i][k]);
    }
  }
  return lines;
}

std::vector<std::string> fit_lines_evenly(const std::string& text, float width, text_measure measure) {
  const size_t count = fit_lines(text, width, measure).size();
  // Below the widest word a word would be broken inside: the narrowest width stays above it.
  float widest_word = 0;
  for (size_t start = 0; start <= text.size();) {
    const size_t stop = std::min(text.find_first_of(" \r\n", start), text.size());
    widest_word = std::max(widest_word, width_of(text.substr(start, stop - start), measure));
    start = stop + 1;
  }
  if (widest_word >= width) return fit_lines(text, width, measure);
  // A narrower width never needs fewer lines: halve the range between a width that needs more
  // lines and one that does not, to within a tenth of a unit.
  float more = widest_word, enough = width;
  if (fit_lines(text, more, measure).size() <= count) enough = more;
  while (enough - more > 0.1f) {
    const float middle = (more + enough) / 2;
    (fit_lines(text, middle, measure).size() <= count ? enough : more) = middle;
  }
  return fit_lines(text, enough, measure);
}

fitted_block fit_block(const std::string& text, float width, float top, float highest, float lowest,
                       text_measure measure) {
  fitted_block block;
  block.top = top;
  block.lines = fit_lines(text, width, measure);
  const auto lines_between = [](float upper, float lower) {
    return upper < lower ? 1 : static_cast<int>(std::floor((upper - lower) / text_line_step)) + 1;
  };
  const int n = static_cast<int>(block.lines.size());
  if (n <= lines_between(top, lowest)) return block;
  const int room = lines_between(std::max(highest, top), lowest);
  if (n > room) block.lines = fit_lines(text, width, room, measure);
  block.top = std::max(top, lowest + text_line_step * static_cast<float>(block.lines.size() - 1));
  return block;
}
