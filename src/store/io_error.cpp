/*
 * Words a failure, preferring its own detail over the system's errno text.
 */
#include "store/io_error.h"

#include <cstring>

#include <fmt/format.h>

namespace store {

std::string IoError::text() const {
  if (!detail.empty()) return detail;
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

}  // namespace store
