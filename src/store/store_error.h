#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/sys/error.h"

namespace store::versioned {

// Why loading (or saving) a versioned document failed. Only the fields of
// the kind at hand are set.
struct StoreError {
  enum class Kind : uint8_t {
    NoVersion,       // top level not an object, or no schema_version
    BadVersion,      // a schema_version that is no whole number of 0 or more
    Newer,           // above the supported version and not readable here
    Migration,       // the migration refused, or its result does not read
    BackupMismatch,  // the backup read back differs from the original
    Quarantined,     // unreadable; moved aside to `moved_to`
    Io,              // reading, writing or renaming `path` failed
    Encode,          // the migrated document could not be encoded
    ReadOnlyNewer,   // a save refused: the file is newer than this build
  };

  Kind kind = Kind::Io;
  std::string what;  // the document type's label
  std::filesystem::path path;
  std::filesystem::path moved_to;
  uint32_t found = 0;      // Newer
  uint32_t supported = 0;  // Newer
  uint32_t from = 0;       // Migration
  std::string message;     // Migration, Encode; BadVersion: the member as written
  sys::Error source;       // Io

  static StoreError no_version(std::string what, std::filesystem::path path);
  static StoreError bad_version(std::string what, std::filesystem::path path, std::string found);
  static StoreError newer(std::string what, uint32_t found, uint32_t supported);
  static StoreError migration(std::string what, uint32_t from, std::string message);
  static StoreError backup_mismatch(std::filesystem::path backup);
  static StoreError quarantined(std::filesystem::path path, std::filesystem::path moved_to);
  static StoreError io(std::filesystem::path path, sys::Error source);
  static StoreError encode(std::string message);
  static StoreError read_only_newer(std::filesystem::path path);

  std::string text() const;
};

}  // namespace store::versioned

namespace store {
using versioned::StoreError;
}  // namespace store
