// What one unpack may do: how much it may write, which one file the archive may hold, and when
// it must stop. The zip and 7z extractors take these; a bound alone converts to limits.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "files/size_bound.h"

struct unpack_limits {
  unpack_limits(uint64_t bound = no_size_bound) : max_bytes(bound) {}  // NOLINT: a bound reads as limits

  // The most the archive's entries may write (files/size_bound.h).
  uint64_t max_bytes = no_size_bound;
  // When not empty, the archive is a release file's, as our builder writes it: it may hold only
  // the file of this name at its top and, in a zip, that file's side entry ("__MACOSX/._" and the
  // name) and the "__MACOSX/" folder entry, each once. Any other entry is refused before any of
  // it is written (20002, and a log line that names it).
  std::string only_file;
  // When given, the unpack stops at its next piece once this is set: ECANCELED, and the file it
  // was writing is dropped.
  const std::atomic<bool>* stop = nullptr;
};
