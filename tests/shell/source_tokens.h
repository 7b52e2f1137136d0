// A C++ source read as tokens, far enough to follow names and literal texts through it: words,
// literal texts (escapes decoded, adjacent literals joined into one, raw literals as written),
// numbers and character literals, and punctuation ("::", "->" and the comparison and compound
// operators as one token each), with every bracket paired to its partner. Comments are dropped.
// A "#define" reads as code: a function-like macro as a function of its parameters, an
// object-like one as a variable set to its body; other preprocessor lines are dropped.
#pragma once

#include <string>
#include <vector>

struct token {
  enum kind { ident, text, number, punct };
  kind k;
  std::string s;
};

struct source_tokens {
  std::vector<token> t;
  std::vector<size_t> partner;  // the index of each bracket's partner; npos elsewhere or unpaired
};

source_tokens read_tokens(const std::string& source);
