#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/json/error.h"

// Why the scanner's saved state was not written or not taken back: its kind,
// and what its text names.
namespace usage {

class Error {
 public:
  enum class Kind : std::uint8_t {
    PathNotUtf8,     // "path contains invalid UTF-8 characters": a root or file path
    BeforeEpoch,     // "SystemTime must be later than UNIX_EPOCH": a file time
    Unreadable,      // the saved document does not read: the JSON reader's words
    OtherVersion,    // "cursors of version {version}"
  };

  static Error path_not_utf8() { return Error(Kind::PathNotUtf8); }
  static Error before_epoch() { return Error(Kind::BeforeEpoch); }
  static Error unreadable(json::Error error) {
    Error e(Kind::Unreadable);
    e.json_ = std::move(error);
    return e;
  }
  static Error other_version(std::uint64_t version) {
    Error e(Kind::OtherVersion);
    e.version_ = version;
    return e;
  }

  Kind kind() const { return kind_; }
  std::string text() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind) {}
  Kind kind_;
  json::Error json_;
  std::uint64_t version_ = 0;
};

}  // namespace usage
