#include "store/versioned.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <variant>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/sys/atomic_file.h"
#include "store/file_io.h"
#include "store/path_text.h"

namespace store::versioned {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Renames without ever replacing an existing file.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: check first, a narrow race at worst.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

uint64_t unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

// What the top level says of its version: nothing (not an object, or no
// member), the version, or a member of another kind.
struct NoVersionMember {};
struct WrongVersion {
  std::string found;  // how the member was written, as the user will read it
};
using TopLevelVersion = std::variant<NoVersionMember, uint64_t, WrongVersion>;

// The member as the message shows it: a number as written (cut short), any
// other value by its kind.
std::string shown(const json::Document& document, json::NodeId id) {
  constexpr size_t kLongest = 24;
  switch (document.node(id).kind) {
    case json::Kind::Null:
      return "null";
    case json::Kind::False:
      return "false";
    case json::Kind::True:
      return "true";
    case json::Kind::String:
      return "a string";
    case json::Kind::Array:
      return "an array";
    case json::Kind::Object:
      return "an object";
    case json::Kind::Number:
      break;
  }
  const std::string_view raw = document.raw(id);
  return raw.size() <= kLongest ? std::string(raw) : std::string(raw.substr(0, kLongest)) + "…";
}

// The object's last "schema_version" member (the one a generic value
// keeps), read as a whole number that is not negative. One too large for 64
// bits counts as the largest: it is newer than any build.
TopLevelVersion top_level_version(const json::Document& document) {
  const json::Node& root = document.node(document.root());
  if (root.kind != json::Kind::Object) return NoVersionMember{};
  std::optional<json::NodeId> found;
  json::NodeId key = document.root() + 1;
  for (uint32_t k = 0; k < root.count; ++k) {
    const json::NodeId value = key + 1;
    if (document.string(key) == "schema_version") found = value;
    key = document.node(value).next;
  }
  if (!found) return NoVersionMember{};
  const json::Node& number = document.node(*found);
  if (number.kind != json::Kind::Number || (number.flags & json::kFloat)) return WrongVersion{shown(document, *found)};
  const std::string_view raw = document.raw(*found);
  if (number.flags & json::kNegative) {  // "-0" is a version too
    if (raw.find_first_not_of("-0") == std::string_view::npos) return uint64_t{0};
    return WrongVersion{shown(document, *found)};
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), v);
  if (ec == std::errc::result_out_of_range) return UINT64_MAX;
  if (ec != std::errc()) return WrongVersion{shown(document, *found)};
  return v;
}

}  // namespace

std::filesystem::path backup_path(const std::filesystem::path& document, uint32_t version) {
  return document.parent_path() / fmt::format("{}.v{}.bak", file_name_text(document), version);
}

std::expected<std::filesystem::path, StoreError> quarantine(const std::filesystem::path& path) {
  const uint64_t seconds = unix_seconds();
  const std::string name = file_name_text(path);
  // A second unreadable copy within the same second gets a number rather
  // than replacing the first.
  for (unsigned n = 1;; ++n) {
    const std::string file = n == 1 ? fmt::format("{}.unreadable-{}.bak", name, seconds)
                                    : fmt::format("{}.unreadable-{}-{}.bak", name, seconds, n);
    const std::filesystem::path moved_to = path.parent_path() / file;
    const int err = rename_no_replace(path, moved_to);
    if (err == EEXIST && n < 1000) continue;
    if (err != 0) return std::unexpected(StoreError::io(path, sys::Error::from_errno(err)));
    spdlog::warn("quarantined unreadable document path={:?} quarantined={:?}", display(path), display(moved_to));
    return moved_to;
  }
}

std::expected<json::Tree, json::Error> set_schema_version(json::Tree document, uint32_t version) {
  if (!document.is_object()) return std::unexpected(json::Error{"the document is not a JSON object", std::nullopt});
  document["schema_version"] = version;
  return document;
}

namespace detail {

json::Tree Parsed::tree() const { return json::to_tree(document, document.root()); }

StoreError unreadable(const std::filesystem::path& path) {
  auto moved = quarantine(path);
  if (!moved) return moved.error();
  return StoreError::quarantined(path, *moved);
}

std::expected<std::optional<Parsed>, StoreError> read_versioned(const std::filesystem::path& path,
                                                                std::string_view kind) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(StoreError::io(path, std::move(bytes.error())));
  if (!*bytes) return std::nullopt;

  Parsed parsed;
  parsed.bytes = std::make_unique<const std::string>(std::move(**bytes));
  std::string_view text = *parsed.bytes;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  auto document = json::Document::parse(text);
  if (!document) return std::unexpected(unreadable(path));
  const TopLevelVersion version = top_level_version(*document);
  if (std::holds_alternative<NoVersionMember>(version)) {
    return std::unexpected(StoreError::no_version(std::string(kind), path));
  }
  if (const auto* wrong = std::get_if<WrongVersion>(&version)) {
    return std::unexpected(StoreError::bad_version(std::string(kind), path, wrong->found));
  }
  parsed.document = std::move(*document);
  parsed.version = std::get<uint64_t>(version);
  return parsed;
}

std::expected<void, StoreError> write_verified_backup(const std::filesystem::path& path, const std::string& bytes,
                                                      uint32_t version) {
  const std::filesystem::path backup = backup_path(path, version);
  if (auto written = sys::write_private(backup, bytes); !written) {
    return std::unexpected(StoreError::io(backup, std::move(written.error())));
  }
  auto back = read_file(backup);
  if (!back) return std::unexpected(StoreError::io(backup, std::move(back.error())));
  if (!*back) return std::unexpected(StoreError::io(backup, sys::Error::from_errno(ENOENT)));
  if (**back != bytes) return std::unexpected(StoreError::backup_mismatch(backup));
  return {};
}

}  // namespace detail
}  // namespace store::versioned
