#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Reading the host's own audit log for a desktop that keeps a copy: the
// records after a sequence number, oldest first and without gaps, within
// one frame's worth of text.
namespace korvaled::services::audit_read {

inline constexpr std::uint32_t kMaxLines = 500;
inline constexpr std::size_t kMaxBytes = 524'288;

struct Records {
  std::vector<std::string> lines;  // as stored, without the line end
  std::uint64_t last = 0;          // the highest seq in the whole log
};

// Never fails: a missing or unreadable log is empty. Lines that are not a
// JSON object with an unsigned integer "seq" are passed over; a last line
// without its line feed is still being written and is left out. The first
// record taken is given whatever its length; after it the text stays
// within kMaxBytes, and once one record does not fit no later one is taken.
Records read(const std::filesystem::path& log, std::uint64_t after, std::uint32_t limit);

// The same over the log's text.
Records from_text(std::string_view text, std::uint64_t after, std::uint32_t limit);

}  // namespace korvaled::services::audit_read
