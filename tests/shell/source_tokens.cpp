/*
 * Turns C++ source into tokens in one pass. tokenize sorts each character run into words, texts,
 * numbers and punctuation; read_quoted decodes the body of each quoted literal; read_directive
 * rewrites a "#define" line as ordinary code and feeds it back through tokenize, which is why
 * tokenize is declared ahead. read_tokens then merges neighbouring texts and uses a stack of open
 * brackets to fill the partner table.
 */
#include "shell/source_tokens.h"

#include <cctype>
#include <sstream>

namespace {

constexpr size_t npos = std::string::npos;

// The cast to unsigned char keeps bytes above 127 from reaching isalnum as negative values.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A quoted literal's body from i (just past its opening quote), escapes decoded; i ends past the
// closing quote.
std::string read_quoted(const std::string& s, size_t& i, char quote) {
  std::string out;
  while (i < s.size() && s[i] != quote) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    // A backslash at the very end stops the loop; the ++i after it then leaves i one past the end,
    // which also ends tokenize's loop.
    if (++i >= s.size()) break;
    const char e = s[i++];
    if (e == 'n') out += '\n';
    else if (e == 'r') out += '\r';
    else if (e == 't') out += '\t';
    else if (e == 'a') out += '\a';
    else if (e == '\n') continue;  // carried on to the next line
    else if (e == 'x' || (e >= '0' && e <= '7')) {
      // An octal escape counts its first digit as e and takes at most three in all, so "\101"
      // gives 1, then 10 octal, then 101 octal, which is 65. A hex escape takes at most two digits
      // after the x, so "\x4g" gives 4.
      const bool hex = e == 'x';
      unsigned value = hex ? 0 : static_cast<unsigned>(e - '0');
      for (int n = hex ? 0 : 1; n < (hex ? 2 : 3) && i < s.size(); ++n, ++i) {
        const char d = s[i];
        // Setting bit 0x20 lowercases a letter, so 'A' and 'a' both become 10; the value is used
        // only after isxdigit accepts the character.
        const int digit = std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (d | 0x20) - 'a' + 10;
        if (hex && std::isxdigit(static_cast<unsigned char>(d))) value = value * 16 + static_cast<unsigned>(digit);
        else if (!hex && d >= '0' && d <= '7') value = value * 8 + static_cast<unsigned>(d - '0');
        else break;
      }
      out += static_cast<char>(value);
    } else {
      // Any other escape, such as a backslash or a quote, keeps the character after the backslash.
      out += e;
    }
  }
  // Steps over the closing quote.
  ++i;
  return out;
}

void tokenize(const std::string& s, std::vector<token>& out);

// A preprocessor line at i (on its "#"). A function-like macro reads as a function of its
// parameters ("NAME(a, b) { body }"), an object-like one as a variable ("NAME = body;"), so that
// a macro carries texts as a function or a constant does. Other lines hold nothing to follow.
void read_directive(const std::string& s, size_t& i, std::vector<token>& out) {
  std::string line;
  // Stops on the newline without consuming it, so tokenize sees that newline and marks the next
  // line's start. Backslash-newline pairs join the lines with a space.
  for (++i; i < s.size() && s[i] != '\n'; ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') {
      ++i;
      line += ' ';
    } else {
      line += s[i];
    }
  }
  size_t j = line.find_first_not_of(" \t");
  if (j == npos || line.compare(j, 6, "define") != 0) return;
  j = line.find_first_not_of(" \t", j + 6);
  if (j == npos) return;
  size_t end = j;
  while (end < line.size() && word_char(line[end])) ++end;
  const std::string name = line.substr(j, end - j);
  if (name.empty()) return;
  const size_t close = line.find(')', end);
  // A macro counts as function-like only when "(" directly follows its name; "#define A (x)" has a
  // space there, so it reads as a variable.
  if (end < line.size() && line[end] == '(' && close != npos) {
    // Its parameters have no type; "auto" stands in for one, so that they read as named.
    std::string params;
    std::istringstream list(line.substr(end + 1, close - end - 1));
    // Each parameter keeps its own spaces, so "F(a,b) a+b" becomes "F(auto a, auto b) {  a+b"
    // followed by a newline and "}".
    for (std::string param; std::getline(list, param, ',');) params += (params.empty() ? "auto " : ", auto ") + param;
    // The newline before the closing brace keeps a trailing "//" comment in the body from
    // swallowing that brace.
    tokenize(name + "(" + params + ") { " + line.substr(close + 1) + "\n}", out);
  } else {
    tokenize(name + " = " + line.substr(end) + "\n;", out);
  }
}

void tokenize(const std::string& s, std::vector<token>& out) {
  // Only a newline sets this and every token clears it, so "#" counts as a directive only when it
  // is the first non-space character of a line.
  bool line_start = true;
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\n') {
      line_start = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      // Stops on the newline rather than past it, so line_start is still set for the next line.
      i = s.find('\n', i);
      if (i == npos) i = s.size();
    } else if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      i = end == npos ? s.size() : end + 2;
    } else if (c == '#' && line_start) {
      read_directive(s, i, out);
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      line_start = false;
      size_t j = i + 1;
      for (; j < s.size(); ++j) {
        const char d = s[j];
        if (word_char(d) || d == '.') continue;
        if (d == '\'' && j + 1 < s.size() && word_char(s[j + 1])) continue;  // 1'000
        const char before = static_cast<char>(s[j - 1] | 0x20);
        // A sign continues a number only right after e or p, so "1e-3" is one token while "1-3" is
        // three.
        if ((d == '+' || d == '-') && (before == 'e' || before == 'p')) continue;  // 1e-3
        break;
      }
      out.push_back({token::number, s.substr(i, j - i)});
      i = j;
    } else if (word_char(c)) {
      line_start = false;
      size_t j = i;
      while (j < s.size() && word_char(s[j])) ++j;
      const std::string word = s.substr(i, j - i);
      const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L";
      const bool raw_prefix = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
      if (j < s.size() && s[j] == '"' && raw_prefix) {
        const size_t open = s.find('(', j);
        // For R"xy(...)xy" the closing mark is ")xy" followed by a quote.
        const std::string end_mark = open == npos ? "" : ")" + s.substr(j + 1, open - j - 1) + "\"";
        const size_t end = open == npos ? npos : s.find(end_mark, open);
        // An unclosed raw literal ends tokenizing altogether.
        if (end == npos) break;  // cut off: nothing after it is code
        out.push_back({token::text, s.substr(open + 1, end - open - 1)});
        i = end + end_mark.size();
      } else if (j < s.size() && (s[j] == '"' || s[j] == '\'') && prefix) {
        i = j + 1;
        const std::string body = read_quoted(s, i, s[j]);
        // A character literal is kept only as the number token "'", without its value.
        out.push_back(s[j] == '"' ? token{token::text, body} : token{token::number, "'"});
      } else {
        out.push_back({token::ident, word});
        i = j;
      }
    } else if (c == '"' || c == '\'') {
      line_start = false;
      ++i;
      const std::string body = read_quoted(s, i, c);
      out.push_back(c == '"' ? token{token::text, body} : token{token::number, "'"});
    } else {
      line_start = false;
      // At most one pair can match at i; when none does, the single character stands alone.
      static const char* const pairs[] = {"::", "->", "==", "!=", "<=", ">=", "+=", "-=", "&&", "||", "<<"};
      std::string p(1, c);
      for (const char* pair : pairs)
        if (s.compare(i, 2, pair) == 0) p = pair;
      out.push_back({token::punct, p});
      i += p.size();
    }
  }
}

}  // namespace

source_tokens read_tokens(const std::string& source) {
  source_tokens f;
  std::vector<token> raw;
  tokenize(source, raw);
  // Adjacent literals are one text.
  for (token& tk : raw) {
    // "a" "b" becomes the single text "ab".
    if (tk.k == token::text && !f.t.empty() && f.t.back().k == token::text) f.t.back().s += tk.s;
    else f.t.push_back(std::move(tk));
  }
  f.partner.assign(f.t.size(), npos);
  std::vector<size_t> open;
  for (size_t i = 0; i < f.t.size(); ++i) {
    if (f.t[i].k != token::punct) continue;
    const std::string& s = f.t[i].s;
    if (s == "(" || s == "[" || s == "{") {
      open.push_back(i);
    } else if (s == ")" || s == "]" || s == "}") {
      const char want = s == ")" ? '(' : s == "]" ? '[' : '{';
      size_t k = open.size();
      while (k > 0 && f.t[open[k - 1]].s[0] != want) --k;
      if (k == 0) continue;  // a closer without its opener (half of a macro)
      open.resize(k);
      f.partner[open.back()] = i;
      f.partner[i] = open.back();
      open.pop_back();
    }
  }
  return f;
}
