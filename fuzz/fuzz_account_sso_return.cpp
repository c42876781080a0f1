// Any byte sequence as the request head a browser brings the single
// sign-on listener (the first two bytes pick the listener's port): the
// completion value taken is 1 to 128 letters, digits, "-" and "_" that the
// head's first line holds after "done=", and nothing else is ever taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/loopback.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto port = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string head = text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
  const auto value = account::loopback::secret_in(head, port);
  if (!value) return 0;
  if (value->empty() || value->size() > 128) std::abort();
  for (const char c : *value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) std::abort();
  }
  const std::string_view first = std::string_view(head).substr(0, head.find('\n'));
  if (!first.starts_with("GET /korvale/sso?") || first.find("done=" + *value) == std::string_view::npos) std::abort();
  return 0;
}
