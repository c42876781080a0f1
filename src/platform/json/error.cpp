/*
 * Renders an error for display, adding line and column only when known.
 */
#include "platform/json/error.h"

#include <fmt/format.h>

namespace json {

std::string Error::text() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

}  // namespace json
