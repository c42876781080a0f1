#include "settings_sync/backups.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/errors/try.h"
#include "platform/sys/atomic_file.h"
#include "settings_sync/documents.h"
#include "settings_sync/local_files.h"

namespace settings_sync {

namespace fs = std::filesystem;

namespace {

// "<stamp>" or "<stamp>-<n>" as the two numbers, the first copy counting 1.
std::optional<std::pair<std::uint64_t, std::uint64_t>> order_of(std::string_view rest) {
  std::uint64_t stamp = 0;
  std::uint64_t n = 1;
  const char* end = rest.data() + rest.size();
  auto [at, error] = std::from_chars(rest.data(), end, stamp);
  if (error != std::errc()) return std::nullopt;
  if (at != end) {
    if (*at != '-') return std::nullopt;
    auto [last, again] = std::from_chars(at + 1, end, n);
    if (again != std::errc() || last != end) return std::nullopt;
  }
  return std::pair{stamp, n};
}

using Copies = std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, fs::path>>;

// The copies named "<prefix><stamp>[-n].json", oldest first.
Copies copies_of(const fs::path& folder, const std::string& prefix) {
  Copies copies;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string file = entry.path().filename().string();
    if (!file.starts_with(prefix) || !file.ends_with(".json")) continue;
    const std::string_view rest = std::string_view(file).substr(prefix.size(), file.size() - prefix.size() - 5);
    if (auto order = order_of(rest)) copies.emplace_back(*order, entry.path());
  }
  std::sort(copies.begin(), copies.end());
  return copies;
}

// Removes the oldest such copies beyond `keep`.
void prune(const fs::path& folder, const std::string& prefix, std::size_t keep) {
  const Copies copies = copies_of(folder, prefix);
  std::error_code ec;
  if (copies.size() <= keep) return;
  for (std::size_t i = 0; i + keep < copies.size(); ++i) fs::remove(copies[i].second, ec);
}

}  // namespace

std::string file_stem(std::string_view name) {
  std::string stem(name);
  std::replace(stem.begin(), stem.end(), ':', '-');
  return stem;
}

std::expected<fs::path, SyncError> keep_aside(const fs::path& state_dir, std::string_view name, std::string_view what,
                                              std::uint64_t stamp, std::string_view bytes,
                                              std::optional<std::size_t> keep_newest) {
  const std::string stem = file_stem(name);
  const fs::path folder = state_dir / kBackupFolder;
  const std::string prefix = fmt::format("{}.{}-", stem, what);
  // The same version kept again (a service that lists it every round) is
  // the copy already there.
  for (const auto& [order, kept] : copies_of(folder, prefix)) {
    if (auto there = read_whole(kept); there && *there == bytes) return kept;
  }
  fs::path path = folder / fmt::format("{}.{}-{}.json", stem, what, stamp);
  for (int n = 2;; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) break;
    path = folder / fmt::format("{}.{}-{}-{}.json", stem, what, stamp, n);
  }
  TRY(sys::write_private(path, bytes));
  if (keep_newest) prune(folder, prefix, *keep_newest);
  return path;
}

namespace {

fs::path agreed_path(const fs::path& state_dir, std::string_view name) {
  return state_dir / kAgreedFolder / (file_stem(name) + ".json");
}

}  // namespace

std::expected<void, SyncError> keep_agreed(const fs::path& state_dir, std::string_view name, std::string_view bytes) {
  TRY(sys::write_private(agreed_path(state_dir, name), bytes));
  return {};
}

void forget_agreed(const fs::path& state_dir, std::string_view name) {
  std::error_code ec;
  fs::remove(agreed_path(state_dir, name), ec);
}

std::optional<std::string> agreed_bytes(const fs::path& state_dir, std::string_view name, std::string_view hash) {
  auto bytes = read_whole(agreed_path(state_dir, name));
  if (!bytes || settings_sync::hash(*bytes) != hash) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace settings_sync
