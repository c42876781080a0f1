#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

// Lines of an untracked file, counted as it streams by: a file is never
// read whole, and what is not a regular file (a link, a FIFO, a device) or
// not UTF-8 text counts 0. Any thread.
namespace layer_review::line_count {

// The count over bytes fed in chunks of any size: chunks may split a
// character anywhere. Lines are the text split at "\n", a final "\n"
// starting no further line; the count stops at the u32 maximum.
class LineCounter {
 public:
  void feed(std::string_view bytes);
  // The line count, or 0 when the bytes were not UTF-8 (a character left
  // unfinished at the end included).
  std::uint32_t finish() const;

 private:
  std::uint64_t newlines_ = 0;
  bool any_ = false;
  bool ends_in_newline_ = false;
  bool broken_ = false;
  // The character being read: continuation bytes still wanted, and the
  // range the next one must fall in.
  std::size_t need_ = 0;
  unsigned char lo_ = 0x80;
  unsigned char hi_ = 0xBF;
};

// The lines of the regular file at `path` (its last part never followed
// when it is a symbolic link); 0 when it is anything else, cannot be read
// or is not UTF-8 text. Opening never waits (a FIFO named here does not
// block).
std::uint32_t count_file_lines(const std::filesystem::path& path);

}  // namespace layer_review::line_count
