/*
 * Builds the text of an Error; a non-empty detail replaces the system's sentence and also drops
 * the errno suffix.
 */
#include "platform/sys/error.h"

#include "platform/sys/error_text.h"

namespace sys {

std::string Error::message() const {
  if (!detail_.empty()) return detail_;
  return error_text(code_);
}

std::string Error::text() const {
  std::string out = call_;
  if (!out.empty()) out += ": ";
  out += message();
  if (detail_.empty()) out += " (os error " + std::to_string(code_) + ")";
  return out;
}

}  // namespace sys
