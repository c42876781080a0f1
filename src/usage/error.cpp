/*
 * Builds the message from the kind on each call; json_ and version_ are read only for the kinds
 * whose factories fill them.
 */
#include "usage/error.h"

namespace usage {

std::string Error::text() const {
  switch (kind_) {
    case Kind::PathNotUtf8:
      return "path contains invalid UTF-8 characters";
    case Kind::BeforeEpoch:
      return "SystemTime must be later than UNIX_EPOCH";
    case Kind::Unreadable:
      return json_.text();
    case Kind::OtherVersion:
      return "cursors of version " + std::to_string(version_);
  }
  return {};
}

}  // namespace usage
