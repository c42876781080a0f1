#include "bridge_wire/ids.h"

#include <charconv>

#include <fmt/format.h>

namespace bridge_wire::ids {

std::string peer_id(uint64_t node_id) { return fmt::format("{}{}", kTerminal, node_id); }
std::string note_id(uint64_t node_id) { return fmt::format("{}{}", kNote, node_id); }
std::string portal_id(uint64_t node_id) { return fmt::format("{}{}", kPortal, node_id); }

std::optional<uint64_t> node_of(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = id.substr(prefix.size());
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string task_id_prefix(int64_t start_ms) {
  return fmt::format("task-{:x}-", start_ms < 0 ? uint64_t{1} : static_cast<uint64_t>(start_ms));
}

std::string task_id(std::string_view prefix, uint64_t n) { return fmt::format("{}{}", prefix, n); }

bool is_task_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace bridge_wire::ids
