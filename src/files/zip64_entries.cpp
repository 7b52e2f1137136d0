/*
 * Reads zip entries whose sizes or local-header offset are held in the zip64 extra field, through
 * an archive_bytes source. read_central_record checks that a central record with the expected name
 * lies at a given offset; when any of its three 32-bit fields holds the 0xFFFFFFFF marker, it
 * fills a zip64_entry from the extra field. zip64_entry_data streams that entry: open checks the
 * local header and finds where the data starts, read returns stored bytes or inflates raw deflate
 * while counting bytes and a running CRC, and close compares the CRC. open must come before read;
 * the destructor ends inflation if close was skipped.
 */
#include "files/zip64_entries.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kLocalSignature = 0x04034b50;
const size_t kCentralSize = 46;
const size_t kLocalSize = 30;
const uint32_t kDefers = 0xFFFFFFFFu;  // a 32-bit field whose value is in the zip64 extra field
const uint16_t kZip64Extra = 0x0001;
// Offsets beyond this cannot be read (pread takes a signed offset): no archive reaches them.
const uint64_t kMaxOffset = uint64_t(INT64_MAX);
const size_t kPiece = 1 << 16;

// Zip fields are little-endian; these assemble them byte by byte, whatever the host's byte order.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const unsigned char* p) { return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16); }

uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// A short read fails just as an error does.
bool read_whole(archive_bytes& file, uint64_t offset, void* out, size_t size) {
  return offset <= kMaxOffset && file.read_at(offset, out, size) == size;
}

}  // namespace

// Returns elsewhere when no record for name lies at offset, plain when no field defers (entry
// untouched), zip64 with entry filled, and damaged when the extra fields are malformed. *why is
// meaningful for elsewhere and damaged.
central_record read_central_record(archive_bytes& file, uint64_t offset, const std::string& name,
                                   zip64_entry* entry, const char** why) {
  const char* unused;
  if (!why) why = &unused;
  *why = "its central record is not where the archive's directory places it";
  unsigned char head[kCentralSize];
  if (!read_whole(file, offset, head, sizeof head) || le32(head) != kCentralSignature)
    return central_record::elsewhere;
  // Offsets 28 and 30 of the fixed 46-byte record hold the name and extra-field lengths; name and
  // extra field follow the record in that order.
  const size_t name_size = le16(head + 28), extra_size = le16(head + 30);
  std::vector<unsigned char> bytes(name_size + extra_size);
  if (!read_whole(file, offset + kCentralSize, bytes.data(), bytes.size()))
    return central_record::elsewhere;
  // Compared by iterators: an empty name with no extra field leaves bytes without storage.
  if (name.size() != name_size || !std::equal(name.begin(), name.end(), bytes.begin()))
    return central_record::elsewhere;
  // The two sizes sit at offsets 20 and 24, the local header's offset at 42.
  const uint32_t compressed = le32(head + 20), uncompressed = le32(head + 24), local = le32(head + 42);
  if (compressed != kDefers && uncompressed != kDefers && local != kDefers) return central_record::plain;

  entry->flags = le16(head + 8);
  entry->method = le16(head + 10);
  entry->crc = le32(head + 16);
  entry->compressed_size = compressed;
  entry->uncompressed_size = uncompressed;
  entry->local_header = local;
  // The zip64 extra field holds only the values whose 32-bit fields defer to it, in this order.
  const unsigned char* extra = bytes.data() + name_size;
  // Walks the extra field's id/size blocks; trailing bytes too few for a block header are ignored.
  for (size_t at = 0; at + 4 <= extra_size;) {
    const uint16_t id = le16(extra + at), size = le16(extra + at + 2);
    if (at + 4 + size > extra_size) {
      *why = "its central record's extra fields run past their end";
      return central_record::damaged;
    }
    if (id == kZip64Extra) {
      const unsigned char* value = extra + at + 4;
      const unsigned char* const end = value + size;
      // Only deferred fields take 8 bytes each: with just the local header deferred, the first 8
      // bytes are its offset.
      for (auto [field, deferred] : {std::pair<uint64_t*, bool>{&entry->uncompressed_size, uncompressed == kDefers},
                                     {&entry->compressed_size, compressed == kDefers},
                                     {&entry->local_header, local == kDefers}}) {
        if (!deferred) continue;
        if (end - value < 8) {
          *why = "its zip64 extra field holds fewer values than its central record defers to it";
          return central_record::damaged;
        }
        *field = le64(value);
        value += 8;
      }
      return central_record::zip64;
    }
    at += 4 + size;
  }
  *why = "its central record defers to a zip64 extra field it does not hold";
  return central_record::damaged;
}

zip64_entry_data::zip64_entry_data(archive_bytes& file, const zip64_entry& entry, std::vector<unsigned char>& in)
    : file_(file), entry_(entry), in_(in) {
  // The input buffer is the caller's and is grown to at least one 64 KiB piece, never shrunk.
  if (in_.size() < kPiece) in_.resize(kPiece);
}

zip64_entry_data::~zip64_entry_data() {
  if (inflating_) inflateEnd(&stream_);
}

// Sets the data's start and the counters read relies on, so it must precede read.
int zip64_entry_data::open() {
  const bool encrypted = entry_.flags & 1;
  if (encrypted) return fail("the entry is encrypted");
  if (entry_.method != 0 && entry_.method != Z_DEFLATED)
    return fail("the entry's method is neither stored nor deflated");
  unsigned char head[kLocalSize];
  if (!read_whole(file_, entry_.local_header, head, sizeof head))
    return fail("the zip64 record's offset lies past the archive's end");
  if (le32(head) != kLocalSignature) return fail("no local header lies at the zip64 record's offset");
  if (le16(head + 8) != entry_.method) return fail("the local header's method is not the central record's");
  // The data follows the 30-byte local header and its own name and extra field, whose lengths
  // (offsets 26 and 28) may differ from the central record's.
  next_ = entry_.local_header + kLocalSize + le16(head + 26) + le16(head + 28);
  compressed_left_ = entry_.compressed_size;
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  if (entry_.method == Z_DEFLATED) {
    // Negative window bits select raw deflate, with no zlib header or trailer, as zip stores it.
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) return fail("zlib could not start inflating the entry");
    inflating_ = true;
  }
  return 0;
}

long zip64_entry_data::read(void* out, size_t size) {
  if (ended_ || size == 0) return 0;
  size_t made = 0;
  if (!inflating_) {
    // Stored data is copied straight into out, at most what remains of the compressed size.
    made = static_cast<size_t>(std::min<uint64_t>(size, compressed_left_));
    if (made == 0) {
      ended_ = true;
      return 0;
    }
    if (!read_whole(file_, next_, out, made)) return fail("the entry's data breaks off at the archive's end");
    next_ += made;
    compressed_left_ -= made;
  } else {
    stream_.next_out = static_cast<Bytef*>(out);
    stream_.avail_out = static_cast<uInt>(size);
    while (stream_.avail_out > 0) {
      // Refills the input piece only once zlib has consumed the last one.
      if (stream_.avail_in == 0 && compressed_left_ > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(in_.size(), compressed_left_));
        if (!read_whole(file_, next_, in_.data(), piece))
          return fail("the entry's data breaks off at the archive's end");
        next_ += piece;
        compressed_left_ -= piece;
        stream_.next_in = in_.data();
        stream_.avail_in = static_cast<uInt>(piece);
      }
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      // Z_BUF_ERROR: no input left, and the deflated data has not ended.
      if (rc == Z_BUF_ERROR) return fail("the deflated data breaks off before its end");
      if (rc != Z_OK) return fail("the deflated data cannot be decoded");
    }
    made = size - stream_.avail_out;
  }
  // produced_ never exceeds the recorded size, so the subtraction cannot wrap; an entry that gives
  // more fails instead of being cut short.
  if (made > entry_.uncompressed_size - produced_) return fail("the entry's data gives more than its recorded size");
  produced_ += made;
  crc_ = static_cast<uint32_t>(crc32_z(crc_, static_cast<const Bytef*>(out), made));
  return static_cast<long>(made);
}

int zip64_entry_data::close() {
  if (inflating_) {
    inflateEnd(&stream_);
    inflating_ = false;
  }
  // The CRC is judged only when the recorded size was reached.
  if (produced_ == entry_.uncompressed_size && crc_ != entry_.crc) {
    why_ = "the data does not match its CRC";
    return UNZ_CRCERROR;
  }
  return 0;
}
