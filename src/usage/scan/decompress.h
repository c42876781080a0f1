#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Reading a Zstandard-compressed transcript: the frames of the file one
// after another, streamed through a small buffer, so a file far larger than
// the output cap costs only the cap in memory. Safe from any thread.
namespace usage::scan {

// Why a decompression stopped.
enum class Stop : uint8_t {
  End,     // the compressed data ended, or the next bytes cannot be read
  Broken,  // a frame cannot be decoded
  Capped,  // the decoded text reached the cap
};

struct Decoded {
  std::string text;       // decoded bytes after the skipped part, at most the cap
  uint64_t position = 0;  // skipped plus produced decoded bytes
  Stop stop = Stop::End;
};

inline constexpr size_t kReadBuffer = 8 * 1024;

// Decodes `path`, discarding the first `skip` decoded bytes and keeping at
// most `cap` after them. Nothing when the file cannot be opened. What was
// decoded before a fault is kept, with Stop::Broken.
std::optional<Decoded> decompress(const std::filesystem::path& path, uint64_t skip, uint64_t cap);

}  // namespace usage::scan
