/*
 * Turns a store error into one line of text: std::visit picks the overload for the alternative
 * held, so an alternative added to the variant without an overload here does not compile.
 */
#include "usage_db/error.h"

#include <fmt/format.h>

#include "usage_db/schema.h"

namespace usage_db {

std::string Error::text() const {
  struct Texts {
    std::string operator()(const Database& e) const {
      return fmt::format("usage statistics database: {}", e.cause.text());
    }
    std::string operator()(const Json& e) const { return fmt::format("usage statistics database: {}", e.cause.text()); }
    std::string operator()(const NewerSchema& e) const {
      return fmt::format("the usage statistics were written by a newer Korvale (schema {}); this one reads up to {}",
                         e.found, SCHEMA_VERSION);
    }
  };
  return std::visit(Texts{}, what);
}

}  // namespace usage_db
