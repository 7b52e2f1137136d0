// How much an unpack or a download may write. A mirror is not trusted to send what the release
// lists: a small archive can unpack to gigabytes, and a server can send any length. The release
// directory lists every file's archive size and installed size, which bound that file's download
// and unpack (install/install_model.h); what no directory lists has the fixed bound below.
#pragma once

#include <cstdint>

// No bound: a directory made without sizes, or a caller that knows no size.
constexpr uint64_t no_size_bound = UINT64_MAX;

// The bound of what no release directory lists, other than the server list (below): the release
// directory's archive and the directory it unpacks to, and a newer installer with what it unpacks
// to. A release of a hundred thousand files has a directory of a few tens of megabytes; this
// leaves room for ten times that.
constexpr uint64_t unlisted_size_bound = uint64_t(256) << 20;

// The bound of the update host's server list, as the wizard and the about box fetch it. A list
// holds a three-line header, the release names and version lines, the about box's two installer
// lines, the end line and at most ten mirrors of three lines (a host name of at most 253 bytes, a
// path and a description): some 40 lines, about 12 KB were every one of them 300 bytes long.
// 64 KiB leaves room for five times that in lines that name no record and mirrors past the ten
// kept, and a list of that size costs the temporary folder nothing, however often it is fetched
// again.
constexpr uint64_t server_list_size_bound = uint64_t(64) << 10;
