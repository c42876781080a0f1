#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/error.h"

// "agent-caps.json": how many terminals of each agent program may run at
// once, as one object of program names to caps:
//
//   {
//     "claude_code": 2,
//     "codex": 3
//   }
//
// Caps lie from 1 to 8; anything else read is dropped, one entry at a time.
namespace korvale_desktop::crew::caps {

using CapMap = std::map<std::string, uint32_t, std::less<>>;

inline constexpr std::string_view kFileName = "agent-caps.json";
inline constexpr uint32_t kMinCap = 1;
inline constexpr uint32_t kMaxCap = 8;

inline bool in_range(uint32_t cap) { return cap >= kMinCap && cap <= kMaxCap; }

struct ReadCaps {
  CapMap caps;
  // What the user is told when the file was there but could not be used.
  std::optional<std::string> notice;
};

// The caps in the file at `path`. A missing file gives none; one that
// cannot be read or does not parse is moved aside, with the notice saying so.
// A file that is not an object of names to unsigned 32-bit numbers gives
// none too and is moved aside ("<name>.unreadable-<seconds>.bak") so the
// next save does not lose it. A name given twice keeps its last value.
ReadCaps read(const std::filesystem::path& path);

// The caps in a file's bytes, out-of-range ones dropped; why not when the
// bytes are not an object of names to unsigned 32-bit numbers.
std::expected<CapMap, json::Error> parse(std::string_view bytes);

// The file's text: two-space indent, names in byte order, no final line
// feed; {} when empty.
std::string to_text(const CapMap& caps);

}  // namespace korvale_desktop::crew::caps
