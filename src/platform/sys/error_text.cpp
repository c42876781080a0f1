#include "platform/sys/error_text.h"

#include <string.h>

namespace sys {

std::string error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the message, which may or may not be `buffer`.
  return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace sys
