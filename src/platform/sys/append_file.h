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
//
// With Room::Reserved the file is given room ahead of its last record
// (fallocate), so that the flush after an append writes the record alone
// rather than the file's new size and blocks too. Such a file reads as its
// records followed by zero bytes up to the end of the room: its reader stops
// at the first zero byte (records never hold one). The room is cut off again
// when the file is closed, and by open() when a crash left it.
namespace sys {

enum class Room {
  AsWritten,  // the file grows by each append
  Reserved,   // the file grows ahead of its appends, its end marked by zero bytes
};

class AppendFile {
 public:
  // Opens an existing file for appending, first cutting off whatever
  // follows its first `keep` bytes (a record a crash cut short).
  static Result<AppendFile> open(const std::filesystem::path& path, uint64_t keep, Room room = Room::AsWritten);

  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // The end of the last record (not of the room reserved after it).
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
  AppendFile(Fd fd, std::filesystem::path path, uint64_t size, Room room)
      : fd_(std::move(fd)), path_(std::move(path)), size_(size), end_(size), room_(room) {}
  // Makes room for `bytes` more when there is too little; without it the
  // append grows the file itself.
  void reserve(uint64_t bytes);
  // Cuts off the room after the last record.
  void give_back_room();

  Fd fd_;
  std::filesystem::path path_;
  uint64_t size_ = 0;  // the end of the last record
  uint64_t end_ = 0;   // the end of the file, room included
  Room room_ = Room::AsWritten;
  bool can_reserve_ = true;  // false once the file system said it cannot
  bool broken_ = false;
};

}  // namespace sys
