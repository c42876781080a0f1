#include "platform/sys/error.h"

#include <string.h>

namespace sys {

std::string Error::message() const {
  if (!detail_.empty()) return detail_;
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be `buffer`.
  return strerror_r(code_, buffer, sizeof buffer);
}

std::string Error::text() const {
  std::string out = call_;
  if (!out.empty()) out += ": ";
  out += message();
  if (detail_.empty()) out += " (os error " + std::to_string(code_) + ")";
  return out;
}

}  // namespace sys
