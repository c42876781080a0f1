/*
 * Builds the errors that loading and saving versioned documents report, and turns them into
 * messages. Each factory starts from a default StoreError, sets the kind and fills only the fields
 * that text() reads for that kind. A new kind therefore needs both a factory and a matching case
 * in text().
 */
#include "store/store_error.h"

#include <fmt/format.h>

#include "store/path_text.h"

namespace store::versioned {

StoreError StoreError::no_version(std::string what, std::filesystem::path path) {
  StoreError e;
  e.kind = Kind::NoVersion;
  e.what = std::move(what);
  e.path = std::move(path);
  return e;
}

// The offending value is kept as text in message, because the numeric found field could not hold
// something like -1 or "two".
StoreError StoreError::bad_version(std::string what, std::filesystem::path path, std::string found) {
  StoreError e;
  e.kind = Kind::BadVersion;
  e.what = std::move(what);
  e.path = std::move(path);
  e.message = std::move(found);
  return e;
}

// Takes no path, so the message cannot name the file: newer("doc", 5, 2) reads "doc schema version
// 5 is newer than supported version 2".
StoreError StoreError::newer(std::string what, uint32_t found, uint32_t supported) {
  StoreError e;
  e.kind = Kind::Newer;
  e.what = std::move(what);
  e.found = found;
  e.supported = supported;
  return e;
}

StoreError StoreError::migration(std::string what, uint32_t from, std::string message) {
  StoreError e;
  e.kind = Kind::Migration;
  e.what = std::move(what);
  e.from = from;
  e.message = std::move(message);
  return e;
}

// path holds the backup here, not the document it was copied from.
StoreError StoreError::backup_mismatch(std::filesystem::path backup) {
  StoreError e;
  e.kind = Kind::BackupMismatch;
  e.path = std::move(backup);
  return e;
}

// Both places are kept because the message tells the user which file failed and where its contents
// are now.
StoreError StoreError::quarantined(std::filesystem::path path, std::filesystem::path moved_to) {
  StoreError e;
  e.kind = Kind::Quarantined;
  e.path = std::move(path);
  e.moved_to = std::move(moved_to);
  return e;
}

// The system error is stored whole and only turned into words in text(), so callers can still
// inspect it.
StoreError StoreError::io(std::filesystem::path path, sys::Error source) {
  StoreError e;
  e.kind = Kind::Io;
  e.path = std::move(path);
  e.source = std::move(source);
  return e;
}

StoreError StoreError::encode(std::string message) {
  StoreError e;
  e.kind = Kind::Encode;
  e.message = std::move(message);
  return e;
}

StoreError StoreError::read_only_newer(std::filesystem::path path) {
  StoreError e;
  e.kind = Kind::ReadOnlyNewer;
  e.path = std::move(path);
  return e;
}

std::string StoreError::text() const {
  // Without a default label, compilers that check enum switches can warn when a new kind has no
  // message.
  switch (kind) {
    case Kind::NoVersion:
      return fmt::format("{} file {} has no schema version", what, display(path));
    case Kind::BadVersion:
      return fmt::format("{} file {}: schema_version must be a whole number of 0 or more, not {}", what, display(path),
                         message);
    case Kind::Newer:
      return fmt::format("{} schema version {} is newer than supported version {}", what, found, supported);
    case Kind::Migration:
      return fmt::format("migrating {} from version {} failed: {}", what, from, message);
    case Kind::BackupMismatch:
      return fmt::format("backup validation failed for {}", display(path));
    case Kind::Quarantined:
      return fmt::format("{} could not be read; it was moved aside, unchanged, to {}", display(path),
                         display(moved_to));
    case Kind::Io:
      return fmt::format("i/o error on {}: {}", display(path), source.text());
    case Kind::Encode:
      return fmt::format("encoding document failed: {}", message);
    case Kind::ReadOnlyNewer:
      return fmt::format("refusing to replace {}: it is open read-only because it is newer than this build",
                         display(path));
  }
  // Reached only if kind holds a value outside the enumerators; the result is then an empty
  // string.
  return {};
}

}  // namespace store::versioned
