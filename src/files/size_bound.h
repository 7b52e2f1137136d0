// How much an unpack or a download may write. A mirror is not trusted to send what the release
// lists: a small archive can unpack to gigabytes, and a server can send any length. The release
// directory lists every file's archive size and installed size, which bound that file's download
// and unpack (install/install_model.h); what no directory lists has the fixed bound below.
#pragma once

#include <cstdint>

// No bound: a directory made without sizes, or a caller that knows no size.
constexpr uint64_t no_size_bound = UINT64_MAX;

// The bound of what no release directory lists: the server list, the release directory's archive
// and the directory it unpacks to, and a newer installer with what it unpacks to. A release of a
// hundred thousand files has a directory of a few tens of megabytes; this leaves room for ten
// times that.
constexpr uint64_t unlisted_size_bound = uint64_t(256) << 20;
