#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/sys/error.h"
#include "platform/sys/fd.h"

// A file only ever written at its end, a record at a time (a journal): what
// an append adds reaches the file whole or is cut off again, so the file
// always ends after its last whole record, as long as the system lets a
// file be shortened (it does even when the disk is full).
namespace sys {

class AppendFile {
 public:
  // Opens an existing file for appending, first cutting off whatever
  // follows its first `keep` bytes (a record a crash cut short).
  static Result<AppendFile> open(const std::filesystem::path& path, uint64_t keep);

  uint64_t size() const { return size_; }
  // An append failed and what it wrote could not be cut off again: the
  // file ends in a partial record and must not be appended to.
  bool broken() const { return broken_; }

  // Writes the bytes at the end. On failure whatever part of them reached
  // the file is cut off again.
  Result<void> append(std::string_view bytes);
  // Flushes the file's data to disk (fdatasync).
  Result<void> sync();
  // Cuts the file back to its first `size` bytes, which must be no more than it has.
  Result<void> cut(uint64_t size);

 private:
  AppendFile(Fd fd, std::filesystem::path path, uint64_t size)
      : fd_(std::move(fd)), path_(std::move(path)), size_(size) {}

  Fd fd_;
  std::filesystem::path path_;
  uint64_t size_ = 0;
  bool broken_ = false;
};

}  // namespace sys
