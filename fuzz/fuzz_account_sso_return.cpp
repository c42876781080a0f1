// Any byte sequence as the request a browser brings the single sign-on
// listener (the first two bytes pick the listener's port), its head read by
// the shared request reader: the completion value taken is 1 to 128
// letters, digits, "-" and "_" that a strict "GET /korvale/sso?... HTTP/1.x"
// line holds after "done=", and nothing else is ever taken.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "account/loopback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const auto port = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view request(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto value = account::loopback::secret_in(request, port);
  if (!value) return 0;
  if (value->empty() || value->size() > 128) std::abort();
  for (const char c : *value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) std::abort();
  }
  const std::string_view first = request.substr(0, request.find("\r\n"));
  if (!first.starts_with("GET /korvale/sso?") || first.find("done=" + *value) == std::string_view::npos) std::abort();
  if (!first.ends_with(" HTTP/1.1") && !first.ends_with(" HTTP/1.0")) std::abort();
  return 0;
}
