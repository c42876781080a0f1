#include "settings_sync/documents.h"

#include "platform/crypto/sha256.h"

namespace settings_sync {

bool is_arrangement_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string hash(std::string_view bytes) { return crypto::sha256_hex(bytes); }

std::optional<std::filesystem::path> path_for(const std::filesystem::path& state_dir, std::string_view name) {
  for (const FixedDoc& doc : kFixedDocs) {
    if (doc.name == name) return state_dir / doc.file;
  }
  if (!name.starts_with(kArrangementPrefix)) return std::nullopt;
  const std::string_view id = name.substr(kArrangementPrefix.size());
  if (!is_arrangement_id(id)) return std::nullopt;
  return state_dir / kArrangementFolder / (std::string(id) + ".json");
}

std::optional<std::string> spoken_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  if (!path_for({}, rest)) return std::nullopt;
  return std::string(rest);
}

}  // namespace settings_sync
