#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/json.h"
#include "platform/json/tree.h"
#include "platform/sys/atomic_file.h"
#include "platform/sys/error.h"
#include "store/load_result.h"
#include "store/store_error.h"

// Loading schema-versioned JSON documents so that no user data is lost on
// the way:
//   - at a version this build reads as its own: read, nothing touched;
//   - older: copied aside byte for byte ("{name}.v{V}.bak"), the copy read
//     back and compared, then migrated and rewritten atomically;
//   - newer: read if it can be, flagged `newer`, never rewritten;
//   - unreadable: moved aside ("{name}.unreadable-{seconds}.bak"), never
//     deleted or overwritten.
//
// A document type takes part by naming its label and versions:
//
//   struct Canvas {
//     static constexpr std::string_view KIND = "workspace";
//     static constexpr uint32_t CURRENT = 7;    // oldest read without migration
//     static constexpr uint32_t SUPPORTED = 8;  // newest this build reads as its own
//     uint32_t schema_version = 7;
//     ...  // described with json::Describe<Canvas>
//   };
//
// and may add any of:
//   static std::expected<json::Tree, json::Error> migrate(uint32_t from, json::Tree doc);
//   static std::expected<Canvas, json::Error> decode(const json::Tree& value);
//   static std::expected<std::string, json::Error> encode(const Canvas& doc);  // pretty, no final line feed
//   static std::optional<Canvas> decode_parsed(const json::Document& text);
// The provided migrate sets "schema_version" to CURRENT and changes nothing
// else; decode and encode default to the type's json::Describe.
//
// decode_parsed is a shortcut for large documents: where no migration is
// due, the file's parsed text is read straight into the type, without
// building a generic value first. Whenever it refuses (a key repeated in one
// object, for one) the value is decoded as usual, so the outcome, error
// texts included, is that of decode.
namespace store::versioned {

template <typename T>
concept Versioned = requires {
  { T::KIND } -> std::convertible_to<std::string_view>;
  { T::CURRENT } -> std::convertible_to<uint32_t>;
  { T::SUPPORTED } -> std::convertible_to<uint32_t>;
};

// "{name}.v{version}.bak" beside the document. Touches nothing.
std::filesystem::path backup_path(const std::filesystem::path& document, uint32_t version);

// Moves an unreadable file aside in its folder as
// "{name}.unreadable-{seconds}.bak" (never over an earlier quarantined copy)
// and returns the new path.
std::expected<std::filesystem::path, StoreError> quarantine(const std::filesystem::path& path);

// Turns an operating-system error into StoreError::Io on `path`.
inline auto io_err(std::filesystem::path path) {
  return [path = std::move(path)](sys::Error error) { return StoreError::io(path, std::move(error)); };
}

// The provided migration: "schema_version" set to `version` (added when
// absent), nothing else changed. Refuses a value that is not an object.
std::expected<json::Tree, json::Error> set_schema_version(json::Tree document, uint32_t version);

template <Versioned T>
std::expected<json::Tree, json::Error> migrate(uint32_t from, json::Tree document) {
  if constexpr (requires { T::migrate(from, std::move(document)); }) {
    return T::migrate(from, std::move(document));
  } else {
    return set_schema_version(std::move(document), T::CURRENT);
  }
}

template <Versioned T>
std::expected<T, json::Error> decode(const json::Tree& value) {
  if constexpr (requires { T::decode(value); }) {
    return T::decode(value);
  } else {
    return json::from_tree<T>(value);
  }
}

template <Versioned T>
std::expected<std::string, json::Error> encode(const T& document) {
  if constexpr (requires { T::encode(document); }) {
    return T::encode(document);
  } else {
    return json::write_pretty(document);
  }
}

namespace detail {

// A file that parsed as a JSON object with a usable schema version.
struct Parsed {
  // As read, a byte-order mark included; held by pointer so that the parsed
  // text, which points into it, stays valid when this moves.
  std::unique_ptr<const std::string> bytes;
  json::Document document;  // the text after a byte-order mark
  uint64_t version = 0;

  // The document as a generic value; a key repeated in one object keeps its
  // last value.
  json::Tree tree() const;
};

// Reads and parses the file: nothing when it does not exist. A file that is
// not JSON has been quarantined when this returns (the error says so).
std::expected<std::optional<Parsed>, StoreError> read_versioned(const std::filesystem::path& path,
                                                                std::string_view kind);

// Writes the backup of `bytes` for `version` and proves it reads back equal.
std::expected<void, StoreError> write_verified_backup(const std::filesystem::path& path, const std::string& bytes,
                                                      uint32_t version);

// The error for a document that parsed but does not read at its own
// version: it is quarantined.
StoreError unreadable(const std::filesystem::path& path);

inline uint32_t clamp32(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v); }

template <Versioned T>
std::expected<T, json::Error> decode_parsed(const Parsed& parsed) {
  if constexpr (requires(const json::Document& text) {
                  { T::decode_parsed(text) } -> std::same_as<std::optional<T>>;
                }) {
    if (auto document = T::decode_parsed(parsed.document)) return std::move(*document);
  }
  return decode<T>(parsed.tree());
}

}  // namespace detail

// Loads the document at `path` (see the top of this file). Works on the
// caller's thread and holds no lock.
template <Versioned T>
LoadResult<T> load(const std::filesystem::path& path) {
  const std::string what{std::string_view(T::KIND)};
  auto read = detail::read_versioned(path, what);
  if (!read) return std::unexpected(std::move(read.error()));
  if (!*read) return std::nullopt;
  detail::Parsed& parsed = **read;
  const uint64_t version = parsed.version;
  const uint32_t version32 = detail::clamp32(version);

  if (version > T::SUPPORTED) {
    auto document = detail::decode_parsed<T>(parsed);
    if (!document) return std::unexpected(StoreError::newer(what, version32, T::SUPPORTED));
    return Loaded<T>{std::move(*document), std::nullopt, true};
  }
  if (version >= T::CURRENT) {
    auto document = detail::decode_parsed<T>(parsed);
    if (!document) return std::unexpected(detail::unreadable(path));
    return Loaded<T>{std::move(*document), std::nullopt, false};
  }

  // Older: nothing is changed before a proven copy of the old bytes exists.
  if (auto backed = detail::write_verified_backup(path, *parsed.bytes, version32); !backed) {
    return std::unexpected(std::move(backed.error()));
  }
  auto migrated = migrate<T>(version32, parsed.tree());
  if (!migrated) return std::unexpected(StoreError::migration(what, version32, migrated.error().text()));
  auto document = decode<T>(*migrated);
  if (!document) return std::unexpected(StoreError::migration(what, version32, document.error().text()));
  auto bytes = encode<T>(*document);
  if (!bytes) return std::unexpected(StoreError::encode(bytes.error().text()));
  if (auto written = sys::write_private(path, *bytes); !written) {
    return std::unexpected(StoreError::io(path, std::move(written.error())));
  }
  return Loaded<T>{std::move(*document), version32, false};
}

}  // namespace store::versioned

namespace store {
using versioned::backup_path;
using versioned::io_err;
using versioned::Loaded;
using versioned::quarantine;
using versioned::Versioned;
}  // namespace store
