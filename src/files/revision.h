#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The two revision tags of project files. A content revision depends on the
// bytes alone and is compared as text; a byte revision is the size and the
// modification time, so that a large file need not be read to be checked.
namespace files {

// "fnv1a-" and the 64-bit FNV-1a hash of the bytes as 16 lower-case
// hexadecimal digits.
std::string revision(std::string_view bytes);

// FNV-1a carried over several pieces of one file.
class RevisionHasher {
 public:
  void add(std::string_view bytes);
  std::string tag() const;

 private:
  uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// "{size}-{mtime in ns}"; a time before the epoch, or with a nanosecond part
// not below 1,000,000,000, counts as 0.
std::string byte_revision(uint64_t size, int64_t mtime_sec, int64_t mtime_nsec);

}  // namespace files
