// The texts the program puts through its translation, read from its C++ sources. Every
// translation ends in one lookup function; the reader starts there and finds, from their
// definitions, everything that carries a text to it: a function, lambda or macro that passes
// one of its parameters on to the lookup or to another carrier, a hook or function pointer set
// to a carrier, a function handed to another as an argument, a variable or array the carried
// value is read from, and a field of a table row (its rows' literals, positional or
// designated, and every assignment to it; a standard pair counts as a row of two fields). The
// literal texts that reach a carrier that way are the translated texts, however many carriers
// lie between the call and the lookup.
//
// What it does not follow: a text a function returns (the error texts come from their own table,
// which has a test of its own), a text that an output parameter hands back to its caller, and
// rows built by a constructor rather than braces. The reading is by names: two carriers of one
// name count as one, which can only ask for more translations, never fewer.
#pragma once

#include <set>
#include <string>

struct source_texts {
  std::set<std::string> all;         // every literal text in the sources
  std::set<std::string> translated;  // the literal texts that reach the lookup (never "")
};

// Reads every .cpp and .h file under folder, recursively. lookup names the function in which
// every translation ends (the program's is "translate_lookup").
source_texts read_source_texts(const std::string& folder, const std::string& lookup);
