#include "shell/translated_texts.h"

#include <dirent.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "shell/source_tokens.h"

namespace {

constexpr size_t npos = std::string::npos;

// Words that are no name of a function, parameter or variable.
const std::set<std::string> keywords = {
    "alignas", "alignof", "and", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "const_cast", "constexpr", "continue", "decltype", "default", "defined", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "extern", "false", "final", "float", "for", "friend",
    "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "nullptr",
    "operator", "or", "override", "private", "protected", "public", "reinterpret_cast", "return",
    "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "throw", "true", "typedef", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "while"};
// Words before a name and "(" that make it a call, not a declaration.
const std::set<std::string> before_call = {"return", "else", "new", "delete", "throw", "case", "do",
                                           "and", "or", "not", "sizeof"};

struct definition {
  std::string name;          // "" for a lambda not set to a name
  bool member_only = false;  // a lambda set to a member (a.m = [..]): reached as a.m(..)
  size_t open_paren = 0;     // its parameter list
  std::vector<std::string> params;
  std::vector<std::vector<std::string>> param_types;
  size_t body_open = 0, body_close = 0;
};

struct file_tokens : source_tokens {
  std::vector<definition> defs;
  std::set<size_t> def_parens;          // parameter lists of definitions and declarations
  std::map<size_t, size_t> def_bodies;  // body open -> close
};

// A carrier: a name whose call passes the arguments at positions on to the lookup. A member
// carrier is called as object.name(..) only; a scoped one (a function parameter that receives a
// carrier) is one inside its function's body only.
struct sink {
  std::string name;
  std::set<size_t> positions;
  bool member_only = false;
  int file = -1;
  size_t from = 0, to = 0;
};

// A table row's braces: the elements are the fields of type in order.
struct aggregate {
  int file;
  size_t open;
  std::string type;
};

struct struct_def {
  std::vector<std::string> members;             // the data members in order
  std::vector<std::vector<std::string>> types;  // each one's type words
};

struct range {
  size_t b, e;
};

class reader {
 public:
  void add_file(const std::string& source);
  source_texts run(const std::string& lookup);

 private:
  std::vector<file_tokens> files;
  std::map<std::string, std::vector<struct_def>> structs;  // a name's definitions
  std::map<std::string, std::vector<std::vector<std::vector<std::string>>>> signatures;  // name -> param types
  std::map<std::string, std::vector<std::pair<int, size_t>>> defs_by_name;
  std::vector<aggregate> aggregates;
  std::set<std::pair<int, size_t>> struct_bodies;
  std::vector<sink> sinks;
  std::set<std::pair<std::string, std::string>> fields;  // (struct, member) that carry a text
  std::set<std::tuple<int, size_t, size_t>> marked;
  source_texts out;
  bool changed = false;

  bool is(int fi, size_t i, const char* s) const {
    const auto& t = files[fi].t;
    return i < t.size() && t[i].k == token::punct && t[i].s == s;
  }
  bool opener(int fi, size_t i) const {
    return (is(fi, i, "(") || is(fi, i, "[") || is(fi, i, "{")) && files[fi].partner[i] != npos;
  }
  std::vector<range> split(int fi, size_t open, bool angles) const;
  void read_param(int fi, range r, std::string& name, std::vector<std::string>& type) const;
  void find_definitions(int fi);
  void find_structs(int fi);
  struct_def read_members(int fi, size_t open) const;
  void find_aggregates(int fi);
  void add_aggregate(int fi, size_t open, const std::string& type, int list);
  std::vector<const definition*> enclosing(int fi, size_t at) const;
  std::vector<std::string> type_words(int fi, size_t at, const std::string& name) const;
  std::vector<std::string> head_words(int fi, size_t i) const;
  std::string struct_in(const std::vector<std::string>& words, bool* listed = nullptr) const;
  std::vector<std::tuple<int, size_t, size_t>> assignments(int fi, size_t at, const std::string& name) const;
  void assignments_in(int fi, size_t from, size_t to, const std::string& name, bool outside_bodies,
                      std::vector<std::tuple<int, size_t, size_t>>& found) const;
  std::set<size_t> sink_positions(const std::string& name, bool member_call, int fi, size_t at) const;
  void add_sink(sink s);
  void mark(int fi, size_t b, size_t e);
  void value(int fi, size_t at);
  bool base_type(int fi, size_t k, std::vector<std::string>& words, int depth) const;
  std::vector<std::string> field_owners(int fi, size_t at) const;
  void field(int fi, size_t at);
  void add_field(const std::string& type, const std::string& member);
  void carried_param(const definition& d, int fi, size_t j);
  void function_value(int fi, size_t at, const std::set<size_t>& positions);
  size_t argument_of(int fi, size_t at, size_t& index) const;
};

void reader::add_file(const std::string& source) {
  file_tokens f;
  static_cast<source_tokens&>(f) = read_tokens(source);
  files.push_back(std::move(f));
}

// The elements between the bracket at open and its partner, split at the commas outside nested
// brackets (and outside angle brackets when angles is set, for parameter types).
std::vector<range> reader::split(int fi, size_t open, bool angles) const {
  const file_tokens& f = files[fi];
  std::vector<range> parts;
  const size_t close = f.partner[open];
  size_t start = open + 1;
  int angle = 0;
  for (size_t i = open + 1; i < close; ++i) {
    if (opener(fi, i) && f.partner[i] > i) i = f.partner[i];
    else if (angles && is(fi, i, "<")) ++angle;
    else if (angles && is(fi, i, ">") && angle > 0) --angle;
    else if (is(fi, i, ",") && angle == 0) {
      parts.push_back({start, i});
      start = i + 1;
    }
  }
  if (start < close) parts.push_back({start, close});
  return parts;
}

// A parameter's name (the word after its type, before a default value or array brackets, or
// the word of "(*name)"), "" when it has none, and its type words.
void reader::read_param(int fi, range r, std::string& name, std::vector<std::string>& type) const {
  const auto& t = files[fi].t;
  size_t end = r.e;
  for (size_t i = r.b; i < r.e; ++i) {
    if (opener(fi, i)) i = files[fi].partner[i];
    else if (is(fi, i, "=")) {
      end = i;
      break;
    }
  }
  name.clear();
  size_t name_at = npos;
  for (size_t i = r.b; i + 3 < end; ++i)
    if (is(fi, i, "(") && is(fi, i + 1, "*") && t[i + 2].k == token::ident && is(fi, i + 3, ")")) name_at = i + 2;
  size_t last = end;
  while (last > r.b && is(fi, last - 1, "]") && files[fi].partner[last - 1] != npos) last = files[fi].partner[last - 1];
  if (name_at == npos && last > r.b + 1 && t[last - 1].k == token::ident && !keywords.count(t[last - 1].s) &&
      !is(fi, last - 2, "::"))
    name_at = last - 1;
  if (name_at != npos) name = t[name_at].s;
  type.clear();
  for (size_t i = r.b; i < end; ++i)
    if (i != name_at) type.push_back(t[i].s);
}

// Functions, lambdas and macros with their bodies, and the parameter types of declarations.
void reader::find_definitions(int fi) {
  file_tokens& f = files[fi];
  const auto& t = f.t;
  for (size_t p = 1; p < t.size(); ++p) {
    if (!is(fi, p, "(") || f.partner[p] == npos) continue;
    definition d;
    d.open_paren = p;
    if (t[p - 1].k == token::ident && !keywords.count(t[p - 1].s)) {
      d.name = t[p - 1].s;
    } else if (is(fi, p - 1, "]") && f.partner[p - 1] != npos) {  // a lambda
      const size_t b = f.partner[p - 1];
      if (b >= 2 && is(fi, b - 1, "=") && t[b - 2].k == token::ident) {
        d.name = t[b - 2].s;
        d.member_only = b >= 3 && (is(fi, b - 3, ".") || is(fi, b - 3, "->"));
      }
    } else {
      continue;
    }
    size_t i = f.partner[p] + 1;
    while (i < t.size()) {
      const std::string& s = t[i].s;
      if (s == "const" || s == "noexcept" || s == "override" || s == "final" || s == "mutable" ||
          s == "constexpr" || s == "volatile" || is(fi, i, "&") || is(fi, i, "&&")) {
        ++i;
        if (is(fi, i, "(") && f.partner[i] != npos) i = f.partner[i] + 1;
      } else if (is(fi, i, "->")) {
        for (++i; i < t.size() && (t[i].k == token::ident || is(fi, i, "::") || is(fi, i, "<") || is(fi, i, ">") ||
                                   is(fi, i, "*") || is(fi, i, "&") || is(fi, i, ","));
             ++i) {
        }
      } else {
        break;
      }
    }
    const bool body = is(fi, i, "{") && f.partner[i] != npos;
    const bool declaration = !d.name.empty() && p >= 2 && !d.member_only && (is(fi, i, ";") || is(fi, i, "=")) &&
                             ((t[p - 2].k == token::ident && !before_call.count(t[p - 2].s)) || is(fi, p - 2, "*") ||
                              is(fi, p - 2, "&") || is(fi, p - 2, "&&") || is(fi, p - 2, ">"));
    if (!body && !declaration) continue;
    f.def_parens.insert(p);
    std::vector<std::vector<std::string>> types;
    for (const range& r : split(fi, p, true)) {
      std::string name;
      std::vector<std::string> type;
      read_param(fi, r, name, type);
      d.params.push_back(name);
      types.push_back(type);
    }
    if (!d.name.empty()) signatures[d.name].push_back(types);
    if (!body) continue;
    d.param_types = types;
    d.body_open = i;
    d.body_close = f.partner[i];
    f.def_bodies[i] = f.partner[i];
    if (!d.name.empty()) defs_by_name[d.name].push_back({fi, f.defs.size()});
    f.defs.push_back(d);
  }
}

// The data members of the struct or class whose body opens at open, in order, with their types.
struct_def reader::read_members(int fi, size_t open) const {
  const file_tokens& f = files[fi];
  const auto& t = f.t;
  static const std::set<std::string> no_data = {"static", "using", "typedef", "friend", "template", "enum", "struct",
                                                "class", "union", "static_assert", "virtual", "operator"};
  struct_def def;
  size_t start = open + 1;
  for (size_t i = open + 1; i < f.partner[open]; ++i) {
    if ((is(fi, i, "(") || is(fi, i, "[")) && f.partner[i] != npos) {
      i = f.partner[i];
    } else if (is(fi, i, "{") && f.partner[i] != npos) {
      // A member function's body ends the member; a brace default or a nested type's body does not.
      const std::string& before = t[i - 1].s;
      const bool function_body = before == ")" || before == "const" || before == "override" || before == "noexcept";
      i = f.partner[i];
      if (function_body) start = i + 1;
    } else if (is(fi, i, ":") && i == start + 1) {  // public:
      start = i + 1;
    } else if (is(fi, i, ";")) {
      const size_t b = start;
      start = i + 1;
      if (b >= i || no_data.count(t[b].s)) continue;
      size_t end = i;
      bool function = false;
      for (size_t k = b; k < i; ++k) {
        if (is(fi, k, "=")) {
          end = k;
          break;
        }
        if (is(fi, k, "(") && !(is(fi, k + 1, "*") && k + 3 < i && t[k + 2].k == token::ident && is(fi, k + 3, ")")))
          function = true;
        if (opener(fi, k)) k = f.partner[k];
      }
      if (function) continue;
      // One or more declarators after one type: "float x, y, width;".
      std::vector<std::string> type;
      size_t part = b;
      int angle = 0;
      for (size_t k = b; k <= end; ++k) {
        if (k < end && opener(fi, k) && !is(fi, k, "(")) {
          k = f.partner[k];
          continue;
        }
        if (is(fi, k, "<")) ++angle;
        if (is(fi, k, ">") && angle > 0) --angle;
        if (k < end && (!is(fi, k, ",") || angle > 0)) continue;
        size_t name_at = npos;
        for (size_t m = part; m < k; ++m) {
          if (is(fi, m, "(") && is(fi, m + 1, "*") && m + 2 < k && t[m + 2].k == token::ident) {
            name_at = m + 2;
            break;
          }
          if (is(fi, m, "[") || is(fi, m, "{") || is(fi, m, ":")) break;
          if (t[m].k == token::ident && !keywords.count(t[m].s)) name_at = m;
        }
        if (name_at != npos) {
          if (part == b)
            for (size_t m = b; m < k; ++m)
              if (m != name_at) type.push_back(t[m].s);
          def.members.push_back(t[name_at].s);
          def.types.push_back(type);
        }
        part = k + 1;
      }
    }
  }
  return def;
}

void reader::find_structs(int fi) {
  const auto& t = files[fi].t;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i].k != token::ident || (t[i].s != "struct" && t[i].s != "class" && t[i].s != "union")) continue;
    if (i > 0 && t[i - 1].s == "enum") continue;
    if (t[i + 1].k != token::ident) continue;
    size_t j = i + 2;
    if (t[j].s == "final") ++j;
    if (is(fi, j, ":"))
      while (j < t.size() && !is(fi, j, "{") && !is(fi, j, ";")) ++j;
    if (!is(fi, j, "{") || files[fi].partner[j] == npos) continue;
    structs[t[i + 1].s].push_back(read_members(fi, j));
    struct_bodies.insert({fi, j});
  }
}

// The last struct named among words; listed tells whether the words make a list of it (an
// array or a container).
std::string reader::struct_in(const std::vector<std::string>& words, bool* listed) const {
  std::string found;
  bool in_angles = false, angle_seen = false;
  for (const std::string& w : words) {
    if (w == "<") angle_seen = true;
    if (structs.count(w)) {
      found = w;
      in_angles = angle_seen;
    }
  }
  if (listed) {
    bool brackets = false;
    for (const std::string& w : words) brackets = brackets || w == "[" || w == "*";
    *listed = in_angles || brackets;
  }
  return found;
}

// The words before the name at i back to where its statement, condition or parameter starts:
// its type when i declares it.
std::vector<std::string> reader::head_words(int fi, size_t i) const {
  const file_tokens& f = files[fi];
  size_t b = i;
  int angle = 0;  // a comma inside template arguments is part of the type
  while (b > 0) {
    const size_t k = b - 1;
    if ((is(fi, k, ")") || is(fi, k, "]")) && f.partner[k] != npos) {
      b = f.partner[k];
      continue;
    }
    if (is(fi, k, ">")) ++angle;
    if (is(fi, k, "<") && --angle < 0) break;
    if (is(fi, k, ";") || is(fi, k, "{") || is(fi, k, "}") || is(fi, k, "(") || (is(fi, k, ",") && angle == 0) ||
        is(fi, k, "=") || is(fi, k, ":") || is(fi, k, "?"))
      break;
    b = k;
  }
  std::vector<std::string> words;
  for (size_t k = b; k < i; ++k) words.push_back(f.t[k].s);
  return words;
}

// The innermost definitions around at, innermost first.
std::vector<const definition*> reader::enclosing(int fi, size_t at) const {
  std::vector<const definition*> found;
  for (const definition& d : files[fi].defs)
    if (d.body_open < at && at < d.body_close) found.push_back(&d);
  for (size_t a = 0; a < found.size(); ++a)
    for (size_t b = a + 1; b < found.size(); ++b)
      if (found[b]->body_open > found[a]->body_open) std::swap(found[a], found[b]);
  return found;
}

// The type words of the name as declared where at can see it: a parameter, a declaration in
// the enclosing bodies, in the file, in any file.
std::vector<std::string> reader::type_words(int fi, size_t at, const std::string& name) const {
  for (const definition* d : enclosing(fi, at))
    for (size_t j = 0; j < d->params.size(); ++j)
      if (d->params[j] == name) return d->param_types[j];
  auto declared = [&](int f, size_t from, size_t to) -> std::vector<std::string> {
    const auto& t = files[f].t;
    for (size_t i = from; i < to && i < t.size(); ++i) {
      if (t[i].k != token::ident || t[i].s != name || (i > 0 && (is(f, i - 1, ".") || is(f, i - 1, "->")))) continue;
      std::vector<std::string> words = head_words(f, i);
      if (!words.empty() && !struct_in(words).empty()) return words;
    }
    return {};
  };
  for (const definition* d : enclosing(fi, at)) {
    std::vector<std::string> words = declared(fi, d->body_open, d->body_close);
    if (!words.empty()) return words;
  }
  std::vector<std::string> words = declared(fi, 0, files[fi].t.size());
  for (int f = 0; words.empty() && f < static_cast<int>(files.size()); ++f) words = declared(f, 0, files[f].t.size());
  return words;
}

// The rows of a table: a struct's braces after its declaration ("const row rows[] = {..}",
// "std::vector<row> v = {..}", "row r{..}"), after its name ("row{..}"), as the argument of a
// function whose parameter is of it ("set_rows({..})"), or handed to a container of it
// ("v.push_back({..})").
void reader::find_aggregates(int fi) {
  const file_tokens& f = files[fi];
  const auto& t = f.t;
  for (size_t g = 1; g < t.size(); ++g) {
    // A container's emplace takes the row's fields as its arguments.
    std::vector<std::string> words;
    if (is(fi, g, "(") && g >= 4 && (t[g - 1].s == "emplace_back" || t[g - 1].s == "emplace") &&
        (is(fi, g - 2, ".") || is(fi, g - 2, "->")) && base_type(fi, g - 3, words, 0) && !struct_in(words).empty())
      add_aggregate(fi, g, struct_in(words), 0);
    if (!is(fi, g, "{") || f.partner[g] == npos || f.def_bodies.count(g) || struct_bodies.count({fi, g})) continue;
    const size_t before = g - 1;
    if (t[before].k == token::ident && structs.count(t[before].s)) {  // row{..}
      add_aggregate(fi, g, t[before].s, 0);
      continue;
    }
    if (is(fi, before, "=") || (t[before].k == token::ident && !keywords.count(t[before].s)) || is(fi, before, "]")) {
      size_t name_at = is(fi, before, "=") ? before - 1 : before;
      while (name_at > 0 && is(fi, name_at, "]") && f.partner[name_at] != npos) name_at = f.partner[name_at] - 1;
      if (t[name_at].k != token::ident) continue;
      std::vector<std::string> words = head_words(fi, name_at);
      for (size_t k = name_at + 1; k < before; ++k) words.push_back(t[k].s);  // the array brackets
      bool listed = false;
      const std::string type = struct_in(words, &listed);
      if (!type.empty()) add_aggregate(fi, g, type, listed ? 1 : 0);
      continue;
    }
    size_t index = 0;
    const size_t o = argument_of(fi, g, index);
    if (o == npos || !is(fi, o, "(") || o == 0 || t[o - 1].k != token::ident) continue;
    const std::string& callee = t[o - 1].s;
    bool found = false;
    auto sig = signatures.find(callee);
    if (sig != signatures.end())
      for (const auto& params : sig->second) {
        if (index >= params.size()) continue;
        bool listed = false;
        const std::string type = struct_in(params[index], &listed);
        if (type.empty()) continue;
        add_aggregate(fi, g, type, listed ? 1 : 0);
        found = true;
      }
    words.clear();
    if (!found && o >= 3 && (is(fi, o - 2, ".") || is(fi, o - 2, "->")) && base_type(fi, o - 3, words, 0)) {
      const std::string type = struct_in(words);
      if (!type.empty()) add_aggregate(fi, g, type, -1);
    }
  }
}

// list: 1 the braces hold rows, 0 they are one row, -1 rows when the first element is braces.
void reader::add_aggregate(int fi, size_t open, const std::string& type, int list) {
  if (list == -1) list = is(fi, open + 1, "{") ? 1 : 0;
  if (list == 0) {
    aggregates.push_back({fi, open, type});
    return;
  }
  for (const range& r : split(fi, open, false))
    if (is(fi, r.b, "{") && files[fi].partner[r.b] + 1 == r.e) add_aggregate(fi, r.b, type, -1);
}

// The bracket that opens around the expression at at, and at's element index inside it; npos
// when none does.
size_t reader::argument_of(int fi, size_t at, size_t& index) const {
  const file_tokens& f = files[fi];
  index = 0;
  for (size_t k = at; k > 0;) {
    --k;
    if ((is(fi, k, ")") || is(fi, k, "]") || is(fi, k, "}")) && f.partner[k] != npos) {
      k = f.partner[k];
    } else if (is(fi, k, ",")) {
      ++index;
    } else if (opener(fi, k)) {
      return k;
    } else if (is(fi, k, ";")) {
      return npos;
    }
  }
  return npos;
}

// Where the name is given a value within [from, to): "name = x", "name += x", "name[] = {..}",
// "type name{..}"; the value's tokens.
void reader::assignments_in(int fi, size_t from, size_t to, const std::string& name, bool outside_bodies,
                            std::vector<std::tuple<int, size_t, size_t>>& found) const {
  const file_tokens& f = files[fi];
  const auto& t = f.t;
  for (size_t i = from; i < to && i < t.size(); ++i) {
    if (outside_bodies) {
      auto body = f.def_bodies.find(i);
      if (body != f.def_bodies.end()) {
        i = body->second;
        continue;
      }
    }
    if (t[i].k != token::ident || t[i].s != name || (i > 0 && (is(fi, i - 1, ".") || is(fi, i - 1, "->")))) continue;
    size_t j = i + 1;
    while (is(fi, j, "[") && f.partner[j] != npos) j = f.partner[j] + 1;
    if (is(fi, j, "=") || is(fi, j, "+=")) {
      size_t k = j + 1;
      while (k < t.size() && !is(fi, k, ";") && !is(fi, k, ",") && !is(fi, k, ")") && !is(fi, k, "}") &&
             !is(fi, k, "]")) {
        if (opener(fi, k)) k = f.partner[k];
        ++k;
      }
      found.emplace_back(fi, j + 1, k);
    } else if (is(fi, j, "{") && f.partner[j] != npos && i > 0 && !f.def_bodies.count(j) &&
               (t[i - 1].k == token::ident || is(fi, i - 1, "*") || is(fi, i - 1, "&") || is(fi, i - 1, ">")) &&
               t[i - 1].s != "struct" && t[i - 1].s != "class" && t[i - 1].s != "union" && t[i - 1].s != "enum" &&
               t[i - 1].s != "namespace") {
      found.emplace_back(fi, j + 1, f.partner[j]);
    }
  }
}

// The values given to a variable, in the innermost scope that gives it one: the enclosing
// bodies, the file outside its functions, the other files outside theirs, then anywhere in the
// file (a class member set by its methods).
std::vector<std::tuple<int, size_t, size_t>> reader::assignments(int fi, size_t at, const std::string& name) const {
  std::vector<std::tuple<int, size_t, size_t>> found;
  for (const definition* d : enclosing(fi, at)) {
    assignments_in(fi, d->body_open + 1, d->body_close, name, false, found);
    if (!found.empty()) return found;
  }
  assignments_in(fi, 0, files[fi].t.size(), name, true, found);
  for (int f = 0; found.empty() && f < static_cast<int>(files.size()); ++f)
    if (f != fi) assignments_in(f, 0, files[f].t.size(), name, true, found);
  if (found.empty()) assignments_in(fi, 0, files[fi].t.size(), name, false, found);
  return found;
}

std::set<size_t> reader::sink_positions(const std::string& name, bool member_call, int fi, size_t at) const {
  std::set<size_t> positions;
  for (const sink& s : sinks) {
    if (s.name != name || (s.member_only && !member_call)) continue;
    if (s.file != -1 && (s.file != fi || at <= s.from || at >= s.to)) continue;
    positions.insert(s.positions.begin(), s.positions.end());
  }
  return positions;
}

void reader::add_sink(sink s) {
  if (s.name.empty()) return;
  for (sink& old : sinks) {
    if (old.name != s.name || old.member_only != s.member_only || old.file != s.file || old.from != s.from) continue;
    const size_t before = old.positions.size();
    old.positions.insert(s.positions.begin(), s.positions.end());
    changed = changed || old.positions.size() != before;
    return;
  }
  sinks.push_back(std::move(s));
  changed = true;
}

// The expression in [b, e) reaches the lookup: its literals are translated texts, and the
// parameters, variables and fields it reads carry texts too. A call inside it gives its own
// result, not its arguments (except a conversion to a string); after a choice's "?" both
// branches count and the condition does not.
void reader::mark(int fi, size_t b, size_t e) {
  if (b >= e || !marked.insert({fi, b, e}).second) return;
  const file_tokens& f = files[fi];
  const auto& t = f.t;
  for (size_t i = b; i < e; ++i) {
    if (opener(fi, i) && f.partner[i] < e) i = f.partner[i];
    else if (is(fi, i, "?")) {
      b = i + 1;
      break;
    }
  }
  for (size_t i = b; i < e; ++i) {
    const token& tk = t[i];
    if (tk.k == token::text) {
      if (!tk.s.empty()) out.translated.insert(tk.s);
      continue;
    }
    if (opener(fi, i)) {
      const token& before = t[i - 1];
      const bool conversion = before.s == "string" || before.s == "string_view";
      const bool call = is(fi, i, "(") && ((before.k == token::ident && !keywords.count(before.s)) || is(fi, i - 1, ">") ||
                                           is(fi, i - 1, "]") || is(fi, i - 1, ")"));
      const bool construction = is(fi, i, "{") && before.k == token::ident && !keywords.count(before.s);
      const bool lambda_body = is(fi, i, "{") && (is(fi, i - 1, ")") || is(fi, i - 1, "]") || before.s == "mutable");
      if (!conversion && (is(fi, i, "[") || call || construction || lambda_body)) i = f.partner[i];
      continue;
    }
    if (tk.k != token::ident || keywords.count(tk.s)) continue;
    if (is(fi, i + 1, "::") || is(fi, i + 1, "(") || is(fi, i + 1, "<")) continue;
    if (is(fi, i - 1, ".") || is(fi, i - 1, "->")) {
      field(fi, i);
      continue;
    }
    // A base whose field is read (x.f, x[i].f) is no text itself; x.c_str() is x's.
    size_t after = i + 1;
    while (after < e && is(fi, after, "[") && opener(fi, after)) after = f.partner[after] + 1;
    if ((is(fi, after, ".") || is(fi, after, "->")) &&
        !(after + 1 < t.size() && (t[after + 1].s == "c_str" || t[after + 1].s == "data")))
      continue;
    value(fi, i);
  }
}

// A name read in a carried expression: a parameter makes its function a carrier; a variable
// carries what it is given.
void reader::value(int fi, size_t at) {
  const std::string& name = files[fi].t[at].s;
  for (const definition* d : enclosing(fi, at))
    for (size_t j = 0; j < d->params.size(); ++j)
      if (d->params[j] == name) {
        carried_param(*d, fi, j);
        return;
      }
  for (const auto& [f, b, e] : assignments(fi, at, name)) mark(f, b, e);
}

// Parameter j of d carries a text: a named function becomes a carrier at j; a lambda without a
// name carries to wherever it is handed.
void reader::carried_param(const definition& d, int fi, size_t j) {
  if (!d.name.empty()) {
    add_sink({d.name, {j}, d.member_only});
    return;
  }
  function_value(fi, files[fi].partner[d.open_paren - 1], {j});
}

// The type words of the expression that ends at k, the base of a field: a variable, a field of
// another base, an element of a container (x[i], x.front()). False when they cannot be told (a
// function's result, "auto").
bool reader::base_type(int fi, size_t k, std::vector<std::string>& words, int depth) const {
  const auto& t = files[fi].t;
  const auto& partner = files[fi].partner;
  while ((is(fi, k, "]") || is(fi, k, ")")) && partner[k] != npos && partner[k] > 0) {
    const size_t o = partner[k];
    if (is(fi, k, "]")) {
      k = o - 1;
    } else if (o >= 3 && t[o - 1].k == token::ident && (is(fi, o - 2, ".") || is(fi, o - 2, "->"))) {
      k = o - 3;  // x.front(): an element of x
    } else {
      return false;
    }
  }
  if (k >= t.size() || t[k].k != token::ident || keywords.count(t[k].s) || depth > 8) return false;
  if (k >= 2 && (is(fi, k - 1, ".") || is(fi, k - 1, "->"))) {
    std::vector<std::string> outer;
    if (!base_type(fi, k - 2, outer, depth + 1)) return false;
    auto s = structs.find(struct_in(outer));
    if (s == structs.end()) return false;
    for (const struct_def& d : s->second)
      for (size_t m = 0; m < d.members.size(); ++m)
        if (d.members[m] == t[k].s) words = d.types[m];
  } else {
    words = type_words(fi, k, t[k].s);
  }
  for (const std::string& w : words)
    if (w == "auto") return false;
  return !words.empty();
}

// The structs a field read or written at at belongs to: the base's, when its type is told and
// names a struct with that member; none when the type is told and names no struct of the
// program (a string's, a number's); else every struct with a member of that name.
std::vector<std::string> reader::field_owners(int fi, size_t at) const {
  const std::string& member = files[fi].t[at].s;
  auto has = [&](const std::string& type) {
    auto s = structs.find(type);
    if (s != structs.end())
      for (const struct_def& d : s->second)
        for (const std::string& m : d.members)
          if (m == member) return true;
    return false;
  };
  std::vector<std::string> words;
  if (at >= 2 && !is(fi, at - 2, "{") && !is(fi, at - 2, ",") && base_type(fi, at - 2, words, 0)) {
    const std::string type = struct_in(words);
    if (type.empty()) return {};
    if (has(type)) return {type};
  }
  std::vector<std::string> owners;
  for (const auto& [name, defs] : structs)
    if (has(name)) owners.push_back(name);
  return owners;
}

// A field read in a carried expression.
void reader::field(int fi, size_t at) {
  for (const std::string& type : field_owners(fi, at)) add_field(type, files[fi].t[at].s);
}

// A struct's field carries a text: its value in every row of a table of the struct, and every
// value assigned to it.
void reader::add_field(const std::string& type, const std::string& member) {
  if (!fields.insert({type, member}).second) return;
  for (const aggregate& a : aggregates) {
    if (a.type != type) continue;
    const std::vector<range> elements = split(a.file, a.open, false);
    for (const struct_def& d : structs[type])
      for (size_t k = 0; k < d.members.size() && k < elements.size(); ++k)
        if (d.members[k] == member && !is(a.file, elements[k].b, ".")) mark(a.file, elements[k].b, elements[k].e);
  }
  for (int fi = 0; fi < static_cast<int>(files.size()); ++fi) {
    const auto& t = files[fi].t;
    for (size_t i = 1; i + 1 < t.size(); ++i) {
      if (t[i].k != token::ident || t[i].s != member || !(is(fi, i - 1, ".") || is(fi, i - 1, "->"))) continue;
      if (!is(fi, i + 1, "=") && !is(fi, i + 1, "+=")) continue;
      bool owned = false;
      for (const std::string& owner : field_owners(fi, i)) owned = owned || owner == type;
      if (!owned) continue;
      size_t k = i + 2;
      while (k < t.size() && !is(fi, k, ";") && !is(fi, k, ",") && !is(fi, k, ")") && !is(fi, k, "}")) {
        if (opener(fi, k)) k = files[fi].partner[k];
        ++k;
      }
      mark(fi, i + 2, k);
    }
  }
}

// A carrier handed on as a value (a function's name, or a lambda): set to a hook or variable
// ("hooks.f = carrier"), passed as a function's argument (that parameter carries inside the
// function), or placed in a table row (that field, called, carries).
void reader::function_value(int fi, size_t at, const std::set<size_t>& positions) {
  const auto& t = files[fi].t;
  size_t before = at - 1;
  if (is(fi, before, "&") && before > 0) --before;
  if (is(fi, before, "=")) {
    if (before == 0) return;
    const size_t k = before - 1;
    if (t[k].k == token::ident) {
      add_sink({t[k].s, positions, k > 0 && (is(fi, k - 1, ".") || is(fi, k - 1, "->"))});
    } else if (is(fi, k, ")") && files[fi].partner[k] != npos) {  // "type (*name)(params) = carrier"
      const size_t p = files[fi].partner[k];
      if (p > 0 && is(fi, p - 1, ")")) {
        const size_t q = files[fi].partner[p - 1];
        if (q != npos && is(fi, q + 1, "*") && t[q + 2].k == token::ident) add_sink({t[q + 2].s, positions});
      }
    }
    return;
  }
  size_t index = 0;
  const size_t o = argument_of(fi, at, index);
  if (o == npos) return;
  if (is(fi, o, "(") && o > 0 && t[o - 1].k == token::ident) {
    auto defs = defs_by_name.find(t[o - 1].s);
    if (defs == defs_by_name.end()) return;
    for (const auto& [df, di] : defs->second) {
      const definition& d = files[df].defs[di];
      if (index < d.params.size()) add_sink({d.params[index], positions, false, df, d.body_open, d.body_close});
    }
  } else if (is(fi, o, "{")) {
    for (const aggregate& a : aggregates) {
      if (a.file != fi || a.open != o) continue;
      for (const struct_def& d : structs[a.type])
        if (index < d.members.size()) add_sink({d.members[index], positions, true});
    }
  }
}

source_texts reader::run(const std::string& lookup) {
  // The standard pair is a row of two fields like the program's own.
  structs["pair"].push_back({{"first", "second"}, {{}, {}}});
  for (int fi = 0; fi < static_cast<int>(files.size()); ++fi) {
    find_definitions(fi);
    find_structs(fi);
    for (const token& tk : files[fi].t)
      if (tk.k == token::text) out.all.insert(tk.s);
  }
  for (int fi = 0; fi < static_cast<int>(files.size()); ++fi) find_aggregates(fi);

  add_sink({lookup, {0}});
  std::set<std::tuple<int, size_t, size_t>> done;  // (file, call, position) already read
  do {
    changed = false;
    for (int fi = 0; fi < static_cast<int>(files.size()); ++fi) {
      const file_tokens& f = files[fi];
      const auto& t = f.t;
      for (size_t p = 1; p < t.size(); ++p) {
        if (t[p - 1].k != token::ident || keywords.count(t[p - 1].s)) continue;
        if (is(fi, p, "(") && f.partner[p] != npos && !f.def_parens.count(p)) {
          // A call of a carrier: its carried arguments reach the lookup.
          const bool member_call = p >= 2 && (is(fi, p - 2, ".") || is(fi, p - 2, "->"));
          const std::set<size_t> positions = sink_positions(t[p - 1].s, member_call, fi, p);
          if (positions.empty()) continue;
          const std::vector<range> args = split(fi, p, false);
          for (size_t k : positions)
            if (k < args.size() && done.insert({fi, p, k}).second) mark(fi, args[k].b, args[k].e);
        } else if ((is(fi, p, ";") || is(fi, p, ",") || is(fi, p, ")") || is(fi, p, "}")) &&
                   !is(fi, p - 2, ".") && !is(fi, p - 2, "->")) {
          // A carrier's name as a value.
          const std::set<size_t> positions = sink_positions(t[p - 1].s, false, fi, p - 1);
          if (!positions.empty() && p >= 2) function_value(fi, p - 1, positions);
        }
      }
    }
  } while (changed);
  return out;
}

void list_sources(const std::string& folder, std::vector<std::string>& out) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    if (e->d_type == DT_DIR) list_sources(path, out);
    else if ((name.size() > 4 && name.compare(name.size() - 4, 4, ".cpp") == 0) ||
             (name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0))
      out.push_back(path);
  }
  closedir(d);
}

}  // namespace

source_texts read_source_texts(const std::string& folder, const std::string& lookup) {
  std::vector<std::string> paths;
  list_sources(folder, paths);
  reader r;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    r.add_file(s.str());
  }
  return r.run(lookup);
}
