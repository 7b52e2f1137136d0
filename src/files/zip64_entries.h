// The zip64 entries of a zip archive, read by the program itself.
//
// minizip 1.1, as this system ships it, never takes the 64-bit sizes and offset from a zip64
// entry's extra field on a 64-bit system: it compares each 32-bit field with (unsigned long)-1,
// which is 64 bits wide there, so the compare never matches. An entry of 4 GiB or more then
// reads as 4294967295 bytes long and its data stops there (the CRC fails), and an entry whose
// local header lies past the first 4 GiB of its archive cannot be opened at all. The release
// builder writes any file of 4 GiB or more as such an entry. So the zip reader
// (files/zip_archive.cpp) reads the central record of each entry itself, and reads the entries
// whose record is zip64 through the reader below; every other entry still goes through minizip.
// minizip does find the zip64 end of the central directory, and walks the entries right.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The archive's bytes as the reader takes them.
class archive_bytes {
 public:
  // Up to size bytes from offset into out: fewer only at the file's end or when the read fails.
  virtual size_t read_at(uint64_t offset, void* out, size_t size) = 0;

 protected:
  ~archive_bytes() = default;
};

// What a zip64 entry's central record says of its data, the zip64 extra field's values in place
// of the 32-bit fields that defer to it.
struct zip64_entry {
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t local_header = 0;  // the offset of the entry's local header in the archive
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
};

enum class central_record {
  plain,      // no field of it defers to a zip64 extra field: minizip reads the entry right
  zip64,      // *entry holds the record's true values
  damaged,    // a zip64 record without the zip64 values it defers to
  elsewhere,  // the bytes at the offset are not the named entry's record (the archive has bytes
              // before its first entry, which minizip allows for and this reader does not)
};

// Reads the central record at offset, which should be that of the entry called name. *why, when
// given, receives the reason for damaged and elsewhere.
central_record read_central_record(archive_bytes& file, uint64_t offset, const std::string& name,
                                   zip64_entry* entry, const char** why = nullptr);

// The data of one zip64 entry, stored or deflated, read a piece at a time. The results are
// minizip's for the same cases, so that a caller treats either reader's entries alike.
class zip64_entry_data {
 public:
  // in is the buffer the compressed pieces are read into; it is sized here.
  zip64_entry_data(archive_bytes& file, const zip64_entry& entry, std::vector<unsigned char>& in);
  ~zip64_entry_data();
  zip64_entry_data(const zip64_entry_data&) = delete;
  zip64_entry_data& operator=(const zip64_entry_data&) = delete;

  // Finds the data behind the entry's local header. 0, or -1 for an encrypted entry, a method
  // other than stored or deflated, or a local header that is not there.
  int open();
  // Up to size bytes of the data into out: their count, 0 at the data's end, or -1 when the data
  // cannot be decoded, breaks off, or would give more than the entry's uncompressed size.
  long read(void* out, size_t size);
  // 0, or minizip's UNZ_CRCERROR when the whole data was read and its CRC-32 is not the
  // record's. Closing part way is no failure.
  int close();
  // Why the last call that failed did, in words.
  const char* why() const { return why_; }

 private:
  // Fails the call: -1, with the reason noted.
  int fail(const char* why) {
    why_ = why;
    return -1;
  }

  archive_bytes& file_;
  const zip64_entry entry_;
  std::vector<unsigned char>& in_;
  z_stream stream_{};
  bool inflating_ = false;
  bool ended_ = false;
  uint64_t next_ = 0;             // the archive offset of the next compressed byte
  uint64_t compressed_left_ = 0;  // compressed bytes not yet read
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  const char* why_ = "";
};
